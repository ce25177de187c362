/*
 * Reports what the program is permitted to do and opens the matching settings panes. `rows` asks
 * each platform service for its state, with a fixed fallback where the service is absent, and
 * `build_rows` turns those readings into seven rows. The rows then go out either as JSON or as the
 * text of a dialog whose accept button opens the privacy pane. The bridge functions at the end are
 * separate: they prepare a reason and ask the computer's owner to confirm.
 */
#include "src/capture/permissions.hpp"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "framework/plugins/notifications.hpp"
#include "framework/plugins/plugins.hpp"
#include "platform/calendar_store.hpp"
#include "platform/screen_capture.hpp"
#include "src/app/state.hpp"
#include "src/capture/capture.hpp"
#include "src/capture/local.hpp"
#include "src/capture/selection.hpp"

namespace vantu::permissions {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::permissions";

struct RowText {
  std::string_view key;
  std::string_view label;
  std::string_view used_for;
};

// The order is shared with `states` in `build_rows`, which pairs the two by index: a row added or
// moved here must be added or moved there as well.
constexpr std::array<RowText, 7> kRows = {{
    {"screenRecording", "화면 기록", "화면 캡처해 맡기기 · 컴퓨터 사용"},
    {"accessibility", "키 입력 보내기 (XTEST)",
     "고른 글로 맡기기 · 지금 보던 창 붙이기 · 컴퓨터 사용 · 클립보드 붙여 넣기"},
    {"microphone", "마이크", "누르고 말하기 · 통화"},
    {"speechRecognition", "음성 인식", "누르고 말하기"},
    {"calendars", "캘린더", "회의 전 브리핑 (켠 사람만 — 설정)"},
    {"notifications", "알림", "작업 완료 · 승인 필요 · 실패"},
    {"folders", "연결한 폴더", "에이전트가 이 컴퓨터의 파일을 읽고 쓰기 (동작마다 승인)"},
}};

// The addresses stay the console's own names for the panes; the opener finds the desktop's counterpart.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPanes = {{
    {"privacy", "x-apple.systempreferences:com.apple.preference.security?Privacy"},
    {"calendars", "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"},
    {"microphone", "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
    {"accessibility", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
    {"notifications", "x-apple.systempreferences:com.apple.preference.notifications"},
    {"screenRecording", "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
    {"speechRecognition", "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition"},
}};

constexpr std::string_view kKeyboardPane = "x-apple.systempreferences:com.apple.Keyboard-Settings.extension";

// A plain yes or no cannot tell a refusal from a question not yet put, so the rows that use this
// do not show "denied".
std::string_view granted_or_not_asked(bool on) { return on ? "granted" : "notAsked"; }

std::string_view state_word(std::string_view state) {
  if (state == "granted") return "켜짐";
  if (state == "denied") return "꺼짐";
  if (state == "notAsked") return "아직";
  return "알 수 없음";
}

// One value from whichever thread answers first; later sends are dropped.
struct OneSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<bool> value;
  void send(bool v) {
    {
      // The inner block releases the mutex before notifying, so the woken thread does not run
      // straight into a held lock.
      std::lock_guard lock(mu);
      if (value) return;
      value = v;
    }
    cv.notify_all();
  }
};

}  // namespace

std::vector<PermissionRow> build_rows(const Readings& r) {
  // Same order as `kRows`. The strings are owned because some states are built here and others are
  // copied from the readings.
  const std::array<std::string, 7> states = {
      std::string(granted_or_not_asked(r.screen_recording)),
      std::string(granted_or_not_asked(r.accessibility)),
      r.microphone,
      r.speech,
      calendar_state(r.calendar),
      r.notifications,
      std::string(granted_or_not_asked(r.folders > 0)),
  };
  std::vector<PermissionRow> out;
  out.reserve(kRows.size());
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    PermissionRow row{std::string(kRows[i].key), std::string(kRows[i].label), states[i], std::string(kRows[i].used_for),
                      std::nullopt};
    // Set even when it is 0, and for this row alone; its presence is what makes the summary show a
    // number instead of a state word.
    if (kRows[i].key == "folders") row.count = r.folders;
    // `rows` fills `screen_needs` only once recording is granted, so the note in brackets does not
    // appear beside a missing permission.
    if (kRows[i].key == "screenRecording" && r.screen_needs) row.used_for += " (" + *r.screen_needs + ")";
    out.push_back(std::move(row));
  }
  return out;
}

std::string microphone_state(platform::AudioInput& input) {
  // The console's calls read the same state (windows::on_console_media_request).
  switch (platform::microphone_access(input)) {
    case platform::MicAccess::Granted: return "granted";
    case platform::MicAccess::Denied: return "denied";
    case platform::MicAccess::NotAsked: break;
  }
  return "notAsked";
}

std::string speech_state(platform::SpeechService& speech) {
  // Nothing to authorise means nothing to recognise with either: the state is not known.
  if (speech.default_recognizer() == nullptr) return "unknown";
  // Every answer other than these two, a restriction included, reads as "denied".
  switch (speech.authorization()) {
    case platform::SpeechAuthorization::Authorized: return "granted";
    case platform::SpeechAuthorization::NotDetermined: return "notAsked";
    default: return "denied";
  }
}

// Takes the store's raw status number; whatever is neither full access nor not yet asked counts as
// "denied", so partial access does too.
std::string calendar_state(int status) {
  if (status == platform::kCalendarFullAccess) return "granted";
  if (status == platform::kCalendarNotAsked) return "notAsked";
  return "denied";
}

// Asks the notification server for its capabilities and waits at most `limit` for the answer. It
// does not report "denied": no server, no answer in time and an answer without capabilities are
// all "unknown".
std::string notification_state(framework::plugins::Notifications* server, bool installed,
                               std::chrono::milliseconds limit) {
  if (!installed || server == nullptr) return "unknown";
  // Shared with the callback, which may run after the wait has timed out and this function has
  // returned; a slot on the stack would be gone by then.
  auto slot = std::make_shared<OneSlot>();
  server->capabilities([slot](framework::plugins::CapabilitiesAnswer answer) { slot->send(answer.caps.has_value()); });
  // Locked only after the request is sent: if the answer came at once on this same thread, `send`
  // would need the mutex and block for good.
  std::unique_lock lock(slot->mu);
  // The predicate also covers an answer that arrived before the wait began, whose notification
  // nobody heard, and spurious wake-ups.
  slot->cv.wait_for(lock, limit, [&] { return slot->value.has_value(); });
  return slot->value.value_or(false) ? "granted" : "unknown";
}

// Gathers the readings afresh on each call and keeps nothing. It can block while the notification
// server is asked, so callers should expect a short wait.
std::vector<PermissionRow> rows(framework::App& app) {
  Readings r;
  if (auto input = app.try_state<platform::AudioInput>()) r.microphone = microphone_state(*input);
  else r.microphone = "notAsked";
  if (auto speech = app.try_state<platform::SpeechService>()) r.speech = speech_state(*speech);
  else r.speech = "unknown";
  auto capture = app.try_state<platform::ScreenCapture>();
  r.screen_recording = capture && capture->preflight();
  // Reached only when `capture` is non-null, because the line above puts that test first.
  if (r.screen_recording) r.screen_needs = capture->needs();
  r.accessibility = selection::ax_trusted(app, false);
  auto calendar = app.try_state<platform::CalendarStore>();
  r.calendar = calendar ? calendar->authorization_status() : platform::kCalendarRestricted;
  // Stays null unless the program is installed, the plugin is present and its connection
  // succeeded; `notification_state` turns null into "unknown".
  framework::plugins::Notifications* server = nullptr;
  const bool installed = capture::permission::in_app_bundle();
  if (installed) {
    if (auto* plugin = app.plugin<framework::plugins::NotificationPlugin>()) {
      auto connected = plugin->notifications();
      if (connected) server = *connected;
    }
  }
  r.notifications = notification_state(server, installed);
  // A folder configuration that is missing or does not read counts as no folders, which shows as
  // "notAsked" with a count of 0.
  if (auto state = app.try_state<state::AppState>()) r.folders = local::connected_folders(state->data_dir).size();
  return build_rows(r);
}

json::Value to_json(const std::vector<PermissionRow>& rows) {
  json::Value out = json::Value::array();
  for (const auto& row : rows) {
    json::Value o = json::Value::object();
    o["key"] = row.key;
    o["label"] = row.label;
    o["state"] = row.state;
    o["usedFor"] = row.used_for;
    // The key is left out, not written as null, for rows without a count.
    if (row.count) o["count"] = *row.count;
    out.push_back(std::move(o));
  }
  return out;
}

std::string summary_text(const std::vector<PermissionRow>& rows) {
  std::string text;
  for (const auto& row : rows) {
    // A count takes the place of the state word: three folders read "3개" and none reads "0개", not
    // "아직".
    const std::string state = row.count ? std::to_string(*row.count) + "개" : std::string(state_word(row.state));
    text += row.label + " — " + state + "\n    " + row.used_for + "\n";
  }
  text += "\n\"아직\" 은 그 기능을 처음 쓸 때 시스템이 물어요. 폴더는 설정 › 이 컴퓨터에서 연결해요.";
  return text;
}

void summary_dialog(framework::App& app) {
  framework::MessageDialog dialog;
  dialog.title = "vantu 가 쓰는 권한";
  // The readings are taken before the dialog is shown, so its text does not follow changes made
  // while it is open.
  dialog.message = summary_text(rows(app));
  dialog.buttons = framework::MessageButtons::OkCancelCustom;
  dialog.ok_label = "개인정보 보호 설정 열기";
  dialog.cancel_label = "닫기";
  app.message_dialog(std::move(dialog), [&app](bool open) {
    if (!open) return;
    // The opener may take its time: never on the main thread.
    app.spawn_thread([&app] {
      auto opener = app.try_state<PaneOpener>();
      if (!opener) return;
      if (auto opened = open_pane(*opener, "privacy"); !opened)
        log::warn(kTarget, "privacy settings not opened: " + opened.error().text());
    });
  });
}

// "folders" is a row without a pane and gives nothing, while "privacy" is a pane without a row.
// The returned view points at static text, so it may outlive `key`.
std::optional<std::string_view> pane_address(std::string_view key) {
  for (const auto& [name, address] : kPanes)
    if (name == key) return address;
  return std::nullopt;
}

// The key is checked first, so an unknown one is reported as such even when no opener is set. The
// opener's own result is passed on unchanged.
Status open_pane(const PaneOpener& opener, std::string_view key) {
  const auto address = pane_address(key);
  if (!address) return Error("모르는 권한이에요: " + std::string(key));
  if (!opener.open) return Error("no settings opener");
  return opener.open(*address);
}

// This pane has no key in `kPanes`, so `open_pane` cannot reach it.
Status open_keyboard_settings(const PaneOpener& opener) {
  if (!opener.open) return Error("no settings opener");
  return opener.open(kKeyboardPane);
}

}  // namespace vantu::permissions

namespace vantu::bridge {

// Trimmed before the cut, so leading blanks do not use up the limit, which counts Unicode scalars
// and not bytes.
std::string reason_for_prompt(std::string_view reason) {
  return std::string(unicode::first_scalars(text::trim(reason), kReasonLimit));
}

// An error means the question was not put: the reason was blank, or confirmation is absent or
// unavailable here. False means it was put and the answer was something other than yes, so callers
// must check both layers.
Result<bool> local_authenticate(platform::OwnerAuth* auth, std::string_view reason) {
  const std::string_view text = text::trim(reason);
  if (text.empty()) return Error("확인하는 이유가 비었어요");
  if (auth == nullptr) return Error("암호 확인을 쓸 수 없어요");
  if (!auth->available()) return Error("이 컴퓨터에서는 암호로 확인할 수 없어요");
  // The prompt waits for the person, however long: no lock is held and this is never the main thread.
  return auth->evaluate(text) == platform::OwnerAnswer::Yes;
}

}  // namespace vantu::bridge
