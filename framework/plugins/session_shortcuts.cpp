// Global shortcuts on Wayland sessions, through the desktop's own service, and the choice of mechanism by session.
#include <X11/Xlib.h>
#undef Status  // Xlib's macro would shadow our result type
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <future>
#include <thread>

#include "base/log.hpp"
#include "base/qt_keys.hpp"
#include "framework/plugins/global_shortcuts.hpp"

namespace vantu::framework::plugins {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::shortcuts";
// The first schema holds the list of entry paths. The second is relocatable: one instance at each
// of those paths holds an entry's name, command and binding.
constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustomBinding = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kKdeService = "org.kde.kglobalaccel";
// Serves as the component's id, as its display name and as the filter on incoming signals, so the
// three must stay equal.
constexpr const char* kComponent = "vantu";
// kglobalaccel's setShortcut flags: the action is present, and the keys given win over the saved ones.
constexpr guint32 kSetPresent = 2, kNoAutoloading = 4;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The variable is a colon-separated list and whole elements are compared, case included. In
// "ubuntu:GNOME" the first round sees "ubuntu" and drops seven characters; the second matches
// "GNOME".
bool desktop_is(std::string_view name) {
  std::string_view list = std::getenv("XDG_CURRENT_DESKTOP") ? std::getenv("XDG_CURRENT_DESKTOP") : "";
  while (!list.empty()) {
    const auto colon = list.find(':');
    if (list.substr(0, colon) == name) return true;
    // Without a colon this is the last element: the whole rest goes and the loop ends.
    list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
  }
  return false;
}

// Asks the bus daemon rather than the service, so asking does not start it. No answer within two
// seconds counts as absent.
bool bus_has_name(GDBusConnection* bus, const char* name) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (r == nullptr) return false;
  gboolean has = FALSE;
  g_variant_get(r, "(b)", &has);
  g_variant_unref(r);
  return has == TRUE;
}

// Takes ownership of the error and frees it; null gives a general text.
std::string take_error(GError* e) {
  std::string text = e != nullptr ? e->message : "unknown error";
  if (e != nullptr) g_error_free(e);
  return text;
}

std::string own_program() {
  char buf[PATH_MAX];
  // readlink() writes no terminator, so the string is built from the returned length. On failure
  // the bare name is used, which has no slash and is left for the shell's search path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("vantu");
}

// What a keybinding starts: the small launcher beside the program, which hands the action over without loading
// the program's libraries (it starts the program itself when none runs); else the program.
std::string keybinding_program() {
  std::string program = own_program();
  const auto slash = program.rfind('/');
  if (slash == std::string::npos) return program;
  // The folder is kept with its slash: "/opt/app/vantu" leads to "/opt/app/vantu-launch", used
  // only when it can be executed.
  std::string launcher = program.substr(0, slash + 1) + "vantu-launch";
  return ::access(launcher.c_str(), X_OK) == 0 ? launcher : program;
}

}  // namespace

// Control and Alt with the Escape key give "<Control><Alt>Escape". An empty answer means the key
// has no keysym or no name, and callers must treat it as a refusal. The name belongs to Xlib and
// is not freed.
std::string gtk_accelerator(const Accelerator& chord) {
  const std::uint32_t sym = keysym_for(chord.code);
  const char* name = sym != 0 ? XKeysymToString(sym) : nullptr;
  if (name == nullptr) return {};
  std::string out;
  if (chord.modifiers & kModControl) out += "<Control>";
  if (chord.modifiers & kModAlt) out += "<Alt>";
  if (chord.modifiers & kModShift) out += "<Shift>";
  if (chord.modifiers & kModSuper) out += "<Super>";
  return out + name;
}

// ---- KDE ----

struct KGlobalAccelShortcuts::Impl {
  // One reference, released in the destructor after the signal thread has ended.
  GDBusConnection* bus = nullptr;
  MainDispatcher dispatch;
  Handler handler;
  X11GlobalShortcuts::UserTimeSink user_time;
  guint subscription = 0;
  // The signals arrive on a thread of their own, whatever main loop the application runs.
  GMainContext* context = nullptr;
  // Runs on `thread`. It may be released only after the thread is joined, because that thread uses
  // it until it returns.
  GMainLoop* loop = nullptr;
  std::thread thread;

  // Guards `actions`, which the signal thread reads while callers change it. It is not held during
  // bus calls, which may take up to five seconds each and would stall the signals.
  mutable std::mutex mu;
  // An id has one chord, but one chord may stand under several ids, so searches by chord go
  // through the whole map.
  std::map<std::string, Accelerator> actions;  // action id → chord

  // One blocking call to the service, which is not started when absent. Floating `args` are
  // consumed; the caller must unref the returned variant. Null means failure, and `error` is
  // written only then, so it must start empty to be tested afterwards. A null `reply` type accepts
  // any answer.
  GVariant* call(const char* method, GVariant* args, const GVariantType* reply, std::string* error) {
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus, kKdeService, "/kglobalaccel", "org.kde.KGlobalAccel", method, args,
                                              reply, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &e);
    if (r == nullptr && error != nullptr) *error = take_error(e);
    else if (e != nullptr) g_error_free(e);
    return r;
  }

  static GVariant* action_id(const std::string& id, const std::string& name) {
    // The order is component, action, then the display name of each. The strings are copied into
    // the variant, so the array may go when this returns.
    const gchar* parts[] = {kComponent, id.c_str(), kComponent, name.c_str(), nullptr};
    return g_variant_new_strv(parts, -1);
  }

  // Sets the action's keys; answers the keys the service granted.
  std::vector<std::int32_t> set_keys(const std::string& id, const std::string& name,
                                     const std::vector<std::int32_t>& keys, guint32 flags, std::string* error) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("ai"));
    for (auto k : keys) g_variant_builder_add(&b, "i", k);
    // Building the argument tuple consumes both the action id and the builder, so neither is
    // released here.
    GVariant* r =
        call("setShortcut", g_variant_new("(@asaiu)", action_id(id, name), &b, flags), G_VARIANT_TYPE("(ai)"), error);
    // Empty both when the call failed and when the service granted nothing; `error` tells the two
    // apart.
    std::vector<std::int32_t> granted;
    if (r == nullptr) return granted;
    GVariantIter* it = nullptr;
    gint32 k = 0;
    g_variant_get(r, "(ai)", &it);
    while (g_variant_iter_next(it, "i", &k)) granted.push_back(k);
    g_variant_iter_free(it);
    g_variant_unref(r);
    return granted;
  }

  // Who holds a key now, as "Component: Action".
  std::string holder(std::int32_t key) {
    // Used for the wording of a refusal, so its own failure gives an empty text instead of an
    // error.
    GVariant* r = call("getGlobalShortcutsByKey", g_variant_new("(i)", key), nullptr, nullptr);
    if (r == nullptr) return {};
    std::string out;
    GVariant* list = g_variant_get_child_value(r, 0);
    // Stops at the first holder that is not our own component.
    for (gsize i = 0; i < g_variant_n_children(list) && out.empty(); ++i) {
      GVariant* info = g_variant_get_child_value(list, i);
      // The reply type was not checked by the call, so an entry too short for the indexes below is
      // passed over.
      if (g_variant_n_children(info) >= 4) {
        GVariant* action = g_variant_get_child_value(info, 1);
        GVariant* component = g_variant_get_child_value(info, 2);
        GVariant* component_name = g_variant_get_child_value(info, 3);
        if (std::string_view(g_variant_get_string(component, nullptr)) != kComponent)
          out =
              std::string(g_variant_get_string(component_name, nullptr)) + ": " + g_variant_get_string(action, nullptr);
        g_variant_unref(component_name);
        g_variant_unref(component);
        g_variant_unref(action);
      }
      g_variant_unref(info);
    }
    g_variant_unref(list);
    g_variant_unref(r);
    return out;
  }

  // Takes the keys away before removing the action. Failures are ignored because this is clean-up.
  // The id also stands in for the display name, which the record does not keep.
  void forget(const std::string& id) {
    (void)set_keys(id, id, {}, kNoAutoloading, nullptr);
    const gchar* parts[] = {kComponent, id.c_str(), kComponent, id.c_str(), nullptr};
    if (GVariant* r = call("unRegister", g_variant_new("(@as)", g_variant_new_strv(parts, -1)), nullptr, nullptr))
      g_variant_unref(r);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                        GVariant* params, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The subscription names no member, so signals of other shapes arrive too. The type is checked
    // first because unpacking a variant with the wrong format is a programming error in GLib.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssx)"))) return;
    const gchar* component = nullptr;
    const gchar* action = nullptr;
    gint64 time = 0;
    // "&s" borrows the strings from `params`; they are valid only during this call.
    g_variant_get(params, "(&s&sx)", &component, &action, &time);
    if (std::string_view(component) != kComponent) return;
    std::optional<Accelerator> chord;
    {
      std::lock_guard lock(self->mu);
      // The chord is copied out under the lock. An action that was unregistered while its signal
      // was on the way is not found, and the signal is dropped.
      if (auto it = self->actions.find(action); it != self->actions.end()) chord = it->second;
    }
    if (!chord) return;
    const KeyState state =
        std::string_view(member) == "globalShortcutReleased" ? KeyState::Released : KeyState::Pressed;
    // The press's time (the display's clock, as X11 key grabs give it): what the chord raises takes the keyboard
    // with it. 0 when the service has none to give.
    const auto press_time = state == KeyState::Pressed && time > 0 && time <= G_MAXUINT32
                                ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(time))
                                : std::nullopt;
    if (state == KeyState::Pressed) log::debug(kTarget, "kglobalaccel press", {{"action", action}, {"time", time}});
    // The closure carries copies and does not touch Impl, which may be gone when the main thread
    // gets to it. The sink runs before the handler so that the time is noted before the handler
    // raises anything. A time outside 1 to 4294967295 does not fit the display's clock and is
    // passed as 0.
    self->dispatch([h = self->handler, sink = self->user_time, c = *chord, state, press_time] {
      if (sink && state == KeyState::Pressed) sink(press_time.value_or(0));
      h(c, state);
    });
  }
};

Result<std::unique_ptr<KGlobalAccelShortcuts>> KGlobalAccelShortcuts::open(MainDispatcher dispatch, Handler handler,
                                                                           X11GlobalShortcuts::UserTimeSink user_time) {
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (bus == nullptr) return Error("세션 버스에 연결하지 못했어요: " + take_error(e));
  // Checked up front because later calls do not start the service: without it every registration
  // would fail one by one.
  if (!bus_has_name(bus, kKdeService)) {
    g_object_unref(bus);
    return Error("KDE 전역 단축키 서비스(kglobalaccel)가 실행 중이 아니에요");
  }
  auto impl = std::make_unique<Impl>();
  impl->bus = bus;
  impl->dispatch = std::move(dispatch);
  impl->handler = std::move(handler);
  impl->user_time = std::move(user_time);
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  // The thread uses this raw pointer. Moving the unique_ptr into the result does not move the
  // Impl, and the destructor joins the thread before the Impl is freed.
  Impl* raw = impl.get();
  std::promise<void> subscribed;
  auto ready = subscribed.get_future();
  impl->thread = std::thread([raw, &subscribed] {
    // GLib delivers signals to the context that is the thread's default at the time of
    // subscribing, so the push must come first.
    g_main_context_push_thread_default(raw->context);
    raw->subscription =
        g_dbus_connection_signal_subscribe(raw->bus, kKdeService, "org.kde.kglobalaccel.Component", nullptr, nullptr,
                                           kComponent, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, raw, nullptr);
    // Releases open(), which waits so that the subscription stands before a caller can register a
    // chord and have it pressed.
    subscribed.set_value();
    g_main_loop_run(raw->loop);
    // Reached when the destructor quits the loop; done here, on the subscribing thread and before
    // the context is popped.
    g_dbus_connection_signal_unsubscribe(raw->bus, raw->subscription);
    g_main_context_pop_thread_default(raw->context);
  });
  ready.wait();
  log::debug(kTarget, "global shortcuts through kglobalaccel");
  return std::unique_ptr<KGlobalAccelShortcuts>(new KGlobalAccelShortcuts(std::move(impl)));
}

KGlobalAccelShortcuts::KGlobalAccelShortcuts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KGlobalAccelShortcuts::~KGlobalAccelShortcuts() {
  // The order matters: the actions are withdrawn while the bus is still held, then the loop is
  // stopped and its thread joined, and only then are the loop, context and bus released.
  unregister_all();
  g_main_loop_quit(impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
  g_object_unref(impl_->bus);
}

Status KGlobalAccelShortcuts::register_shortcut(const Accelerator& chord) {
  return register_named(chord, {chord_id(chord), chord.text()});
}

// Announces the action, asks for its key and compares what was granted with what was asked. The
// chord is recorded only at the end, so a refused one leaves no entry from this call.
Status KGlobalAccelShortcuts::register_named(const Accelerator& chord, const ShortcutName& name) {
  const auto key = qt_keys::code(chord.modifiers, chord.code);
  if (!key) return Error("KDE 전역 단축키에 " + chord.code + " 키를 쓸 수 없어요");
  {
    std::lock_guard lock(impl_->mu);
    // The same chord under the same id succeeds without a bus call. The same id with another chord
    // goes on and takes the new key in place of the old.
    for (const auto& [id, c] : impl_->actions)
      if (c == chord && id == name.id) return {};
  }
  std::string error;
  GVariant* done =
      impl_->call("doRegister", g_variant_new("(@as)", Impl::action_id(name.id, name.name)), nullptr, &error);
  if (done == nullptr) return Error("KDE 전역 단축키 서비스가 등록을 거절했어요: " + error);
  g_variant_unref(done);
  // The flags make 6: the action is present, and this key wins over one the service saved earlier
  // under the same id.
  const auto granted = impl_->set_keys(name.id, name.name, {*key}, kSetPresent | kNoAutoloading, &error);
  if (!error.empty()) {
    // Takes back the action announced above, so that a refusal leaves nothing behind in the
    // service.
    impl_->forget(name.id);
    return Error("KDE 전역 단축키 서비스가 등록을 거절했어요: " + error);
  }
  // A call that succeeds may still not grant the key: an empty list or a different first key means
  // that somebody else has it.
  if (granted.empty() || granted.front() != *key) {
    // Looked up only to name the holder in the message; an empty answer gives the general wording.
    const std::string holder = impl_->holder(*key);
    impl_->forget(name.id);
    return Error(holder.empty() ? "KDE에서 이미 다른 단축키로 쓰이고 있어요"
                                : "이 데스크톱의 “" + holder + "”에 이미 쓰이고 있어요");
  }
  std::lock_guard lock(impl_->mu);
  impl_->actions[name.id] = chord;
  return {};
}

// Removes every id that stands for the chord, and succeeds when there is none. The ids are
// collected under the lock and the service is told after it is released.
Status KGlobalAccelShortcuts::unregister_shortcut(const Accelerator& chord) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(impl_->mu);
    for (auto it = impl_->actions.begin(); it != impl_->actions.end();) {
      if (it->second == chord) {
        ids.push_back(it->first);
        it = impl_->actions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& id : ids) impl_->forget(id);
  return {};
}

void KGlobalAccelShortcuts::unregister_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(impl_->mu);
    for (const auto& [id, c] : impl_->actions) ids.push_back(id);
    // Cleared before the service is told, so presses that arrive during those calls find no chord
    // and are dropped.
    impl_->actions.clear();
  }
  for (const auto& id : ids) impl_->forget(id);
}

bool KGlobalAccelShortcuts::is_registered(const Accelerator& chord) const {
  // Answers from our own record, without asking the service.
  std::lock_guard lock(impl_->mu);
  for (const auto& [id, c] : impl_->actions)
    if (c == chord) return true;
  return false;
}

// ---- GNOME ----

struct GnomeCustomKeybindings::Impl {
  // Impl has no destructor, so whoever loads one must release `media`, `custom` and `source`: the
  // owning class does so in its destructor, remove_all_entries() by hand.
  GSettingsSchemaSource* source = nullptr;
  GSettingsSchema* custom = nullptr;
  GSettings* media = nullptr;
  std::string program;
  mutable std::mutex mu;
  std::map<std::string, Accelerator> entries;  // id → chord

  // GSettings requires a path to end with a slash.
  static std::string path_of(const std::string& id) { return std::string(kKeybindingPath) + id + "/"; }

  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    gchar** paths = g_settings_get_strv(media, "custom-keybindings");
    for (gchar** p = paths; *p != nullptr; ++p) out.emplace_back(*p);
    g_strfreev(paths);
    return out;
  }

  // Replaces the whole list, so callers must start from listed() to keep the entries that belong
  // to the user or to others.
  void set_listed(const std::vector<std::string>& paths) {
    std::vector<const gchar*> v;
    // Borrows the characters of `paths`, which outlives the call below; the closing null marks the
    // end of the array.
    for (const auto& p : paths) v.push_back(p.c_str());
    v.push_back(nullptr);
    g_settings_set_strv(media, "custom-keybindings", v.data());
  }

  // Fills the three values before the path is listed, so that the desktop does not meet a listed
  // entry that is still empty.
  void write_entry(const std::string& id, const std::string& name, const std::string& binding) {
    const std::string path = path_of(id);
    GSettings* entry = g_settings_new_full(custom, nullptr, path.c_str());
    g_settings_set_string(entry, "name", ("vantu: " + name).c_str());
    g_settings_set_string(entry, "command", keybinding_command(program, id).c_str());
    g_settings_set_string(entry, "binding", binding.c_str());
    g_object_unref(entry);
    auto paths = listed();
    // Listed only when absent: writing an id again changes its values in place and adds no second
    // path.
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.push_back(path);
      set_listed(paths);
    }
    // GSettings writes are handed over asynchronously; this waits until they have been, in case
    // the process ends soon after.
    g_settings_sync();
  }

  void remove_entry(const std::string& path) {
    // The reverse of writing: the path leaves the list first, then its values are reset.
    auto paths = listed();
    std::erase(paths, path);
    set_listed(paths);
    GSettings* entry = g_settings_new_full(custom, nullptr, path.c_str());
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
    g_object_unref(entry);
    g_settings_sync();
  }

  // Every entry of ours in the list, whichever run or session wrote it; answers how many went.
  std::size_t remove_ours() {
    std::size_t removed = 0;
    // Walks a copy of the list, which remove_entry() may therefore rewrite on each round. Paths
    // without our prefix are left alone.
    for (const auto& path : listed())
      if (std::string_view(path).starts_with(kKeybindingPath)) {
        remove_entry(path);
        ++removed;
      }
    return removed;
  }

  // Finds the media-keys schemas; false when gnome-settings-daemon's are not installed.
  bool load(const Options& options);
};

bool GnomeCustomKeybindings::Impl::load(const Options& options) {
  if (options.schema_dir.empty()) {
    source = g_settings_schema_source_get_default();
    // The default source is only borrowed, whereas one made from a directory is owned. The extra
    // reference lets the same release serve both.
    if (source != nullptr) g_settings_schema_source_ref(source);
  } else {
    // The default source is the parent, so a schema missing from the directory is still looked for
    // among the installed ones.
    source = g_settings_schema_source_new_from_directory(options.schema_dir.c_str(),
                                                         g_settings_schema_source_get_default(), FALSE, nullptr);
  }
  GSettingsSchema* media_schema =
      source != nullptr ? g_settings_schema_source_lookup(source, kMediaKeys, TRUE) : nullptr;
  custom = source != nullptr ? g_settings_schema_source_lookup(source, kCustomBinding, TRUE) : nullptr;
  // Both schemas or neither. Checked before any settings object is made, because GSettings cannot
  // be created without its schema. On false everything is released and `media` is still null, so
  // the caller has nothing to free.
  if (media_schema == nullptr || custom == nullptr) {
    if (media_schema != nullptr) g_settings_schema_unref(media_schema);
    if (custom != nullptr) g_settings_schema_unref(custom);
    if (source != nullptr) g_settings_schema_source_unref(source);
    source = nullptr;
    custom = nullptr;
    return false;
  }
  media = g_settings_new_full(media_schema, nullptr, nullptr);
  // The settings object holds its own reference to the schema.
  g_settings_schema_unref(media_schema);
  return true;
}

Result<std::unique_ptr<GnomeCustomKeybindings>> GnomeCustomKeybindings::open(Options options) {
  auto impl = std::make_unique<Impl>();
  if (!impl->load(options)) return Error("GNOME 사용자 지정 단축키 설정(gnome-settings-daemon)이 설치되어 있지 않아요");
  // The program goes into every entry's command, so an entry keeps starting this path until it is
  // written again.
  impl->program = options.program.empty() ? keybinding_program() : options.program;
  // Entries a previous run left are taken back, whatever program they start: registration writes the current
  // ones again, with this program's command.
  impl->remove_ours();
  log::debug(kTarget, "global shortcuts through GNOME custom keybindings");
  return std::unique_ptr<GnomeCustomKeybindings>(new GnomeCustomKeybindings(std::move(impl)));
}

// Needs no open instance, so sessions that use another mechanism can clear the entries as well.
// Answers 0 when the schemas are not installed.
std::size_t GnomeCustomKeybindings::remove_all_entries(const Options& options) {
  Impl impl;
  if (!impl.load(options)) return 0;
  const std::size_t removed = impl.remove_ours();
  g_settings_sync();
  g_object_unref(impl.media);
  g_settings_schema_unref(impl.custom);
  g_settings_schema_source_unref(impl.source);
  return removed;
}

GnomeCustomKeybindings::GnomeCustomKeybindings(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GnomeCustomKeybindings::~GnomeCustomKeybindings() {
  // Lets pending writes finish before the objects go. The entries themselves stay in the settings.
  g_settings_sync();
  g_object_unref(impl_->media);
  g_settings_schema_unref(impl_->custom);
  g_settings_schema_source_unref(impl_->source);
}

Status GnomeCustomKeybindings::register_shortcut(const Accelerator& chord) {
  return register_named(chord, {chord_id(chord), chord.text()});
}

Status GnomeCustomKeybindings::register_named(const Accelerator& chord, const ShortcutName& name) {
  // The id becomes a path element and a command word: letters, digits and "-" only.
  if (name.id.empty() || !std::all_of(name.id.begin(), name.id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      }))
    return Error("GNOME 사용자 지정 단축키에 쓸 수 없는 이름이에요: " + name.id);
  // Worked out before the lock and before anything is written, so a key without a name leaves the
  // settings as they were.
  const std::string binding = gtk_accelerator(chord);
  if (binding.empty()) return Error("이 키보드에 " + chord.code + " 키가 없어요");
  // Held over the settings too: write_entry() reads the list, adds to it and writes it back, and
  // two registrations at once could lose one of the paths.
  std::lock_guard lock(impl_->mu);
  impl_->write_entry(name.id, name.name, binding);
  impl_->entries[name.id] = chord;
  return {};
}

Status GnomeCustomKeybindings::unregister_shortcut(const Accelerator& chord) {
  std::lock_guard lock(impl_->mu);
  for (auto it = impl_->entries.begin(); it != impl_->entries.end();) {
    if (it->second == chord) {
      // The path is built from the id before the erase below destroys it.
      impl_->remove_entry(Impl::path_of(it->first));
      it = impl_->entries.erase(it);
    } else {
      ++it;
    }
  }
  return {};
}

void GnomeCustomKeybindings::unregister_all() {
  // Entries outlive the program on purpose: their chord starts it with the action. Only the record is cleared.
  std::lock_guard lock(impl_->mu);
  // After this is_registered() answers false even though the desktop still starts the command on
  // the chord.
  impl_->entries.clear();
}

bool GnomeCustomKeybindings::is_registered(const Accelerator& chord) const {
  std::lock_guard lock(impl_->mu);
  for (const auto& [id, c] : impl_->entries)
    if (c == chord) return true;
  return false;
}

std::string keybinding_command(const std::string& program, std::string_view id) {
  // Quoted for the shell, so a path with spaces stays one word: '/opt/my app/vantu-launch'
  // --shortcut palette. The id needs no quotes because register_named() lets through only
  // lower-case letters, digits and "-".
  gchar* quoted = g_shell_quote(program.c_str());
  std::string command = std::string(quoted) + " --shortcut " + std::string(id);
  g_free(quoted);
  return command;
}

// ---- by session ----

Result<std::unique_ptr<GlobalShortcuts>> open_session_shortcuts(MainDispatcher dispatch,
                                                                GlobalShortcuts::Handler handler,
                                                                X11GlobalShortcuts::UserTimeSink user_time) {
  const std::string session = env("XDG_SESSION_TYPE");
  // The session type decides when it is set; WAYLAND_DISPLAY counts only when it is not. A type of
  // "x11" therefore means X11 even if a Wayland display is named.
  const bool wayland = session == "wayland" || (session.empty() && !env("WAYLAND_DISPLAY").empty());
  if (!wayland || !desktop_is("GNOME")) {
    // GNOME's keybindings are ours only where they are the mechanism. Elsewhere (GNOME on Xorg runs them too) an
    // entry a GNOME Wayland session wrote would still fire on its old chord beside this session's own.
    if (const std::size_t removed = GnomeCustomKeybindings::remove_all_entries(); removed > 0)
      log::info(kTarget, "GNOME custom keybindings of another session removed", {{"entries", removed}});
  }
  // Outside Wayland the desktop's name does not matter: keys are grabbed from the X server
  // directly.
  if (!wayland) {
    auto x = X11GlobalShortcuts::open(std::move(dispatch), std::move(handler), nullptr, std::move(user_time));
    if (!x) return x.error();
    return std::unique_ptr<GlobalShortcuts>(std::move(*x));
  }
  if (desktop_is("KDE")) {
    auto kde = KGlobalAccelShortcuts::open(std::move(dispatch), std::move(handler), std::move(user_time));
    if (!kde) return kde.error();
    return std::unique_ptr<GlobalShortcuts>(std::move(*kde));
  }
  if (desktop_is("GNOME")) {
    // The dispatcher, handler and time sink are not used here. GNOME starts the entry's command,
    // and the press comes back as a launch with "--shortcut" and the id, which
    // GlobalShortcutPlugin::activate() turns into a call of the handler.
    auto gnome = GnomeCustomKeybindings::open();
    if (!gnome) return gnome.error();
    return std::unique_ptr<GlobalShortcuts>(std::move(*gnome));
  }
  // GlobalShortcutPlugin keeps this text and gives it as the answer to each registration.
  return Error("이 Wayland 데스크톱에는 전역 단축키를 맡길 곳이 없어요");
}

}  // namespace vantu::framework::plugins
