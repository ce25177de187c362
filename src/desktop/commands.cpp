// The desktop area's commands: gadget, tray, notifications, shortcuts and the preferences.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/log.hpp"
#include "framework/plugins/plugins.hpp"
#include "platform/system_hotkeys.hpp"
#include "src/app/desktop_entries.hpp"
#include "src/app/state.hpp"
#include "src/capture/done_sound.hpp"
#include "src/capture/work_island.hpp"
#include "src/console/console.hpp"
#include "src/console/preferences_view.hpp"
#include "src/desktop/desktop.hpp"
#include "src/desktop/gadget_status.hpp"
#include "src/desktop/metrics.hpp"
#include "src/desktop/module.hpp"
#include "src/desktop/notify.hpp"
#include "src/desktop/shortcuts.hpp"
#include "src/desktop/tray.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/spotlight.hpp"

namespace vantu::commands {

// These specialisations tell Call::arg how to read each structured argument from JSON. They must
// stand before the handlers below, since a specialisation has to be declared before its first use.
// Each returns a Result, so a malformed argument ends the command with an error before the handler
// acts.
template <>
struct ArgValue<gadget::SampleRequest> {
  static Result<gadget::SampleRequest> read(const Json& v) { return gadget::kSampleRequestJson(v); }
};

template <>
struct ArgValue<gadget::GadgetPatch> {
  static Result<gadget::GadgetPatch> read(const Json& v) { return gadget::kGadgetPatchJson(v); }
};

template <>
struct ArgValue<notify::HostNotification> {
  static Result<notify::HostNotification> read(const Json& v) { return notify::host_notification_from_json(v); }
};

template <>
struct ArgValue<tray::TrayFeed> {
  static Result<tray::TrayFeed> read(const Json& v) { return tray::feed_from_json(v); }
};

// Fields are optional: host_preferences_set acts on those the call gave.
template <>
struct ArgValue<state::Preferences> {
  static Result<state::Preferences> read(const Json& v) { return state::preferences_from_json(v); }
};

}  // namespace vantu::commands

namespace vantu::desktop {
namespace {

using commands::answer;
using commands::Call;
using commands::CommandEntry;
using commands::Json;
using commands::Kind;

// The language the pages speak: Korean where the native texts are Korean, else the user's locale.
std::string page_language() {
  if (console::prefers_korean()) return "ko";
  // The usual POSIX precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. A variable set
  // to the empty string counts as unset, and the value is passed on raw, for example
  // "de_DE.UTF-8".
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(var); value != nullptr && *value != '\0') return value;
  return "en";
}

// One reading of this computer on the gadget's record, for the request or else for the gadget settings.
Result<Json> sample(Call& call, const std::optional<gadget::SampleRequest>& request) {
  // The three records are looked up before anything is measured; a missing one becomes the
  // command's error.
  auto gadget = call.state<gadget::Gadget>("state");
  if (!gadget) return gadget.error();
  auto app_state = call.state<state::AppState>("state");
  if (!app_state) return app_state.error();
  auto system = call.state<platform::SystemMetrics>("state");
  if (!system) return system.error();
  // The desktop entries as last scanned, shared with the palette's application index.
  const auto entries = desktop_entries::shared();
  // The callbacks hold `entries` by reference, so `sources` must not outlive this function. All
  // three read the same snapshot, which keeps paths and names in one sample consistent even if a
  // new scan replaces the shared list meanwhile.
  const gadget::metrics::Sources sources{
      **system, call.app()->clock(),
      [&entries](std::string_view id) -> std::optional<std::string> {
        if (auto path = desktop_entries::find(*entries, id)) return path->string();
        return std::nullopt;
      },
      [&entries](std::string_view executable, std::string_view name) -> std::optional<std::string> {
        // A running process carries no entry id, so it is matched by its executable and name
        // instead.
        if (const auto* entry = desktop_entries::for_process(*entries, executable, name)) return entry->path.string();
        return std::nullopt;
      },
      [&entries](std::string_view id) -> std::optional<std::string> {
        // An exact match on the id; an unknown id gives no name.
        const auto entry = std::find_if(entries->begin(), entries->end(),
                                        [id](const desktop_entries::Entry& e) { return e.id == id; });
        if (entry == entries->end()) return std::nullopt;
        return desktop_entries::display_name(*entry, page_language());
      }};
  return gadget::to_json(
      gadget::metrics::collect_sample(**gadget, sources, state::settings_snapshot(**app_state).gadget, request));
}

// The gadget page: the modules its settings switch on.
// The desktop's settings panel behind one of the gadget's four panes.
Result<Json> host_gadget_open_settings(Call& call) {
  // Only the record's presence matters here; the value is not used. The same check opens the other
  // handlers that go on to work through the application.
  if (auto state = call.state<state::AppState>("state"); !state) return state.error();
  auto pane = call.arg<std::string>("pane");
  if (!pane) return pane.error();
  if (auto opened = palette::gadget_open_settings(*pane); !opened) return opened.error();
  return Json(nullptr);
}

// An empty request makes the gadget settings choose the modules.
Result<Json> gadget_sample(Call& call) { return sample(call, std::nullopt); }

// The console: the modules it asks for; without a request, as the gadget page.
Result<Json> host_gadget_sample(Call& call) {
  // Two layers: the outer result fails when a request was given but cannot be read, while the
  // inner optional is empty when none was given. Only the second case falls back to the settings.
  auto request = call.optional_arg<gadget::SampleRequest>("request");
  if (!request) return request.error();
  return sample(call, *request);
}

Result<Json> gadget_hide(Call& call) {
  if (auto g = call.state<gadget::Gadget>("state"); !g) return g.error();
  gadget::hide_window(*call.app());
  return Json(nullptr);
}

Result<Json> gadget_layout(Call& call) {
  if (auto g = call.state<gadget::Gadget>("state"); !g) return g.error();
  auto height = call.arg<double>("height");
  if (!height) return height.error();
  gadget::layout(*call.app(), *height);
  return Json(nullptr);
}

Result<Json> gadget_open(Call& call) {
  if (auto g = call.state<gadget::Gadget>("state"); !g) return g.error();
  auto target = call.arg<std::string>("target");
  if (!target) return target.error();
  if (auto st = gadget::open_target(*call.app(), *target); !st) return st.error();
  return Json(nullptr);
}

Result<Json> host_gadget_get(Call& call) {
  if (auto g = call.state<gadget::Gadget>("state"); !g) return g.error();
  return gadget::to_json(gadget::status(*call.app()));
}

Result<Json> host_gadget_set(Call& call) {
  if (auto g = call.state<gadget::Gadget>("state"); !g) return g.error();
  auto patch = call.arg<gadget::GadgetPatch>("config");
  if (!patch) return patch.error();
  // The patch goes through shortcuts rather than straight to the gadget, and the answer is the
  // status that call returns, so the page sees the outcome and not its own request echoed.
  auto status = shortcuts::apply_gadget_settings(*call.app(), *patch);
  if (!status) return status.error();
  return gadget::to_json(*status);
}

Result<Json> host_notify(Call& call) {
  if (auto notifier = call.state<notify::Notifier>("state"); !notifier) return notifier.error();
  auto notification = call.arg<notify::HostNotification>("notification");
  if (!notification) return notification.error();
  // A notification that was not shown is no error: the command succeeds and reports it in "shown",
  // so the page must read that field.
  const notify::NotifyOutcome outcome = notify::send_notification(*call.app(), std::move(*notification));
  Json out = Json::object();
  out["shown"] = outcome.shown;
  out["actions"] = outcome.actions;
  return out;
}

Result<Json> host_notify_withdraw(Call& call) {
  if (auto notifier = call.state<notify::Notifier>("state"); !notifier) return notifier.error();
  auto ids = call.arg<std::vector<std::string>>("ids");
  if (!ids) return ids.error();
  notify::withdraw(*call.app(), *ids);
  return Json(nullptr);
}

// ---- the tray feed ----

Result<Json> host_tray_update(Call& call) {
  if (auto tray = call.state<tray::Tray>("state"); !tray) return tray.error();
  auto feed = call.arg<tray::TrayFeed>("feed");
  if (!feed) return feed.error();
  // The feed is moved into the tray; `feed` must not be read after this call.
  if (auto st = tray::apply_feed(*call.app(), std::move(*feed)); !st) return st.error();
  return Json(nullptr);
}

// ---- shortcuts and preferences ----

Result<Json> host_shortcut_check(Call& call) {
  auto key = call.arg<std::string>("key");
  if (!key) return key.error();
  auto shortcut = call.arg<std::string>("shortcut");
  if (!shortcut) return shortcut.error();
  auto app_state = call.state<state::AppState>("state");
  if (!app_state) return app_state.error();
  // A missing hotkey service is not an error, unlike missing settings: the check then runs with a
  // null pointer in its place.
  auto hotkeys = call.app()->try_state<platform::SystemHotkeys>();
  // Works on a snapshot of the settings, so trying out a chord in the page saves nothing.
  auto checked = shortcuts::check_shortcut(state::settings_snapshot(**app_state), *key, *shortcut, hotkeys.get());
  if (!checked) return checked.error();
  return shortcuts::to_json(*checked);
}

Result<Json> host_preferences_get(Call& call) {
  if (auto app_state = call.state<state::AppState>("state"); !app_state) return app_state.error();
  return state::to_json(shortcuts::with_shortcut_report(*call.app(), bridge::preferences_view(*call.app())));
}

// The text of the shortcut key given for an action, if any.
const std::optional<std::string>& given_shortcut(const state::Preferences& p, shortcuts::ShortcutAction action) {
  using A = shortcuts::ShortcutAction;
  // Returns a reference into `p`, valid only as long as the preferences are. There is no default
  // case, so a compiler that warns about unhandled enumerators points out a new action; Mini
  // leaves the switch for the final return, which gives every path a value.
  switch (action) {
    case A::Launcher: return p.launcher_shortcut;
    case A::Capture: return p.capture_shortcut;
    case A::Selection: return p.selection_shortcut;
    case A::Voice: return p.voice_shortcut;
    case A::Palette: return p.palette_shortcut;
    case A::Clipboard: return p.clipboard_shortcut;
    case A::Mini: break;
  }
  return p.mini_shortcut;
}

// Launch at login first; then every setting of the call saved together with its chords bound, or, on any failure,
// nothing saved and every chord bound as before; then the work the new values start.
Result<Json> host_preferences_set(Call& call) {
  auto given = call.arg<state::Preferences>("preferences");
  if (!given) return given.error();
  auto app_state = call.state<state::AppState>("state");
  if (!app_state) return app_state.error();
  framework::App& app = *call.app();
  const state::Preferences& p = *given;

  // An absent field leaves launch at login alone. A failure here returns before any chord is bound
  // or setting saved, so nothing needs undoing yet.
  if (p.launch_at_login) {
    auto* autostart = app.plugin<framework::plugins::AutostartPlugin>();
    // A missing plugin is turned into an error like a failed switch, so both end in the one
    // message below.
    Status switched = autostart == nullptr ? Status(Error("no launch-at-login facility"))
                      : *p.launch_at_login ? autostart->launch_at_login().enable()
                                           : autostart->launch_at_login().disable();
    if (!switched) return Error("로그인 시 자동 실행을 바꾸지 못했어요: " + switched.error().text());
  }

  // Declared outside the update because it is needed after it: it gathers what each set_shortcut
  // changed, for the failure branch to reverse.
  shortcuts::UndoLog undo;
  std::optional<std::string> old_sound;
  auto saved = state::try_update_settings(**app_state, [&](state::Settings& s) -> Status {
    // Actions without a given text keep their chord. The first chord that fails ends the update
    // with its error, leaving the log with the changes made up to then.
    for (shortcuts::ShortcutAction action : shortcuts::kActions)
      if (const auto& text = given_shortcut(p, action))
        if (auto st = shortcuts::set_shortcut(app, s, action, *text, &undo); !st) return st;
    // Taken before apply_preferences can overwrite it; the comparison after the save needs the
    // earlier value.
    old_sound = s.done_sound;
    state::apply_preferences(s, p);
    // After apply_preferences, so that the name resolved by sound_name is what gets saved, not the
    // raw text of the call.
    if (p.done_sound) s.done_sound = done_sound::sound_name(*p.done_sound);
    return {};
  });
  // Reached both when a chord fails and when saving does. Live chord bindings are not part of the
  // settings record, so refusing the update does not restore them; the log does.
  if (!saved) {
    undo.undo(app);
    return saved.error();
  }

  if (p.work_island) work_island::schedule_render(app);
  // On a pool thread, because request_access may wait two minutes for the user's answer; this
  // command replies without it. If the question was answered before, the task ends at once.
  if (p.meeting_briefing.value_or(false)) app.spawn_blocking([&app] { calendar::request_access(app); });
  // Plays the new sound as a preview, but only on a real change: sending the name already saved
  // stays silent, and so does clearing the sound.
  if (saved->done_sound && saved->done_sound != old_sound) done_sound::play(app, *saved->done_sound);
  // The outer test asks whether the field was given, the inner one for its value. Leaving it out
  // keeps the index as it is; false clears it.
  if (p.spotlight_index) {
    if (*p.spotlight_index)
      // Waits on the network: the blocking pool, never the async one.
      app.spawn_blocking([&app] { bridge::refresh_palette_task(app); });
    else spotlight::clear_index(app);
  }
  // Built anew from the application's state, not from the call, so the page gets what now holds,
  // including the shortcut report.
  return state::to_json(shortcuts::with_shortcut_report(app, bridge::preferences_view(app)));
}

// The names are what the pages call, so renaming one breaks its callers. `answer` wraps each
// handler into the common function type the table needs. A new handler is reachable only once it
// has an entry here; the array's length follows from the list.
constexpr std::array kCommands = {
    CommandEntry{"gadget_hide", Kind::Sync, &answer<&gadget_hide>},
    CommandEntry{"gadget_layout", Kind::Sync, &answer<&gadget_layout>},
    CommandEntry{"gadget_open", Kind::Sync, &answer<&gadget_open>},
    CommandEntry{"gadget_sample", Kind::Sync, &answer<&gadget_sample>},
    CommandEntry{"host_gadget_get", Kind::Sync, &answer<&host_gadget_get>},
    CommandEntry{"host_gadget_open_settings", Kind::Sync, &answer<&host_gadget_open_settings>},
    CommandEntry{"host_gadget_sample", Kind::Sync, &answer<&host_gadget_sample>},
    CommandEntry{"host_gadget_set", Kind::Sync, &answer<&host_gadget_set>},
    CommandEntry{"host_notify", Kind::Sync, &answer<&host_notify>},
    CommandEntry{"host_notify_withdraw", Kind::Sync, &answer<&host_notify_withdraw>},
    CommandEntry{"host_preferences_get", Kind::Sync, &answer<&host_preferences_get>},
    CommandEntry{"host_preferences_set", Kind::Sync, &answer<&host_preferences_set>},
    CommandEntry{"host_shortcut_check", Kind::Sync, &answer<&host_shortcut_check>},
    CommandEntry{"host_tray_update", Kind::Sync, &answer<&host_tray_update>},
};

}  // namespace

// The span points at a table with static storage, so callers may keep it for the life of the
// program.
std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::desktop
