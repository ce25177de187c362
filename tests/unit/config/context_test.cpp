/*
 * Checks the compiled-in application context and the thread that builds it. The record test builds
 * a context and compares its configuration, package data, icon and permission authority with fixed
 * values and counts, so a change to the embedded configuration or the permission tables has to be
 * matched here. The semver test covers the version parser alone. The thread tests start with
 * run_on_thread, which hands back a value or an error, and end with run_context_thread, which
 * unwraps the value or ends the process.
 */
#include "src/config/context.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

namespace vantu {
namespace {

TEST(ContextTest, RecordCarriesTheCompiledInConfiguration) {
  auto context = main::build_context_with(nullptr);
  ASSERT_TRUE(context) << context.error().text();
  const config::AppConfig& c = context->config;
  EXPECT_EQ(c.product_name, "vantu");
  EXPECT_EQ(c.identifier, "io.vantu.desktop");
  EXPECT_FALSE(c.version.has_value());
  EXPECT_FALSE(c.app.content_security_policy.has_value());
  EXPECT_FALSE(c.app.freeze_prototype);
  EXPECT_TRUE(c.app.transparent_webviews);
  EXPECT_EQ(c.build.dev_url.host, "127.0.0.1");
  EXPECT_EQ(c.build.dev_url.port, std::optional<std::uint16_t>(1420));
  ASSERT_EQ(c.plugins.size(), 2u);
  EXPECT_EQ(c.plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["vantu"]}})");
  EXPECT_EQ(c.plugins.at("updater").dump(), R"({"pubkey":"","requireSignedVersion":true})");

  const config::PackageMetadata& p = context->package;
  EXPECT_EQ(config::to_string(p.version), "0.1.0");
  EXPECT_EQ(p.version, (config::SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(p.package_name, "vantu-desktop");
  EXPECT_EQ(p.description.size(), 69u);

  EXPECT_EQ(context->default_window_icon.size(), 4096u);
  EXPECT_EQ(context->default_window_icon.data(), config::default_window_icon().data());  // not copied
  EXPECT_TRUE(context->authority.check_app_commands);
  EXPECT_EQ(context->authority.manifests.size(), 18u);
  EXPECT_EQ(context->authority.capabilities.allowed().size(), 198u);
}

// Each bad text breaks a rule of its own: too few or too many numbers, a leading zero, a letter
// for a number, or an empty identifier after "-" or between dots.
TEST(ContextTest, SemverRejectsMalformedText) {
  for (const char* bad : {"", "1", "1.2", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+a..b", "1.2.3.4"}) {
    EXPECT_FALSE(config::parse_semver(bad)) << bad;
  }
  auto v = config::parse_semver("2.10.3-rc.1+build-5");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (config::SemVer{2, 10, 3, "rc.1", "build-5"}));
}

TEST(ContextThreadTest, RunsOnAnEightMebibyteStackUnderItsName) {
  auto observed = config::run_on_thread<std::pair<std::size_t, std::string>>(
      main::kContextThreadName, config::kContextStackBytes, [] {
        // The attributes are read inside the callable because pthread_self() must name the new
        // thread, not the test's own.
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
        // Linux allows 15 characters and a closing zero; "build-context" takes 13, so it comes
        // back whole.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::make_pair(size, std::string(name));
      });
  ASSERT_TRUE(observed) << observed.error().text();
  EXPECT_EQ(observed->first, 8'388'608u);
  EXPECT_EQ(observed->second, "build-context");

  // An exception leaving a std::thread or pthread function would end the process, so it has to be
  // caught on the thread and returned as an error with the thread's name in front.
  auto thrown = config::run_on_thread<int>("t", 1 << 20, []() -> int { throw std::runtime_error("broken"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().text(), "thread t failed: broken");
}

TEST(ContextThreadTest, ThreadThatCannotStartIsReported) {
  // Far more stack than any machine can map.
  auto r = config::run_on_thread<int>("huge", std::size_t{1} << 50, [] { return 1; });
  ASSERT_FALSE(r);
  // The message counts in MiB: 2^50 bytes / 2^20 = 2^30 = 1073741824.
  EXPECT_EQ(r.error().message(), "unable to create thread with 1073741824MiB stack");
  EXPECT_FALSE(r.error().causes().empty());
}

// EXPECT_EXIT runs its statement in a child process and matches the child's stderr, so the exit
// does not end the test run. The first pattern is anchored at both ends: the message may appear
// once, with nothing around it.
TEST(ContextThreadDeathTest, FailedBuildEndsTheProcessWithStatus101) {
  EXPECT_EXIT(main::run_context_thread<int>([] { return Result<int>(Error("bad pattern")); }),
              ::testing::ExitedWithCode(101), "^failed to create the generated context: bad pattern\n$");
  EXPECT_EXIT(main::run_context_thread<int>([]() -> Result<int> { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101), "failed to create the generated context: boom");
  EXPECT_EQ(main::run_context_thread<int>([] { return Result<int>(7); }), 7);
}

}  // namespace
}  // namespace vantu
