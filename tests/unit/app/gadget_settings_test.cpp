// The gadget settings as their users read them (normalised) and the console's partial update.
#include "src/app/gadget_settings.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vantu::gadget {
namespace {

// Switches on every id of kModuleIds, in that order. This is not the default list, which has disk
// off, so a stored list with no usable entry ends up with disk on.
std::vector<ModuleSetting> all_on() {
  std::vector<ModuleSetting> out;
  for (auto id : kModuleIds) out.push_back({std::string(id), true});
  return out;
}

// The first entry of a known id wins and keeps its place: gpu stays off although a later entry
// turns it on, and fan is dropped. The five ids not mentioned then follow, switched on, in the
// order of kModuleIds.
TEST(FilterModulesTest, KnownIdsOnceInTheirOrderThenTheMissingOnesOn) {
  struct Case {
    const char* name;
    std::vector<ModuleSetting> modules;
    std::vector<ModuleSetting> want;
  };
  // Ids compare case-sensitively, so "CPU" counts as unknown and cpu comes back switched on.
  const Case cases[] = {
      {"unknown and repeated ids",
       {{"gpu", false}, {"cpu", true}, {"gpu", true}, {"fan", true}},
       {{"gpu", false},
        {"cpu", true},
        {"memory", true},
        {"network", true},
        {"disk", true},
        {"battery", true},
        {"system", true}}},
      {"all unknown", {{"fan", false}, {"CPU", false}}, all_on()},
      {"empty", {}, all_on()},
      {"the defaults stay", default_settings().modules, default_settings().modules},
  };
  for (const Case& c : cases) {
    GadgetSettings s = default_settings();
    s.modules = c.modules;
    EXPECT_EQ(filter_modules(s).modules, c.want) << c.name;
  }

  // The count is capped at 8 when read: 12 and 255 give 8, while 8 and 0 pass unchanged, so zero
  // is a valid choice.
  for (auto [stored, want] : {std::pair<std::uint8_t, std::uint8_t>{12, 8}, {8, 8}, {0, 0}, {255, 8}}) {
    GadgetSettings s = default_settings();
    s.top_processes = stored;
    // The stored byte is widened because a uint8_t would print as a character.
    EXPECT_EQ(filter_modules(s).top_processes, want) << int{stored};
  }
}

TEST(FilterModulesTest, ModuleEnabledNeedsTheIdSwitchedOn) {
  // The list is deliberately not normalised: disk appears off first and on later, and the later
  // entry is enough.
  const std::vector<ModuleSetting> modules = {{"disk", false}, {"cpu", true}, {"disk", true}};
  EXPECT_TRUE(module_enabled(modules, "cpu"));
  EXPECT_TRUE(module_enabled(modules, "disk")) << "any entry switched on";
  EXPECT_FALSE(module_enabled(modules, "memory"));
  EXPECT_FALSE(module_enabled(default_settings().modules, "disk"));
}

TEST(GadgetPatchTest, ReadsOnlyWhatIsGivenAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    const char* text;
    std::function<void(GadgetPatch&)> expect;  // empty: refused
    const char* error = "";
  };
  // An empty std::function tests false, which is how the loop tells a refusal from a case that
  // expects an empty patch.
  const auto refused = std::function<void(GadgetPatch&)>();
  // An absent key and a null both leave a member unset, but null inside palette is refused. Values
  // are taken as given: fan and 255 stay in the patch, since dropping unknown ids and capping at 8
  // belong to filter_modules. 300 is refused because it does not fit in a byte.
  const Case cases[] = {
      {"nothing", "{}", [](GadgetPatch&) {}},
      {"nulls leave everything as it is",
       R"({"menuBar":null,"title":null,"modules":null,"topProcesses":null,"palette":null,"launcher":null})",
       [](GadgetPatch&) {}},
      {"an unknown key skipped", R"({"colour":"red","topProcesses":3})", [](GadgetPatch& p) { p.top_processes = 3; }},
      {"every member",
       R"({"menuBar":true,"title":"cpuMemory","modules":[{"id":"fan","on":false}],)"
       R"("topProcesses":12,"palette":{},"launcher":false})",
       [](GadgetPatch& p) {
         p.menu_bar = true;
         p.title = GadgetTitle::CpuMemory;
         p.modules = std::vector<ModuleSetting>{{"fan", false}};
         p.top_processes = 12;
         p.palette = PaletteSources{};
         p.launcher = false;
       }},
      {"palette with web only", R"({"palette":{"web":false}})",
       [](GadgetPatch& p) {
         // The optional must be filled before one of its members can be changed; the sources not
         // named keep their PaletteSources defaults.
         p.palette = PaletteSources{};
         p.palette->web = false;
       }},
      {"palette member null", R"({"palette":{"web":null}})", refused, "invalid type: null, expected a boolean"},
      {"module without on", R"({"modules":[{"id":"cpu"}]})", refused, "missing field `on`"},
      {"module without id", R"({"modules":[{"on":true}]})", refused, "missing field `id`"},
      {"known key twice", R"({"menuBar":true,"menuBar":false})", refused, "duplicate field `menuBar`"},
      {"unknown key twice", R"({"x":1,"x":2,"launcher":true})", [](GadgetPatch& p) { p.launcher = true; }},
      {"unknown title", R"({"title":"gpu"})", refused,
       "unknown variant `gpu`, expected one of `icon`, `cpu`, `memory`, `cpuMemory`"},
      {"topProcesses 255", R"({"topProcesses":255})", [](GadgetPatch& p) { p.top_processes = 255; }},
      {"topProcesses 300", R"({"topProcesses":300})", refused, "invalid value: integer `300`, expected u8"},
      {"topProcesses -1", R"({"topProcesses":-1})", refused, "invalid value: integer `-1`, expected u8"},
      {"topProcesses 2.5", R"({"topProcesses":2.5})", refused, "invalid type: floating point `2.5`, expected u8"},
      {"menuBar as text", R"({"menuBar":"yes"})", refused, "invalid type: string \"yes\", expected a boolean"},
      {"not an object", "[]", refused, "invalid type: sequence, expected struct GadgetPatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing must succeed even for the refused cases, repeated keys included, so that the error
    // checked below comes from gadget_patch_from_json and not from the parser.
    auto doc = json::parse_document(c.text);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    auto r = gadget_patch_from_json(json::Node(*doc));
    if (!c.expect) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().text();
    GadgetPatch want;
    c.expect(want);
    EXPECT_EQ(*r, want);
  }
}

}  // namespace
}  // namespace vantu::gadget
