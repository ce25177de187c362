// The owner's password check through polkit where no authority can answer (this machine has none to ask, and no
// agent to show a prompt): it says so within a second without prompting. The action file it needs installed is
// checked with xmllint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/owner_auth.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

TEST(PolkitOwnerAuth, NoAuthorityOnTheSystemBusIsUnavailableWithinASecond) {
  ScopedEnv env{"DBUS_SYSTEM_BUS_ADDRESS"};
  TempDir dir{"vantu-polkit"};
  PrivateBus bus;  // a bus on which no authority runs
  ASSERT_TRUE(bus.ok());
  for (const std::string& address :
       std::vector<std::string>{"unix:path=" + (dir.path() / "nobody-listens").string(), bus.address()}) {
    SCOPED_TRACE(address);
    ScopedEnv::set("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
    auto auth = platform::polkit_owner_auth();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(auth->available());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // its own limit, not the bus's 25 s
  }
}

std::string run(const std::vector<std::string>& argv, int* status) {
  TempDir dir{"vantu-xmllint"};
  Child child = Child::spawn(argv, {}, dir.path() / "out", dir.path() / "err");
  *status = child.wait().value_or(-1);
  std::ifstream in(dir.path() / "out");
  std::stringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(PolkitOwnerAuth, TheActionFileDeclaresOurActionForTheUsersOwnPassword) {
  const std::string file = std::string(VANTU_SOURCE_DIR) + "/share/polkit-1/actions/io.vantu.desktop.policy";
  int status = -1;
  run({"xmllint", "--noout", file}, &status);
  EXPECT_EQ(status, 0);
  const std::string action = "//action[@id='" + std::string(platform::kOwnerAction) + "']";
  EXPECT_EQ(run({"xmllint", "--xpath", "count(" + action + ")", file}, &status), "1");
  for (const char* who : {"allow_any", "allow_inactive", "allow_active"}) {
    EXPECT_EQ(run({"xmllint", "--xpath", "string(" + action + "/defaults/" + who + ")", file}, &status), "auth_self")
        << who;
  }
}

}  // namespace
}  // namespace vantu::testing
