// The two sample commands as the console and the gadget page call them, on a made-up computer's /proc and /sys.
#include <gtest/gtest.h>

#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/machine_tree.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;

// Each test gets its own machine tree and application. Both commands run through the headless
// backend, so argument parsing and the JSON result are covered as well as the sampling.
class GadgetSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expectations below rest on these two numbers: 4 cores, and a process list long enough to
    // go past the limit of 8, with proc11 the largest in memory.
    machine.standard(4, 12);
    // Has to come before start(), so that the application samples this tree and not the computer
    // the test runs on.
    app.metrics = platform::linux_system_metrics(machine.root());
    ASSERT_TRUE(app.start().ok()) << app.log();
    ASSERT_TRUE(
        framework::WindowBuilder(*app.app, "mini", framework::WebviewUrl::url("vantu://localhost/x")).build().ok());
    app.backend->pump();
  }

  // The console's command is called from the `mini` window built in SetUp, and has to fail or
  // resolve there before a test looks at the value.
  CallResult console(Json args) { return app.backend->call("mini", "host_gadget_sample", std::move(args)); }

  // Keeps the object's own order, so comparing with a vector checks the order of the fields as
  // well as their names.
  static std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
  }

  // Declared before the application so that it is destroyed after it: the metrics read from this
  // tree's root.
  MachineTree machine;
  StartupApp app;
};

TEST_F(GadgetSampleTest, TheConsoleAsksForModulesAndProcesses) {
  // `fan` is no known module and drops out of the answer, and the 20 processes asked for come back
  // as 8, the most the command gives.
  CallResult r = console({{"request", {{"modules", {"cpu", "memory", "disk", "fan"}}, {"processes", 20}}}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(keys(r.value),
            (std::vector<std::string>{"modules", "topProcesses", "sample", "shortcutIcons", "shortcutNames"}));
  EXPECT_EQ(r.value["modules"], Json({"cpu", "memory", "disk"}));
  EXPECT_EQ(r.value["topProcesses"], 8);
  const Json& s = r.value["sample"];
  EXPECT_EQ(keys(s), (std::vector<std::string>{"at", "cpu", "memory", "processes", "disks", "load", "uptime"}));
  EXPECT_EQ(s["cpu"]["cores"].size(), 4u);
  EXPECT_EQ(s["cpu"]["brand"], "Made-Up Processor 9000");
  // 16384000 kB is 16777216000 bytes. The ull suffix matters, as the product does not fit a 32-bit
  // int.
  EXPECT_EQ(s["memory"]["total"], 16384000ull * 1024);
  EXPECT_EQ(s["memory"]["pressure"], 50);
  EXPECT_EQ(s["processes"]["byCpu"].size(), 8u);
  ASSERT_EQ(s["processes"]["byMemory"].size(), 8u);
  EXPECT_EQ(s["processes"]["byMemory"][0]["name"], "proc11") << "the largest resident size first";
  EXPECT_EQ(s["disks"].size(), 1u);
  EXPECT_EQ(s["disks"][0]["name"], "/");
  EXPECT_EQ(s["load"], Json({0.52, 0.58, 0.59}));
  EXPECT_EQ(r.value["shortcutIcons"], Json::object()) << "no utility installed";
}

TEST_F(GadgetSampleTest, UnknownModulesAreSkippedAndRepeatsKept) {
  CallResult r = console({{"request", {{"modules", {"disk", "fan", "disk"}}}}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value["modules"], Json({"disk", "disk"}));
  // The request names no process count, so the default of 5 is reported.
  EXPECT_EQ(r.value["topProcesses"], 5);
  // What was not asked for takes three forms a page must cope with: cpu and memory are null,
  // processes keeps its two keys with empty lists, and network is absent.
  EXPECT_EQ(r.value["sample"]["cpu"], nullptr);
  EXPECT_EQ(r.value["sample"]["memory"], nullptr);
  EXPECT_EQ(r.value["sample"]["processes"].dump(), R"({"byCpu":[],"byMemory":[]})");
  EXPECT_FALSE(r.value["sample"].contains("network"));
}

TEST_F(GadgetSampleTest, WithoutARequestTheSettingsDecide) {
  // This fixture writes no settings file, so these are the default modules, in their order; disk
  // is not among them.
  const Json settings_modules = {"cpu", "memory", "gpu", "network", "battery", "system"};
  // A request left out and a request of null have to mean the same.
  for (const Json& args : {Json::object(), Json{{"request", nullptr}}}) {
    CallResult r = console(args);
    ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
    EXPECT_EQ(r.value["modules"], settings_modules) << args.dump();
    EXPECT_EQ(r.value["sample"]["processes"]["byCpu"].size(), 5u);
    EXPECT_EQ(r.value["sample"]["network"]["totalDown"], 5000000) << "eth0 counted, lo not";
  }
  // The page's own command takes no request. It is called from the gadget's address and must
  // settle on the same modules as the console's.
  framework::headless::InvokeOptions page;
  page.url = "vantu://localhost/__vantu/gadget";
  CallResult r = app.backend->call("gadget", "gadget_sample", Json::object(), page);
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value["modules"], settings_modules);
}

TEST_F(GadgetSampleTest, MalformedRequestsAreRefused) {
  struct Case {
    Json args;
    const char* error;
  };
  // 256 is one above what a u8 holds. It is refused outright, not wrapped to 0 and not lowered to
  // 8 as an in-range 20 is.
  const Case cases[] = {
      {{{"request", Json::object()}}, "missing field `modules`"},
      {{{"request", {{"modules", {"cpu"}}, {"processes", 256}}}}, "invalid value: integer `256`, expected u8"},
      {{{"request", {{"modules", "cpu"}}}}, "invalid type: string \"cpu\", expected a sequence"},
  };
  for (const Case& c : cases) {
    CallResult r = console(c.args);
    ASSERT_EQ(r.state, CallResult::State::Rejected) << c.args.dump();
    EXPECT_EQ(r.error, std::string("invalid args `request` for command `host_gadget_sample`: ") + c.error);
  }
}

}  // namespace
}  // namespace vantu::testing
