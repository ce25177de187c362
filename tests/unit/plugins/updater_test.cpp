/*
 * Takes the updater through its steps: asking the endpoint for a release, downloading the package,
 * checking its signature and replacing the installed application. Network answers come from a
 * table of URLs that also logs what was asked, so tests can check requests as well as results.
 * Keys and signatures come from the test support code, and the install tests work on small fake
 * prefixes in temporary folders. Without a public key each of the three calls refuses.
 */
#include "framework/plugins/updater.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/tar_gz.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_update_key.hpp"

namespace vantu::framework::plugins {
namespace {

namespace fs = std::filesystem;
using testing::kTestUpdatePublicKey;
using testing::sign_update;

// Accepts whatever version is offered, for tests in which the version must not decide the outcome.
const Updater::VersionRule kAny = [](std::string_view, std::string_view) { return true; };

// Answers from a table of URLs; a URL not in it fails.
struct Served {
  std::map<std::string, std::string> bodies;
  std::vector<std::string> asked;
  Fetch fetch() {
    // The returned function points back at this object, so the Served must outlive each use of it.
    return [this](const std::string& url) -> Result<std::string> {
      // Logged before the lookup, so requests that fail are counted too.
      asked.push_back(url);
      auto it = bodies.find(url);
      if (it == bodies.end()) return Error("nothing at " + url);
      return it->second;
    };
  }
};

TEST(UpdaterTest, WithoutAPublicKeyEveryCallAnswersDisabledWithoutARequest) {
  SignedUpdater updater;  // this build carries no key
  EXPECT_FALSE(updater.enabled());
  Served served;
  auto check =
      updater.check(served.fetch(), "https://updates.example/{{target}}/{{arch}}/{{current_version}}", "0.1.0", kAny);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().text(), Updater::kDisabled);
  EXPECT_EQ(updater.download(served.fetch(), Release{}).error().text(), Updater::kDisabled);
  EXPECT_EQ(updater.install(Release{}, {}).error().text(), Updater::kDisabled);
  // The calls must give up before the fetch: an error after a request would still have contacted
  // the server.
  EXPECT_TRUE(served.asked.empty());
}

TEST(UpdaterTest, OnlyAPackageSignedWithTheKeyIsTaken) {
  const std::string package = "the package";
  // Thirty-two bytes long, so unlike the key made from the word short it is not there to test the
  // size, but to test a key that did not sign the package.
  const std::string other_key = testing::base64(std::string(32, '\x07'));
  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    std::string bytes;
    bool ok;
  };
  // The first row is the good case and each later row spoils one thing. In the changed bytes row
  // that is a single space added after signing.
  const Case cases[] = {
      {"signed", std::string(kTestUpdatePublicKey), sign_update(package), package, true},
      {"unsigned", std::string(kTestUpdatePublicKey), "", package, false},
      {"another package's signature", std::string(kTestUpdatePublicKey), sign_update("other"), package, false},
      {"changed bytes", std::string(kTestUpdatePublicKey), sign_update(package), package + " ", false},
      {"another key", other_key, sign_update(package), package, false},
      {"not base64", std::string(kTestUpdatePublicKey), "***", package, false},
      {"a key of the wrong size", testing::base64("short"), sign_update(package), package, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row runs twice, here through the check alone and below through download, so a download
    // that skipped the check would fail the bad rows.
    EXPECT_EQ(verify_signature(c.key, c.signature, c.bytes).ok(), c.ok);
    SignedUpdater updater({.public_key = c.key});
    Served served;
    served.bodies["https://dl.example/p.tar.gz"] = c.bytes;
    auto got = updater.download(served.fetch(), {"0.2.0", "", "https://dl.example/p.tar.gz", c.signature});
    // The message is fetched only on failure, as a good result has no error to read.
    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? "" : got.error().text());
    if (c.ok) {
      EXPECT_EQ(std::string(got->begin(), got->end()), package);
    }
  }
}

TEST(UpdaterTest, TheEndpointIsAskedWithItsPlaceholdersFilled) {
  SignedUpdater updater({.public_key = std::string(kTestUpdatePublicKey)});
  // The template's target becomes linux, its arch x86_64 and its current version 0.1.0. The served
  // table uses this filled URL as its key, so a check that filled the template differently would
  // find nothing.
  const std::string asked = "https://dl.example/updates/linux-x86_64/0.1.0";
  EXPECT_EQ(fill_endpoint("https://dl.example/updates/{{target}}-{{arch}}/{{current_version}}", "0.1.0"), asked);
  struct Case {
    const char* name;
    std::optional<std::string> body;  // none: the request fails
    bool rule;
    std::optional<std::string> version;  // offered; none with no release
    // Defaults to true, so only the rows that expect an error spell it out.
    bool ok = true;
  };
  // Having no release and failing are different outcomes: an empty body or a rule that says no
  // gives success without a release, while a body lacking its url or a failed request gives an
  // error. The 0.0.9 row is older than the current 0.1.0 and is still offered, because the rule
  // alone decides.
  const Case cases[] = {
      {"a release", R"({"version": "0.2.0", "url": "https://dl.example/p", "signature": "c2ln"})", true, "0.2.0"},
      {"no signature and notes", R"({"version": "0.0.9", "url": "https://dl.example/p"})", true, "0.0.9"},
      {"the rule says no", R"({"version": "0.1.0", "url": "u"})", false, std::nullopt},
      {"nothing on offer", "", true, std::nullopt},
      {"not a release", R"({"version": "0.2.0"})", true, std::nullopt, false},
      {"unreachable", std::nullopt, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Served served;
    // Without a body the URL stays out of the table, so the fetch itself fails. An empty body is
    // stored and counts as an answer.
    if (c.body) served.bodies[asked] = *c.body;
    // Also pins the order of the arguments: if the offered version came first, 0.2.0 would not
    // equal 0.1.0 and the release would be turned down.
    auto rule = [&c](std::string_view current, std::string_view) { return c.rule && current == "0.1.0"; };
    auto got = updater.check(served.fetch(), "https://dl.example/updates/{{target}}-{{arch}}/{{current_version}}",
                             "0.1.0", rule);
    ASSERT_EQ(got.ok(), c.ok);
    // Exactly one request is made, with no retry even when it fails.
    EXPECT_EQ(served.asked, std::vector<std::string>{asked});
    if (c.ok) {
      EXPECT_EQ(got->has_value() ? std::optional<std::string>((*got)->version) : std::nullopt, c.version);
    }
  }
}

// <root>/prefix/bin/vantu, with the marker when `installed`.
fs::path fake_prefix(const fs::path& root, bool installed) {
  fs::path prefix = root / "prefix";
  testing::write_file(prefix / "bin/vantu", "old program");
  // The new package has no such file, so its absence after an install shows that the old tree was
  // replaced and not merged.
  testing::write_file(prefix / "lib/old-only", "x");
  // The marker's folder is named after the application's identifier, which is how a lookup with
  // another identifier comes to fail.
  if (installed) testing::write_file(prefix / "share/io.vantu.desktop/installed", "");
  return prefix;
}

TEST(UpdaterTest, TheApplicationIsAnInstalledPrefixAndAnInstallReplacesItWhole) {
  testing::TempDir root;
  const fs::path prefix = fake_prefix(root.path(), true);
  // Compared in canonical form because the temporary folder may itself be reached through a link.
  // On failure value_or gives an empty path, which fails the comparison without throwing.
  EXPECT_EQ(application_bundle(prefix / "bin/vantu", "io.vantu.desktop").value_or(""), fs::canonical(prefix));
  EXPECT_FALSE(application_bundle(prefix / "bin/vantu", "other.id"));
  // The file lies in a genuine installed prefix, but under lib and not bin.
  EXPECT_FALSE(application_bundle(prefix / "lib/old-only", "io.vantu.desktop"));
  EXPECT_FALSE(application_bundle(root.path() / "missing/bin/vantu", "io.vantu.desktop"));

  SignedUpdater updater({.public_key = std::string(kTestUpdatePublicKey),
                         .identifier = "io.vantu.desktop",
                         .executable = prefix / "bin/vantu"});
  // The last entry tries to climb out of the folder it is unpacked in. If it were followed, the
  // file would appear beside the prefix, where the check for outside looks.
  const std::string package =
      testing::tar_gz({{"bin/vantu", "new program"}, {"share/io.vantu.desktop/installed", ""}, {"../outside", "no"}});
  ASSERT_TRUE(updater.install({}, std::vector<std::uint8_t>(package.begin(), package.end())).ok());
  EXPECT_EQ(testing::read_file(prefix / "bin/vantu"), "new program");
  EXPECT_FALSE(fs::exists(prefix / "lib/old-only"));
  EXPECT_FALSE(fs::exists(root.path() / "outside"));
  // The replaced tree must not stay behind once the install has succeeded.
  EXPECT_FALSE(fs::exists(root.path() / "prefix.old"));

  // A package that is no archive leaves the application as it was.
  EXPECT_FALSE(updater.install({}, {'x'}).ok());
  EXPECT_EQ(testing::read_file(prefix / "bin/vantu"), "new program");
  // A failed install has to clear its half-made tree as well.
  EXPECT_FALSE(fs::exists(root.path() / "prefix.new"));

  // The same package that was just installed is offered to a prefix without the marker, so the
  // marker is the one thing that can cause the refusal.
  testing::TempDir elsewhere;
  SignedUpdater outside({.public_key = std::string(kTestUpdatePublicKey),
                         .identifier = "io.vantu.desktop",
                         .executable = fake_prefix(elsewhere.path(), false) / "bin/vantu"});
  auto refused = outside.install({}, std::vector<std::uint8_t>(package.begin(), package.end()));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().text().starts_with("the application is not an installed one"));
  EXPECT_EQ(testing::read_file(elsewhere.path() / "prefix/bin/vantu"), "old program");
}

}  // namespace
}  // namespace vantu::framework::plugins
