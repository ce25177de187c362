/*
 * Follows preferences through their whole exchange: JSON is read into a Preferences record, the
 * record is applied to Settings, and settings or an error are answered through a Responder. The
 * fields of Preferences are optional, and an unset one means that the setting stays as it is.
 * Reading checks only the types; trimming, cutting and clearing happen in apply_preferences. The
 * written form is pinned as exact text, so key order and number format count as well as the
 * values.
 */
#include "src/app/preferences.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantu::state {
namespace {

// Keeps what was delivered. Both members are optional so that a test can tell an answer of either
// kind from none at all; bytes are ignored because the replies tested here are JSON or errors.
class RecordingResponder : public framework::Responder {
 public:
  std::optional<json::Value> value;
  std::optional<std::string> error;

 protected:
  void deliver_json(json::Value v) override { value = std::move(v); }
  void deliver_bytes(framework::Bytes) override {}
  void deliver_error(std::string e) override { error = std::move(e); }
};

// Sets all 22 fields, so that the written form shows every key once. A field added to Preferences
// needs a value here and a place in the expected text below.
Preferences full_view() {
  Preferences p;
  p.console_auto_update = true;
  p.launch_at_login = false;
  p.close_to_tray = true;
  p.launcher_shortcut = "";
  p.capture_shortcut = "Alt+Shift+S";
  p.selection_shortcut = "Alt+Shift+A";
  p.voice_shortcut = "Alt+Shift+V";
  p.palette_shortcut = "Control+Space";
  p.clipboard_shortcut = "Control+Super+KeyV";
  p.mini_shortcut = "";
  p.download_dir = "/home/u/Downloads";
  p.download_ask = false;
  p.download_tag = "";
  p.done_sound = "";
  p.local_write_touch_id = false;
  p.confirm_new_hosts = false;
  p.meeting_briefing = false;
  p.watch_downloads = false;
  p.credit_alert_below = 100.0;
  p.work_island = false;
  p.follow_accent = false;
  p.spotlight_index = false;
  return p;
}

TEST(PreferencesTest, WrittenForms) {
  // The comparison is of the complete text, so a reordered key fails it too. The alert is a double
  // and is written as 100.0 even when it is a whole number.
  EXPECT_EQ(json::dump_compact(to_json(full_view())),
            R"({"consoleAutoUpdate":true,"launchAtLogin":false,"closeToTray":true,"launcherShortcut":"",)"
            R"("captureShortcut":"Alt+Shift+S","selectionShortcut":"Alt+Shift+A","voiceShortcut":"Alt+Shift+V",)"
            R"("paletteShortcut":"Control+Space","clipboardShortcut":"Control+Super+KeyV","miniShortcut":"",)"
            R"("downloadDir":"/home/u/Downloads","downloadAsk":false,"downloadTag":"","doneSound":"",)"
            R"("localWriteTouchId":false,"confirmNewHosts":false,"meetingBriefing":false,"watchDownloads":false,)"
            R"("creditAlertBelow":100.0,"workIsland":false,"followAccent":false,"spotlightIndex":false})");

  // The ten keys written only when present disappear; the other twelve stay, as null when absent.
  Preferences p = full_view();
  // The only one of the eleven fields reset here that is still written, as null; the ten after it
  // vanish from the text.
  p.launch_at_login.reset();
  p.clipboard_shortcut.reset();
  p.mini_shortcut.reset();
  p.download_tag.reset();
  p.done_sound.reset();
  p.local_write_touch_id.reset();
  p.confirm_new_hosts.reset();
  p.meeting_briefing.reset();
  p.watch_downloads.reset();
  p.credit_alert_below.reset();
  p.work_island.reset();
  EXPECT_EQ(json::dump_compact(to_json(p)),
            R"({"consoleAutoUpdate":true,"launchAtLogin":null,"closeToTray":true,"launcherShortcut":"",)"
            R"("captureShortcut":"Alt+Shift+S","selectionShortcut":"Alt+Shift+A","voiceShortcut":"Alt+Shift+V",)"
            R"("paletteShortcut":"Control+Space","downloadDir":"/home/u/Downloads","downloadAsk":false,)"
            R"("followAccent":false,"spotlightIndex":false})");

  // Setting the field again brings its key back, so the omission depends only on the field being
  // unset.
  p.credit_alert_below = 0.5;
  EXPECT_NE(json::dump_compact(to_json(p)).find(R"("creditAlertBelow":0.5)"), std::string::npos);
}

TEST(PreferencesTest, ReceivedForm) {
  // A null and an unknown key both leave the record unchanged, and the integer 5 is accepted as
  // the double 5.0.
  auto r = preferences_from_json(
      json::Value{{"closeToTray", false}, {"launcherShortcut", nullptr}, {"creditAlertBelow", 5}, {"unknown", {1, 2}}});
  ASSERT_TRUE(r) << r.error().text();
  Preferences expected;
  expected.close_to_tray = false;
  expected.credit_alert_below = 5.0;
  EXPECT_EQ(*r, expected);

  // One value of the wrong type refuses the whole object, although closeToTray before it is valid;
  // no partly filled record is returned.
  auto wrong = preferences_from_json(json::Value{{"closeToTray", false}, {"downloadAsk", "yes"}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "invalid type: string \"yes\", expected a boolean");
  auto number = preferences_from_json(json::Value{{"creditAlertBelow", true}});
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().text(), "invalid type: boolean `true`, expected f64");
}

TEST(PreferencesTest, ReceivedValuesChangeTheirSettings) {
  // Longer than the limit of 64 characters, so a tag made of it must be cut.
  const std::string hundred(100, 'x');
  struct Case {
    const char* name;
    std::function<void(Preferences&)> receive;
    std::function<void(Settings&)> expect;
  };
  // The tag is trimmed of Unicode spaces too, U+3000 and U+00A0 among them, and one with a line
  // break inside is cleared, not joined. The limit counts characters: 63 letters and the first
  // Hangul syllable make 64 characters but 66 bytes, and the second syllable is dropped. An alert
  // must be above zero, so 0.0 and -5.0 both clear it. A preference can only reset the download
  // folder: "/tmp" leaves "/srv/downloads" in place.
  const std::vector<Case> cases = {
      {"nothing received changes nothing", [](Preferences&) {}, [](Settings&) {}},
      {"booleans are stored",
       [](Preferences& p) {
         p.close_to_tray = false;
         p.watch_downloads = true;
         p.spotlight_index = true;
       },
       [](Settings& s) {
         s.close_to_tray = false;
         s.watch_downloads = true;
         s.spotlight_index = true;
       }},
      {"tag trimmed", [](Preferences& p) { p.download_tag = "  abc  "; }, [](Settings& s) { s.download_tag = "abc"; }},
      {"tag trimmed of wide spaces", [](Preferences& p) { p.download_tag = "\u3000태그\u00a0"; },
       [](Settings& s) { s.download_tag = "태그"; }},
      {"multi-line tag clears", [](Preferences& p) { p.download_tag = "two\nwords"; },
       [](Settings& s) { s.download_tag.reset(); }},
      {"blank tag clears", [](Preferences& p) { p.download_tag = " \t "; },
       [](Settings& s) { s.download_tag.reset(); }},
      {"long tag keeps 64 characters", [&](Preferences& p) { p.download_tag = hundred; },
       [&](Settings& s) { s.download_tag = hundred.substr(0, 64); }},
      {"characters, not bytes", [](Preferences& p) { p.download_tag = std::string(63, 'a') + "가나"; },
       [](Settings& s) { s.download_tag = std::string(63, 'a') + "가"; }},
      {"credit alert above zero", [](Preferences& p) { p.credit_alert_below = 0.5; },
       [](Settings& s) { s.credit_alert_below = 0.5; }},
      {"zero clears the alert", [](Preferences& p) { p.credit_alert_below = 0.0; },
       [](Settings& s) { s.credit_alert_below.reset(); }},
      {"negative clears the alert", [](Preferences& p) { p.credit_alert_below = -5.0; },
       [](Settings& s) { s.credit_alert_below.reset(); }},
      {"empty folder resets downloads", [](Preferences& p) { p.download_dir = ""; },
       [](Settings& s) { s.download_dir.reset(); }},
      {"a folder path is ignored", [](Preferences& p) { p.download_dir = "/tmp"; }, [](Settings&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings start = default_settings();
    // These three settings are unset by default. Giving them values first makes clearing visible;
    // from the plain defaults, a cleared field would look the same as an untouched one.
    start.download_tag = "old";
    start.credit_alert_below = 10.0;
    start.download_dir = "/srv/downloads";
    Preferences received;
    c.receive(received);
    // Expected and actual start from the same copy, so the full comparison also catches a change
    // to any setting the case does not mention.
    Settings want = start;
    c.expect(want);
    Settings got = start;
    apply_preferences(got, received);
    EXPECT_EQ(got, want);
  }
}

TEST(PreferencesTest, Replies) {
  RecordingResponder ok;
  Settings s = default_settings();
  s.launcher_shortcut.reset();
  // The positions are given with b first, yet the reply lists a first, because the map is ordered
  // by key. Whole numbers come out as 1.0, 2.0 and so on.
  s.call_island = {{"b", {1, 2}}, {"a", {3, 4}}};
  reply_settings(ok, s);
  ASSERT_TRUE(ok.value);
  const std::string text = json::dump_compact(*ok.value);
  EXPECT_TRUE(text.starts_with(R"({"environment":{"name":"dev",)")) << text;
  // A settings reply writes an unset shortcut as null and does not leave the key out.
  EXPECT_NE(text.find(R"("launcherShortcut":null,)"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("paletteSavedShortcut":null},"callIsland":{"a":[3.0,4.0],"b":[1.0,2.0]}})")) << text;
  // All 31 top-level settings are present in the reply, including the unset ones; a new setting
  // changes this number.
  EXPECT_EQ(ok.value->size(), 31u);

  RecordingResponder failed;
  // The context is put in front of the cause when the error is turned into text, and a failure
  // delivers the error alone, with no value beside it.
  reply_preferences(failed, Error("Permission denied (os error 13)").context("failed to create x"));
  EXPECT_EQ(failed.error, "failed to create x: Permission denied (os error 13)");
  EXPECT_FALSE(failed.value);
}

}  // namespace
}  // namespace vantu::state
