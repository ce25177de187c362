#include "framework/plugins/updater.hpp"

#include <gtest/gtest.h>

namespace vantu::framework::plugins {
namespace {

TEST(UpdaterTest, WithoutAPublicKeyEveryCallAnswersDisabled) {
  Updater updater;  // this build carries no key
  EXPECT_FALSE(updater.enabled());
  auto any = [](std::string_view, std::string_view) { return true; };
  auto check = updater.check("https://updates.example/{{target}}/{{arch}}/{{current_version}}", "0.1.0", any);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().text(), Updater::kDisabled);
  EXPECT_EQ(updater.download(Release{}).error().text(), Updater::kDisabled);
  EXPECT_EQ(updater.install(Release{}, {}).error().text(), Updater::kDisabled);
}

}  // namespace
}  // namespace vantu::framework::plugins
