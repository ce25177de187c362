// This computer as Linux describes it: os-release read under a fixture root, the first language from the locale
// variables.
#include "platform/linux/system_info.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace vantu::platform {
namespace {

using testing::write_file;

// Describes a computer from made-up sources: os-release files under a temporary root, a map in
// place of the environment and a function in place of the accent reader. Each case builds its own
// LinuxSystemInfo from options that replace just the source under test. Missing files, empty
// values and the C locale are ordinary input here and lead to a default name or to no value.
TEST(LinuxSystemInfoTest, NameAndVersionComeFromOsRelease) {
  struct Case {
    const char* name;
    std::optional<std::string> etc;  // etc/os-release; none: no file
    std::optional<std::string> usr;  // usr/lib/os-release
    std::string os_name;
    std::optional<std::string> os_version;
  };
  // A key must match in full, and an empty version counts as none. The two files are never merged:
  // with NAME only in etc, the version in usr/lib is not borrowed.
  const Case cases[] = {
      {"quoted values",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", std::nullopt,
       "Debian GNU/Linux", "12"},
      {"single quotes and bare values", "NAME='Arch Linux'\nVERSION_ID=2024.01\n", std::nullopt, "Arch Linux",
       "2024.01"},
      {"a backslash in double quotes",
       R"(NAME="Say \"hi\" \\ OS")"
       "\nVERSION_ID=\"1\"\n",
       std::nullopt, "Say \"hi\" \\ OS", "1"},
      {"no VERSION_ID", "NAME=\"Rolling\"\nID=rolling\n", std::nullopt, "Rolling", std::nullopt},
      {"an empty VERSION_ID", "NAME=x\nVERSION_ID=\"\"\n", std::nullopt, "x", std::nullopt},
      {"a key that only ends the same", "XNAME=no\nNAME=yes\nVERSION_ID_LIKE=9\n", std::nullopt, "yes", std::nullopt},
      {"no NAME is Linux", "VERSION_ID=3\n", std::nullopt, "Linux", "3"},
      {"usr/lib when etc has none", std::nullopt, "NAME=Fallback\nVERSION_ID=7\n", "Fallback", "7"},
      {"etc wins over usr/lib", "NAME=Etc\n", "NAME=Usr\nVERSION_ID=7\n", "Etc", std::nullopt},
      {"no file at all", std::nullopt, std::nullopt, "Linux", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case, so no file is left over from the one before.
    testing::TempDir root{"vantu-os-release"};
    if (c.etc) write_file(root.path() / "etc/os-release", *c.etc);
    if (c.usr) write_file(root.path() / "usr/lib/os-release", *c.usr);
    const LinuxSystemInfo info(LinuxSystemInfo::Options{.root = root.path()});
    EXPECT_EQ(info.os_name(), c.os_name);
    EXPECT_EQ(info.os_version(), c.os_version);
  }
}

// LC_ALL, LC_MESSAGES and LANG are tried in that order and the first that is not empty decides,
// even when it is C and so gives no language. LANGUAGE works differently: it is a list split at
// colons, its C and empty entries are skipped, and when nothing remains LANG is used. So
// "C::en_US" gives en-US, while LC_ALL=C gives nothing.
TEST(LinuxSystemInfoTest, TheFirstLanguageBecomesATag) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Env env;
    std::optional<std::string> tag;
  };
  const Case cases[] = {
      {"LANG with a codeset", {{"LANG", "ko_KR.UTF-8"}}, "ko-KR"},
      {"LANG without one", {{"LANG", "en_US"}}, "en-US"},
      {"a modifier", {{"LANG", "de_DE@euro"}}, "de-DE"},
      {"a bare language", {{"LANG", "fr"}}, "fr"},
      {"C is no language", {{"LANG", "C"}}, std::nullopt},
      {"nor C.UTF-8", {{"LANG", "C.UTF-8"}}, std::nullopt},
      {"nor POSIX", {{"LANG", "POSIX"}}, std::nullopt},
      {"unset", {}, std::nullopt},
      {"LC_ALL before LC_MESSAGES before LANG",
       {{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_GB"}, {"LANG", "ko_KR"}},
       "ja-JP"},
      {"an empty LC_ALL is unset", {{"LC_ALL", ""}, {"LC_MESSAGES", "en_GB.UTF-8"}}, "en-GB"},
      {"LC_ALL=C overrides LANG", {{"LC_ALL", "C"}, {"LANG", "ko_KR.UTF-8"}}, std::nullopt},
      {"LANGUAGE's first language", {{"LANGUAGE", "pt_BR:en"}, {"LANG", "ko_KR"}}, "pt-BR"},
      {"LANGUAGE's C entries passed over", {{"LANGUAGE", "C::en_US"}, {"LANG", "ko_KR"}}, "en-US"},
      {"a LANGUAGE of no language falls to LANG", {{"LANGUAGE", "C"}, {"LANG", "ko_KR"}}, "ko-KR"},
      {"not a tag", {{"LANG", "ko KR"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Env env = c.env;
    // Acts like getenv, with null for an unset name. The pointer returned leads into env, which is
    // declared before info so that it outlives it.
    const LinuxSystemInfo info(LinuxSystemInfo::Options{.env = [&env](const char* name) -> const char* {
      auto found = env.find(name);
      return found == env.end() ? nullptr : found->second.c_str();
    }});
    EXPECT_EQ(info.locale(), c.tag);
  }
}

// The plain object uses the real machine, so its host name can only be checked for being there.
// Without a reader there is no accent colour.
TEST(LinuxSystemInfoTest, HostnameIsTheNodeNameAndTheAccentComesFromItsReader) {
  const LinuxSystemInfo plain;
  EXPECT_FALSE(plain.hostname().empty());
  EXPECT_FALSE(plain.accent_color().has_value());

  const LinuxSystemInfo themed(LinuxSystemInfo::Options{.accent = [] {
    return std::optional<Colour>(Colour{1, 0, 0.5});
  }});
  ASSERT_TRUE(themed.accent_color().has_value());
  // 0.5 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(themed.accent_color()->blue, 0.5);
}

}  // namespace
}  // namespace vantu::platform
