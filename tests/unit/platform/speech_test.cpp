// The language the recogniser is asked for, from the POSIX locale variables.
#include <gtest/gtest.h>

#include "platform/speech.hpp"
#include "tests/support/scoped_env.hpp"

namespace vantu::testing {
namespace {

TEST(SpeechLocale, PosixNamesBecomeLanguageTags) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"ko_KR.UTF-8", "ko-KR"}, {"en_US", "en-US"},        {"de_DE.UTF-8@euro", "de-DE"}, {"ja", "ja"},
      {"C", std::nullopt},      {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},       {"", std::nullopt},
  };
  for (const auto& [name, tag] : cases) EXPECT_EQ(platform::locale_tag(name), tag) << name;
}

TEST(SpeechLocale, TheFirstSetVariableDecides) {
  ScopedEnv env{"LC_ALL", "LC_MESSAGES", "LANG"};
  ScopedEnv::set("LC_ALL", nullptr);
  ScopedEnv::set("LC_MESSAGES", nullptr);
  ScopedEnv::set("LANG", nullptr);
  EXPECT_EQ(platform::environment_locale(), std::nullopt);
  ScopedEnv::set("LANG", "en_GB.UTF-8");
  EXPECT_EQ(platform::environment_locale(), "en-GB");
  ScopedEnv::set("LC_MESSAGES", "ko_KR.UTF-8");
  EXPECT_EQ(platform::environment_locale(), "ko-KR");
  ScopedEnv::set("LC_ALL", "C");  // set, so it decides: no language
  EXPECT_EQ(platform::environment_locale(), std::nullopt);
  ScopedEnv::set("LC_ALL", "");  // empty counts as unset
  EXPECT_EQ(platform::environment_locale(), "ko-KR");
}

}  // namespace
}  // namespace vantu::testing
