/*
 * Pins the default settings and the settings file: what is accepted, what is refused and the exact
 * text written. Reading starts from default_settings() and replaces the keys that are present, so
 * the expected records here are built the same way. Text and JSON values take separate entry
 * points, read_settings and settings_from_value, but follow the same rules. The written form is
 * checked twice, by reading a changed record back and by comparing a complete file, so a change to
 * a key or its default usually needs an edit in several tests.
 */
#include "src/app/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vantu::state {
namespace {

TEST(SettingsDefaultsTest, ShortcutsAndGadget) {
  const Settings d = default_settings();
  // The mini window is the one action checked here that has no shortcut by default.
  EXPECT_EQ(shortcut_for(ShortcutAction::Mini, d), std::nullopt);
  EXPECT_EQ(shortcut_for(ShortcutAction::Palette, d), "Control+Space");
  EXPECT_EQ(shortcut_for(ShortcutAction::Clipboard, d), "Control+Super+KeyV");
  EXPECT_EQ(shortcut_for(ShortcutAction::Launcher, d), "Alt+Space");

  Settings s = d;
  // Passing nullopt removes a shortcut; it does not restore the default.
  set_shortcut(ShortcutAction::Capture, s, std::nullopt);
  set_shortcut(ShortcutAction::Mini, s, "Alt+M");
  EXPECT_EQ(s.capture_shortcut, std::nullopt);
  EXPECT_EQ(s.mini_shortcut, "Alt+M");
  // The other five keys and the record it was copied from are untouched.
  Settings expected = d;
  expected.capture_shortcut.reset();
  expected.mini_shortcut = "Alt+M";
  EXPECT_EQ(s, expected);
  EXPECT_EQ(d.capture_shortcut, "Alt+Shift+S");

  ASSERT_EQ(d.gadget.modules.size(), 7u);
  // Disk is the one module that starts switched off.
  for (const auto& m : d.gadget.modules) EXPECT_EQ(m.on, m.id != "disk") << m.id;
  EXPECT_EQ(d.gadget.modules.front().id, "cpu");
  EXPECT_EQ(d.gadget.modules.back().id, "system");
  EXPECT_EQ(d.gadget.top_processes, 5);
  EXPECT_EQ(d.gadget.palette, gadget::PaletteSources{});
  // Only the scheme and the end of the address are checked here; the golden file below pins the
  // whole of it.
  EXPECT_TRUE(d.console_manifest_url.starts_with("https://"));
  EXPECT_TRUE(d.console_manifest_url.ends_with("/desktop/console/manifest.json"));
}

TEST(SettingsDefaultsTest, EnvironmentsCompareByteForByte) {
  Environment a = default_environment();
  Environment b = a;
  EXPECT_EQ(a, b);
  b.platform_url[8] = static_cast<char>(std::toupper(b.platform_url[8]));
  EXPECT_NE(a, b);
}

// What a settings.json text reads as: nullopt when the whole file is refused.
struct FileCase {
  std::string name;
  std::string text;
  // Two levels: an unset optional means the text is refused, while a function that does nothing
  // means it reads as the plain defaults.
  std::optional<std::function<void(Settings&)>> expect;  // applied to the defaults
  std::string error = "";                                // when refused and worth pinning
};

TEST(SettingsFileTest, ReaderLeniencyAndStrictness) {
  const auto refused = std::nullopt;
  const auto defaults = [](Settings&) {};
  // Missing keys take their defaults, except inside an environment or a module, where each member
  // is required. Unknown keys are skipped, even when repeated, but their values must still be
  // well-formed JSON. Null is accepted only where a setting can be unset, such as a shortcut, and
  // is refused for booleans and plain text. Known keys may appear once at each level. Whitespace
  // may surround the object, but a byte-order mark or anything else after it refuses the file.
  const std::vector<FileCase> cases = {
      {"empty file", "", refused},
      {"null", "null", refused, "invalid type: null, expected struct Settings"},
      {"array", "[1]", refused},
      {"empty object", "{}", defaults},
      {"whitespace around", " \t\r\n{}\n ", defaults},
      {"closeToTray false", R"({"closeToTray":false})", [](Settings& s) { s.close_to_tray = false; }},
      {"closeToTray null", R"({"closeToTray":null})", refused, "invalid type: null, expected a boolean"},
      {"shortcut null", R"({"launcherShortcut":null})", [](Settings& s) { s.launcher_shortcut.reset(); }},
      {"environment missing a key",
       R"({"environment":{"name":"x","platformUrl":"a","keycloakUrl":"b","keycloakRealm":"c"}})", refused,
       "missing field `keycloakClientId`"},
      {"environment with an extra key",
       R"({"environment":{"name":"x","platformUrl":"a","keycloakUrl":"b","keycloakRealm":"c","keycloakClientId":"d","x":1}})",
       [](Settings& s) {
         // The environment is replaced as a whole, and the extra key x leaves no trace.
         s.environment = {"x", "a", "b", "c", "d"};
       }},
      {"deep-link", R"({"authRedirect":"deep-link"})", refused,
       "unknown variant `deep-link`, expected `loopback` or `deepLink`"},
      {"deepLink", R"({"authRedirect":"deepLink"})", [](Settings& s) { s.auth_redirect = AuthRedirect::DeepLink; }},
      {"palette with only web", R"({"gadget":{"palette":{"web":false}}})",
       [](Settings& s) { s.gadget.palette.web = false; }},
      {"palette member null", R"({"gadget":{"palette":{"web":null}}})", refused},
      {"gadget title", R"({"gadget":{"title":"cpuMemory","menuBar":true}})",
       [](Settings& s) {
         // A partial gadget object changes only these two members; modules, palette and the rest
         // keep their defaults.
         s.gadget.title = gadget::GadgetTitle::CpuMemory;
         s.gadget.menu_bar = true;
       }},
      {"gadget unknown title", R"({"gadget":{"title":"gpu"}})", refused,
       "unknown variant `gpu`, expected one of `icon`, `cpu`, `memory`, `cpuMemory`"},
      {"module without on", R"({"gadget":{"modules":[{"id":"cpu"}]}})", refused, "missing field `on`"},
      {"modules kept as given", R"({"gadget":{"modules":[{"id":"fan","on":true,"x":0}]}})",
       [](Settings& s) {
         // Reading does not normalise: the unknown id fan is kept and the missing modules are not
         // added. Users of the list get that from filter_modules, so the file's own content
         // survives.
         s.gadget.modules = {{"fan", true}};
       }},
      {"topProcesses 255", R"({"gadget":{"topProcesses":255}})", [](Settings& s) { s.gadget.top_processes = 255; }},
      {"topProcesses 256", R"({"gadget":{"topProcesses":256}})", refused, "invalid value: integer `256`, expected u8"},
      {"topProcesses -1", R"({"gadget":{"topProcesses":-1}})", refused, "invalid value: integer `-1`, expected u8"},
      {"topProcesses 2.5", R"({"gadget":{"topProcesses":2.5}})", refused,
       "invalid type: floating point `2.5`, expected u8"},
      {"topProcesses 5.0", R"({"gadget":{"topProcesses":5.0}})", refused,
       "invalid type: floating point `5.0`, expected u8"},
      {"creditAlertBelow integer", R"({"creditAlertBelow":100})", [](Settings& s) { s.credit_alert_below = 100.0; }},
      {"callIsland pair", R"({"callIsland":{"b":[1,2.5],"a":[-3,4]}})",
       [](Settings& s) {
         // Whole numbers become doubles, and the order of the keys in the file does not matter
         // because the map sorts them.
         s.call_island = {{"a", {-3, 4}}, {"b", {1, 2.5}}};
       }},
      {"callIsland key twice keeps the later", R"({"callIsland":{"m":[1,2],"m":[3,4]}})",
       [](Settings& s) {
         // The keys of callIsland are free names, not known fields, so a repeated one is not an
         // error and the later position wins.
         s.call_island = {{"m", {3, 4}}};
       }},
      {"callIsland three numbers", R"({"callIsland":{"m":[1,2,3]}})", refused,
       "invalid length 3, expected a tuple of size 2"},
      {"unknown key twice", R"({"x":1,"x":{"y":[true]},"closeToTray":false})",
       [](Settings& s) { s.close_to_tray = false; }},
      {"known key twice", R"({"closeToTray":false,"closeToTray":false})", refused, "duplicate field `closeToTray`"},
      {"known nested key twice", R"({"gadget":{"menuBar":true,"menuBar":true}})", refused, "duplicate field `menuBar`"},
      {"byte-order mark", "\xEF\xBB\xBF{}", refused},
      {"trailing bytes", "{} x", refused},
      {"trailing object", "{}{}", refused},
      {"unknown key badly formed", R"({"x":[1,}})", refused},
      {"text key null", R"({"consoleStartPath":null})", refused, "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_settings(c.text);
    if (!c.expect) {
      ASSERT_FALSE(r.ok());
      // The wording is compared only where the case gives one; the other refusals need only fail.
      if (!c.error.empty()) {
        EXPECT_EQ(r.error().text(), c.error);
      }
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().text();
    // Each case starts from fresh defaults and states only its difference, so an unexpected change
    // to another setting fails the comparison.
    Settings expected = default_settings();
    (*c.expect)(expected);
    EXPECT_EQ(*r, expected);
  }
}

// A value handed to settings_save follows the same rules (a JSON value cannot repeat a key).
TEST(SettingsFileTest, FromValue) {
  // Keys not given take their defaults here as well; nothing is merged with settings stored
  // earlier.
  auto r = settings_from_value(json::Value{{"onboardingCompleted", true}, {"miniShortcut", "Alt+M"}});
  ASSERT_TRUE(r);
  Settings expected = default_settings();
  expected.onboarding_completed = true;
  expected.mini_shortcut = "Alt+M";
  EXPECT_EQ(*r, expected);
  auto bad = settings_from_value(json::Value{{"authRedirect", "deep-link"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "unknown variant `deep-link`, expected `loopback` or `deepLink`");
}

// Gives each top-level setting a value other than its default. A key that the writer or the reader
// forgets would come back as its default and break the comparison, so a new setting needs a line
// here.
Settings every_key_changed() {
  Settings s = default_settings();
  s.environment = {"prod", "https://app.example", "https://id.example", "realm", "client"};
  s.onboarding_completed = true;
  s.console_manifest_url = "https://c.example/desktop/console/manifest.json";
  s.console_auto_update = false;
  s.console_dev_url = "http://localhost:3300";
  s.console_start_path = "/chat";
  s.close_to_tray = false;
  // The launcher shortcut has a default, so its changed state is unset. This proves that a written
  // null is read as no shortcut and not as the default.
  s.launcher_shortcut.reset();
  s.capture_shortcut = "Alt+1";
  s.selection_shortcut = "Alt+2";
  s.voice_shortcut = "Alt+3";
  s.palette_shortcut = "Alt+4";
  s.clipboard_shortcut = "Alt+5";
  s.mini_shortcut = "Alt+6";
  s.auth_redirect = AuthRedirect::DeepLink;
  s.download_dir = "/tmp/내려받기";
  s.download_ask = true;
  // The quotes and the tab must be escaped in JSON, and the Hangul must pass through as UTF-8.
  s.download_tag = "태그 \"q\"\t";
  s.done_sound = "Glass";
  s.local_write_touch_id = true;
  s.confirm_new_hosts = true;
  s.meeting_briefing = true;
  s.watch_downloads = true;
  // 0.1 has no exact binary form, so the text must carry enough digits to give back the same
  // double.
  s.credit_alert_below = 0.1;
  s.work_island = true;
  s.app_update_url = "https://u.example";
  s.follow_accent = true;
  s.spotlight_index = true;
  s.titlebar_inline_height = 40.0;
  s.gadget.menu_bar = true;
  s.gadget.title = gadget::GadgetTitle::Memory;
  s.gadget.modules = {{"gpu", false}, {"cpu", true}};
  s.gadget.top_processes = 8;
  s.gadget.palette.files = false;
  s.gadget.palette_saved_shortcut = "Control+Space";
  // A negative, a fraction and 1e300 check that signs, decimals and large exponents survive the
  // text.
  s.call_island = {{"1920x1080@0,0", {12.5, -3.0}}, {"A", {0, 1e300}}};
  return s;
}

TEST(SettingsFileTest, SavedRecordReadsBackEqual) {
  const Settings s = every_key_changed();
  // Goes through the text of the file; the second half passes the same record as a JSON value
  // without any text between.
  auto r = read_settings(settings_file_text(s));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, s);
  auto v = settings_from_value(to_json(s));
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, s);
}

TEST(SettingsFileTest, NonFiniteNumbers) {
  Settings s = default_settings();
  // JSON has no infinity or NaN, so each must be replaced by something on writing. The alert can
  // be unset, so null serves it in the file too.
  s.credit_alert_below = std::numeric_limits<double>::infinity();
  // One NaN spoils the pair: position b is left out of the file as a whole, although its second
  // number is valid, and a is kept.
  s.call_island = {{"a", {1, 2}}, {"b", {std::nan(""), 2}}};
  // The reply writes null where a number is not finite; the file leaves such a position out, so it reads back.
  const std::string reply = json::dump_compact(to_json(s));
  EXPECT_NE(reply.find(R"("creditAlertBelow":null)"), std::string::npos);
  EXPECT_NE(reply.find(R"("callIsland":{"a":[1.0,2.0],"b":[null,2.0]})"), std::string::npos);
  auto r = read_settings(settings_file_text(s));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->credit_alert_below, std::nullopt);
  // The extra parentheses keep the macro from taking the commas of the map type as separate
  // arguments.
  EXPECT_EQ(r->call_island, (std::map<std::string, std::pair<double, double>>{{"a", {1, 2}}}));
}

// Pins the file byte for byte: two-space indent, key order, unset settings written as null and no
// newline at the end. Hangul is written as it is, not as escapes, and callIsland is sorted by key
// although b is given first.
TEST(SettingsFileTest, GoldenPrettyFile) {
  Settings s = default_settings();
  s.download_tag = "작업";
  s.credit_alert_below = 2.0;
  s.call_island = {{"b", {10, 0.5}}, {"a", {-1, 2}}};
  // Every space and line break inside the raw string is part of the expected text, so it must not
  // be reindented with the code around it.
  const std::string expected = R"({
  "environment": {
    "name": "dev",
    "platformUrl": "https://app.dev.vantu.io",
    "keycloakUrl": "https://auth.dev.vantu.io",
    "keycloakRealm": "vantu",
    "keycloakClientId": "vantu-platform"
  },
  "onboardingCompleted": false,
  "consoleManifestUrl": "https://console.dev.vantu.io/desktop/console/manifest.json",
  "consoleAutoUpdate": true,
  "consoleDevUrl": null,
  "consoleStartPath": "/home",
  "closeToTray": true,
  "launcherShortcut": "Alt+Space",
  "captureShortcut": "Alt+Shift+S",
  "selectionShortcut": "Alt+Shift+A",
  "voiceShortcut": "Alt+Shift+V",
  "paletteShortcut": "Control+Space",
  "clipboardShortcut": "Control+Super+KeyV",
  "miniShortcut": null,
  "authRedirect": "loopback",
  "downloadDir": null,
  "downloadAsk": false,
  "downloadTag": "작업",
  "doneSound": null,
  "localWriteTouchId": false,
  "confirmNewHosts": false,
  "meetingBriefing": false,
  "watchDownloads": false,
  "creditAlertBelow": 2.0,
  "workIsland": false,
  "appUpdateUrl": null,
  "followAccent": false,
  "spotlightIndex": false,
  "titlebarInlineHeight": null,
  "gadget": {
    "menuBar": false,
    "title": "icon",
    "modules": [
      {
        "id": "cpu",
        "on": true
      },
      {
        "id": "memory",
        "on": true
      },
      {
        "id": "gpu",
        "on": true
      },
      {
        "id": "network",
        "on": true
      },
      {
        "id": "disk",
        "on": false
      },
      {
        "id": "battery",
        "on": true
      },
      {
        "id": "system",
        "on": true
      }
    ],
    "topProcesses": 5,
    "palette": {
      "apps": true,
      "files": true,
      "settings": true,
      "calculator": true,
      "web": true,
      "clipboard": true
    },
    "paletteSavedShortcut": null
  },
  "callIsland": {
    "a": [
      -1.0,
      2.0
    ],
    "b": [
      10.0,
      0.5
    ]
  }
})";
  EXPECT_EQ(settings_file_text(s), expected);
}

}  // namespace
}  // namespace vantu::state
