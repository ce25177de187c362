// The console bundle's rules: versions, the manifest, its address, folder names and unpacking, with bundles and
// manifests served from local files.
#include "src/console/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "src/app/state.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tar_gz.hpp"

namespace vantu::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::sha256_hex;
using testing::TarEntry;
using testing::TempDir;
using testing::write_file;

TEST(UpdaterTest, UpdateAvailableByPrecedenceThenMetadataThenText) {
  struct Case {
    // Empty when no console is installed yet.
    std::optional<std::string> installed;
    const char* offered;
    bool available;
  };
  // Versions that both parse are ordered by number, so 1.10.0 is newer than 1.2.0 and beta.10
  // newer than beta.2. At equal precedence any difference in build metadata counts, in both
  // directions: b2 to b1 is an update as well. If either side does not parse, as with the leading
  // zero in 01.2.0 or the trailing space in "1.2.0 ", differing text is enough.
  const Case cases[] = {
      {"1.2.0", "1.10.0", true},        {"1.2.0", "1.2.0-beta.1", false},
      {"1.2.0-beta.1", "1.2.0", true},  {"1.2.0-beta.2", "1.2.0-beta.10", true},
      {"1.2.0", "1.2.0", false},        {"1.2.0+b1", "1.2.0+b2", true},
      {"1.2.0+b2", "1.2.0+b1", true},   {"1.2.0", "1.2.0+b1", true},
      {"1.3.0", "1.2.0+b1", false},     {"nightly-7", "nightly-8", true},
      {"nightly-8", "nightly-7", true}, {"nightly-7", "nightly-7", false},
      {"01.2.0", "1.2.0", true},        {"1.2.0", "1.2.0 ", true},
      {std::nullopt, "1.0.0", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update_available(c.installed, c.offered), c.available)
        << c.installed.value_or("none") << " -> " << c.offered;
}

TEST(UpdaterTest, HostCompatibleOnlyWithAMinimumAtOrBelowThisApplication) {
  // The application here is 0.1.0. No minimum passes, and so does 0.1.0-rc.1, which sorts below
  // the release. 0.1.0+b1 is refused because build metadata places it above the plain version. A
  // minimum that cannot be read, the empty one included, is refused and not ignored.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"0.1.0", true}, {"0.0.9", true},     {"0.1.0-rc.1", true},
      {"0.2.0", false},     {"x", false},    {"0.1.0+b1", false}, {"", false},
  };
  for (const auto& [min, ok] : cases) EXPECT_EQ(host_compatible(min), ok) << min.value_or("none");
}

TEST(UpdaterTest, TheManifestIsReadStrictly) {
  // The shared checksum field. "ab" is far too short for a real digest, yet rows using it are read
  // successfully: reading checks that it is text, not that it has the right length.
  constexpr const char* kSha = R"("sha256": "ab")";
  struct Case {
    std::string json;
    bool ok;
  };
  // Unknown fields are allowed, but a repeated name is refused even when the field is unknown.
  // After the closing brace white space may follow, other text may not. Null stands for an absent
  // optional field, while a value of the wrong type, such as notes being 5, fails the whole
  // manifest.
  const Case cases[] = {
      {std::string(R"({"version": "1", "url": "b.tar.gz", )") + kSha + R"(, "extra": [1]})", true},
      {std::string(R"({"version": "1", "url": "b", )") + kSha + R"(, "minHostVersion": null, "notes": null})", true},
      {std::string(R"({"version": "1", "version": "2", "url": "b", )") + kSha + "}", false},
      {std::string(R"({"version": "1", "url": "b", )") + kSha + R"(, "extra": 1, "extra": 2})", false},
      {std::string(R"({"version": "1", "url": "b", )") + kSha + "} x", false},
      {std::string(R"({"version": "1", "url": "b", )") + kSha + "} \n", true},
      {std::string(R"({"version": 1, "url": "b", )") + kSha + "}", false},
      {std::string(R"({"version": "1", "url": "b", )") + kSha + R"(, "notes": 5})", false},
      {R"({"version": "1", "url": "b"})", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_manifest(c.json).ok(), c.ok) << c.json;

  auto m = read_manifest(R"({"version": "1.2.0", "url": "b.tar.gz", "sha256": "AB", "minHostVersion": null})");
  ASSERT_TRUE(m);
  // Writing back names both optional fields even when empty: notes was absent from the input and
  // comes out as null. The checksum keeps its upper case, since reading does not normalize it.
  EXPECT_EQ(json::dump_compact(to_json(*m)),
            R"({"version":"1.2.0","url":"b.tar.gz","sha256":"AB","minHostVersion":null,"notes":null})");
}

TEST(UpdaterTest, FolderNamesKeepOnlyPlainCharacters) {
  // Replacement goes by character, not by byte: the Korean letter takes three bytes in UTF-8 and
  // becomes one underscore. Different versions can share a folder name, as slash and space both
  // turn into an underscore. ".." comes through unchanged, so installing has to refuse such names
  // itself.
  const std::pair<const char*, const char*> cases[] = {
      {"1.4.0+build.7", "1.4.0+build.7"},
      {"2024/05 beta", "2024_05_beta"},
      {"1.0.0 beta/2", "1.0.0_beta_2"},
      {"v1_2", "v1_2"},
      {"판-1", "_-1"},
      {"..", ".."},
  };
  for (const auto& [version, dir] : cases) EXPECT_EQ(dir_name(version), dir) << version;
}

// An application state whose manifest address is a local file, and the files it serves.
class FileBundleTest : public ::testing::Test {
 protected:
  FileBundleTest() { make_state("file://" + (served() / "manifest.json").string()); }

  // Replaces the whole state, since the manifest address and development console are given to it
  // as loaded settings. The temporary folder stays the same, so files served or installed under an
  // earlier state are still there.
  void make_state(const std::string& manifest_url, std::optional<std::string> dev_console = std::nullopt) {
    state::LoadedSettings loaded;
    loaded.settings = state::default_settings();
    loaded.settings.console_manifest_url = manifest_url;
    loaded.settings.console_dev_url = std::move(dev_console);
    auto client = http::Client::create();
    state_ = std::make_unique<state::AppState>(root_.path() / "config", data(), std::move(*client), std::move(loaded));
  }

  fs::path data() const { return root_.path() / "data"; }
  fs::path served() const { return root_.path() / "served"; }
  fs::path versions() const { return versions_dir(data()); }

  // Publishes the archive as bundle.tar.gz with a manifest naming it relatively.
  Manifest publish(const std::string& version, const std::string& archive) {
    // The bundle has one fixed file name, so each call overwrites the archive before it. The
    // checksum comes from the bytes given, whether or not they form a real archive, which lets a
    // test get past the checksum and fail at unpacking.
    write_file(served() / "bundle.tar.gz", archive);
    Manifest m{version, "bundle.tar.gz", sha256_hex(archive), std::nullopt, std::nullopt};
    write_file(served() / "manifest.json", json::dump_pretty(to_json(m)));
    // The caller gets its own copy. Tests change its checksum or minimum version before
    // installing, and manifest.json on disk keeps the original values.
    return m;
  }

  Result<Installed> install(const Manifest& m) {
    // The manifest is handed over directly. The callback stands in for sleeping between download
    // attempts: it records the requested wait and returns at once, so an empty waits_ shows that
    // nothing was retried.
    return install_console_bundle(*state_, m, [this](std::chrono::seconds s) { waits_.push_back(s); });
  }

  static std::string console(std::vector<TarEntry> more = {}) {
    // app.html goes in first, which makes the default archive installable and lets a later entry,
    // such as a hard link, refer to it.
    more.insert(more.begin(), TarEntry{"app.html", "<p>console</p>"});
    return testing::tar_gz(more);
  }

  // Declared before state_, so it is destroyed after it: the folder outlives the state that uses
  // paths inside it.
  TempDir root_{"vantu-bundle"};
  std::unique_ptr<state::AppState> state_;
  std::vector<std::chrono::seconds> waits_;
};

TEST_F(FileBundleTest, ManifestAddressIsTrimmedAndAnUnusableOneIsNamedAsStored) {
  const std::string archive = console();
  publish("1.0.0", archive);
  const std::string good = "file://" + (served() / "manifest.json").string();
  make_state(" \u3000" + good + "\n");
  auto check = check_console_update(*state_);
  ASSERT_TRUE(check) << check.error().text();
  EXPECT_EQ(json::dump_compact(to_json(*check)),
            R"({"current":null,"latest":{"version":"1.0.0","url":"bundle.tar.gz","sha256":")" + sha256_hex(archive) +
                R"(","minHostVersion":null,"notes":null},"updateAvailable":true,"compatible":true})");

  // The error repeats the stored text untrimmed, so the two-space row ends in two spaces. The
  // parser's reason travels separately in the causes.
  for (const char* stored : {"", "  ", "manifest.json"}) {
    make_state(stored);
    auto bad = check_console_update(*state_);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), std::string("콘솔 매니페스트 주소가 올바르지 않아요: ") + stored);
    EXPECT_FALSE(bad.error().causes().empty());
  }
}

TEST_F(FileBundleTest, CheckErrorsSayWhichStepFailed) {
  struct Case {
    const char* name;
    std::string url;
    const char* manifest;  // written when not null
    std::string message;
  };
  const std::string file = "file://" + (served() / "manifest.json").string();
  // The messages are beginnings of the full text, because details may follow them. The "another
  // host" row writes a manifest at that very path, so the refusal comes from the host in the file
  // address and not from a missing file.
  const Case cases[] = {
      {"missing file", file, nullptr, "콘솔 매니페스트를 가져오지 못했어요"},
      {"another host", "file://elsewhere" + (served() / "manifest.json").string(), "{}",
       "콘솔 매니페스트를 가져오지 못했어요: 파일 주소가 올바르지 않아요: file://elsewhere"},
      {"plain http", "http://updates.example/manifest.json", nullptr,
       "콘솔 매니페스트를 가져오지 못했어요: only https addresses are accepted"},
      {"not a manifest", file, R"({"version": "1"})", "콘솔 매니페스트 형식이 올바르지 않아요: missing field `url`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the row before may have written, so a row without a manifest really finds none.
    // Removing a file that does not exist is no error.
    fs::remove(served() / "manifest.json");
    if (c.manifest) write_file(served() / "manifest.json", c.manifest);
    make_state(c.url);
    auto check = check_console_update(*state_);
    ASSERT_FALSE(check);
    EXPECT_TRUE(check.error().text().starts_with(c.message)) << check.error().text();
  }
}

TEST_F(FileBundleTest, InstallsWithIndexHtmlAndRecordsTheResolvedSource) {
  // The archive has index.html and no app.html: either one at the top level makes a bundle
  // acceptable.
  auto m = publish("1.0.0", testing::tar_gz({{"index.html", "<p>index</p>"}, {"js/a.js", "a"}}));
  auto installed = install(m);
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(installed->dir, "1.0.0");
  // The manifest says just "bundle.tar.gz"; the record must hold the full address, resolved
  // against the manifest's own.
  EXPECT_EQ(installed->source, "file://" + (served() / "bundle.tar.gz").string());
  EXPECT_EQ(read_file(versions() / "1.0.0/index.html"), "<p>index</p>");
  EXPECT_EQ(read_file(versions() / "1.0.0/js/a.js"), "a");
  // Reading the record back must give exactly what install returned, so both conversions have to
  // change together when a field is added.
  EXPECT_EQ(read_installed(data()), *installed);
  const std::string record = read_file(data() / "console/current.json");
  EXPECT_EQ(record, write_installed(*installed));
  EXPECT_TRUE(record.starts_with("{\n  \"version\": \"1.0.0\",\n  \"dir\": \"1.0.0\",\n"));
  EXPECT_EQ(record.back(), '}');
  EXPECT_FALSE(fs::exists(data() / "console/current.json.tmp"));
}

TEST_F(FileBundleTest, UnpackingWritesOnlyFoldersAndFilesBeneathTheBundle) {
  const fs::path outside = root_.path() / "outside";
  fs::create_directories(outside);
  // The entries try to leave the folder by "..", by an absolute path and through a link. Those
  // with ".." are skipped and do not fail the install, a leading slash is dropped so "/abs/x"
  // becomes abs/x, and "." parts vanish so "./dot/./y" becomes dot/y.
  auto m = publish("2.0.0", console({
                                {"../escape.txt", "out"},
                                {"a/../../escape2.txt", "out"},
                                {"/abs/x", "abs"},
                                {"./dot/./y", "dot"},
                                {"link", outside.string(), TarEntry::Kind::Symlink},
                                {"link/through.txt", "through"},
                                {"hard", "app.html", TarEntry::Kind::Hardlink},
                                {"tool", "#!", TarEntry::Kind::File, 04755},
                                {"dir", "", TarEntry::Kind::Folder, 0755, 1'500'000'000},
                                {"dir/f", "f", TarEntry::Kind::File, 0600, 1'400'000'000},
                            }));
  auto installed = install(m);
  ASSERT_TRUE(installed) << installed.error().text();
  const fs::path dir = versions() / "2.0.0";
  EXPECT_FALSE(fs::exists(versions() / "escape.txt"));
  EXPECT_FALSE(fs::exists(data() / "console/escape2.txt"));
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_EQ(read_file(dir / "abs/x"), "abs");
  EXPECT_EQ(read_file(dir / "dot/y"), "dot");
  // The link is not made, so the entry behind it lands in a plain folder inside.
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_file(dir / "link/through.txt"), "through");
  // Had the symbolic link been created, through.txt would have been written into this folder.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(dir / "hard"));

  struct stat st {};
  ASSERT_EQ(::stat((dir / "tool").c_str(), &st), 0);
  // The mask 07000 covers setuid, setgid and the sticky bit, so 04755 must lose its 4. The owner's
  // 0700 has to survive; the group and other bits are not compared.
  EXPECT_EQ(st.st_mode & 07000, 0u) << "no setuid bit";
  EXPECT_EQ(st.st_mode & 0700, 0700u);
  ASSERT_EQ(::stat((dir / "dir/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'400'000'000);
  ASSERT_EQ(::stat((dir / "dir").c_str(), &st), 0);
  // Creating a file in a folder changes the folder's modification time. The archive's time for
  // "dir" therefore survives if it is set after dir/f has been written.
  EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
}

TEST_F(FileBundleTest, RefusedBundlesChangeNothing) {
  auto first = publish("1.0.0", console());
  ASSERT_TRUE(install(first));
  const std::string record = read_file(data() / "console/current.json");
  // A folder that the record does not name. It shows that a refused install does not clean up
  // other versions either.
  write_file(versions() / "0.9.0/app.html", "older");

  struct Case {
    const char* name;
    std::string version;
    std::string archive;
    const char* message;
    // False unless a row says otherwise, so the single checksum row sets it and the rest can leave
    // it out.
    bool wrong_sha = false;
  };
  // The rows with version 3.0.0 have a valid name and fail on their content. The others carry a
  // good archive and fail on the name alone, including one that starts with a dot like the staging
  // folders.
  const Case cases[] = {
      {"app.html only in a sub-folder", "3.0.0", testing::tar_gz({{"sub/app.html", "x"}}),
       "콘솔 번들에 app.html 이 없어요"},
      {"not an archive", "3.0.0", "plain bytes", "콘솔 번들 압축을 풀지 못했어요"},
      {"checksum differs", "3.0.0", console(), "콘솔 번들 검증에 실패했어요 (sha256 불일치)", true},
      {"empty version", "", console(), "콘솔 버전 이름이 올바르지 않아요"},
      {"dot", ".", console(), "콘솔 버전 이름이 올바르지 않아요"},
      {"dot dot", "..", console(), "콘솔 버전 이름이 올바르지 않아요"},
      {"hidden", ".staging-1.0.0", console(), "콘솔 버전 이름이 올바르지 않아요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = publish(c.version, c.archive);
    // Changes the copy passed to install, so a sound archive meets a checksum of other bytes.
    if (c.wrong_sha) m.sha256 = sha256_hex("something else");
    auto installed = install(m);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().text().starts_with(c.message)) << installed.error().text();
    EXPECT_EQ(read_file(data() / "console/current.json"), record);
    EXPECT_EQ(read_file(versions() / "1.0.0/app.html"), "<p>console</p>");
    EXPECT_EQ(read_file(versions() / "0.9.0/app.html"), "older");
    // A bundle refused for its content must not leave its half-finished staging folder behind.
    EXPECT_FALSE(fs::exists(versions() / ".staging-3.0.0"));
  }
}

// A manifest names the bundle; outside development, code from a file anyone could have left or from another
// server is refused before anything is fetched or written.
TEST_F(FileBundleTest, ABundleFromAnotherPlaceIsRefusedOutsideDevelopment) {
  const std::string archive = console();
  // The bundle really exists and its checksum will match, so a refused file row fails because of
  // where the bundle lies and not because it is missing or damaged.
  write_file(served() / "bundle.tar.gz", archive);
  const std::string file_bundle = "file://" + (served() / "bundle.tar.gz").string();
  struct Case {
    const char* name;
    std::string manifest;
    std::string bundle;
    std::optional<std::string> dev_console;
    bool installs;
  };
  // In the refused rows the bundle's scheme, host or port differs from the manifest's: ports 9 and
  // 10 on the same loopback address already count as different places. The last row repeats the
  // addresses of the first and installs because a development console is set.
  const Case cases[] = {
      {"a file from an https manifest", "https://console.example/m.json", file_bundle, std::nullopt, false},
      {"a file from the loopback service", "http://127.0.0.1:9/m.json", file_bundle, std::nullopt, false},
      {"another https host", "https://console.example/m.json", "https://cdn.example/b.tgz", std::nullopt, false},
      {"plain http on the manifest's host", "https://console.example/m.json", "http://console.example/b.tgz",
       std::nullopt, false},
      {"another loopback port", "http://127.0.0.1:9/m.json", "http://127.0.0.1:10/b.tgz", std::nullopt, false},
      {"a file while a development console is set", "https://console.example/m.json", file_bundle,
       "http://localhost:3300", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_state(c.manifest, c.dev_console);
    // Built by hand and not published: installing works from this object, so the example manifest
    // addresses need not answer.
    auto installed = install(Manifest{"2.0.0", c.bundle, sha256_hex(archive), std::nullopt, std::nullopt});
    EXPECT_EQ(installed.ok(), c.installs) << (installed ? "" : installed.error().text());
    if (!c.installs) {
      const std::string text = installed.error().text();
      EXPECT_TRUE(text.starts_with("콘솔 번들을 내려받지 못했어요: ") && text.ends_with(": " + c.bundle)) << text;
      // This holds because the one installing row stands last. A refused row placed after it would
      // find the versions folder already made.
      EXPECT_FALSE(fs::exists(versions()));
    }
  }
  // A refusal by rule is final, so no row may ask for a wait and another attempt.
  EXPECT_TRUE(waits_.empty());
}

TEST_F(FileBundleTest, TheChecksumIsTrimmedAndComparedWithoutCase) {
  // Both rounds install version 1.0.0 under the same data folder, so the second also shows that
  // installing over an existing version succeeds.
  for (const char* form : {"upper", "newline"}) {
    SCOPED_TRACE(form);
    auto m = publish("1.0.0", console());
    // The digits stay as they are and a to f become capitals. The cast to unsigned char is needed
    // because toupper is undefined for negative values other than EOF.
    for (char& c : m.sha256)
      if (std::string_view(form) == "upper") c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::string_view(form) == "newline") m.sha256 += "\n";
    EXPECT_TRUE(install(m).ok());
  }
}

TEST_F(FileBundleTest, AnAppTooOldOrAnUnreadableFileFailsAtOnce) {
  auto m = publish("1.0.0", console());
  // 9.0.0 is above this application's 0.1.0, and the message must name both versions so the user
  // knows what to update.
  m.min_host_version = "9.0.0";
  auto old = install(m);
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().text(), "이 콘솔 버전은 앱 9.0.0 이상이 필요해요 (현재 0.1.0). 앱을 먼저 업데이트해 주세요");

  // Lifts the version limit so that the next failure can come from the missing bundle alone.
  m.min_host_version.reset();
  fs::remove(served() / "bundle.tar.gz");
  auto missing = install(m);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("콘솔 번들을 내려받지 못했어요: ")) << missing.error().text();
  EXPECT_TRUE(waits_.empty()) << "a local file gets one try";
  // Neither failure may create the versions folder.
  EXPECT_FALSE(fs::exists(versions()));
}

}  // namespace
}  // namespace vantu::updater
