// The running desktop's own chords: GNOME's keybindings in GSettings, KDE's global shortcuts (the service on the
// session bus, else its file), IBus's hot keys in GSettings and fcitx5's configuration file.
#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/system_hotkeys.hpp"

#include "base/qt_keys.hpp"

namespace vantu::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kGnomeSchemas[] = {"org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
                                         "org.gnome.mutter.keybindings", "org.gnome.mutter.wayland.keybindings",
                                         "org.gnome.settings-daemon.plugins.media-keys"};
constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustomBinding = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kIBusHotkeys = "org.freedesktop.ibus.general.hotkey";
constexpr std::string_view kIBusHolder = "IBus 입력기 전환";

// The value is lowered before the search, so `needle` must be lower case already. A substring is
// enough because XMODIFIERS wraps the name: "@im=ibus" contains "ibus".
bool env_has(const char* name, std::string_view needle) {
  const char* v = std::getenv(name);
  if (v == nullptr) return false;
  std::string s(v);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s.find(needle) != std::string::npos;
}

// XDG_CURRENT_DESKTOP is a colon-separated list, compared entry by entry and with case:
// "ubuntu:GNOME" matches "GNOME", while "GNOME-Classic" alone does not.
bool desktop_is(std::string_view name) {
  const char* v = std::getenv("XDG_CURRENT_DESKTOP");
  if (v == nullptr) return false;
  std::string_view list(v);
  while (!list.empty()) {
    const auto colon = list.find(':');
    if (list.substr(0, colon) == name) return true;
    // Without a colon the entry just compared was the last, so the rest is dropped whole and the
    // loop ends.
    list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
  }
  return false;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The schema sources to look in: the given folders chained, else the system's.
class Schemas {
 public:
  // With folders given, the chain starts from no parent, so the system's schemas are not consulted
  // at all; the last usable folder is searched first.
  explicit Schemas(const std::vector<fs::path>& dirs) {
    if (dirs.empty()) {
      source_ = g_settings_schema_source_get_default();
      // The default source is borrowed from GLib; taking a reference lets the destructor release
      // it just like a source made here.
      if (source_ != nullptr) g_settings_schema_source_ref(source_);
      return;
    }
    for (const auto& dir : dirs) {
      GSettingsSchemaSource* next = g_settings_schema_source_new_from_directory(dir.c_str(), source_, FALSE, nullptr);
      // A folder without compiled schemas yields no source; it is skipped and the chain built so
      // far stays as it is.
      if (next == nullptr) continue;
      // The new source holds its own reference to its parent, so ours can go without breaking the
      // chain.
      if (source_ != nullptr) g_settings_schema_source_unref(source_);
      source_ = next;
    }
  }
  ~Schemas() {
    if (source_ != nullptr) g_settings_schema_source_unref(source_);
  }
  Schemas(const Schemas&) = delete;
  Schemas& operator=(const Schemas&) = delete;

  // TRUE searches the parents as well. The caller owns the returned schema and must unref it; null
  // means it is not installed, which has to be checked because GSettings aborts when asked for an
  // unknown schema.
  GSettingsSchema* lookup(const char* id) const {
    return source_ != nullptr ? g_settings_schema_source_lookup(source_, id, TRUE) : nullptr;
  }

 private:
  GSettingsSchemaSource* source_ = nullptr;
};

// Text that `desktop_accelerator_text` cannot turn into a chord adds nothing, so callers may pass
// values through unchecked, null included.
void add_accelerator(std::vector<HeldChord>& out, const char* accelerator, const std::string& holder) {
  if (accelerator == nullptr) return;
  if (auto text = desktop_accelerator_text(accelerator)) out.push_back({std::move(*text), holder});
}

// Every key of a schema that holds accelerators ("as" or "s"), named by the key's summary (the desktop's own
// words, translated where its catalogue is installed) or by `holder` when given.
void read_schema(const Schemas& schemas, const char* id, const char* path, std::optional<std::string> holder,
                 std::vector<HeldChord>& out) {
  GSettingsSchema* schema = schemas.lookup(id);
  if (schema == nullptr) return;
  // A null `path` works only for schemas with a fixed path of their own; a relocatable one needs
  // its path given here.
  GSettings* settings = g_settings_new_full(schema, nullptr, path);
  gchar** keys = g_settings_schema_list_keys(schema);
  for (gchar** k = keys; *k != nullptr; ++k) {
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, *k);
    const GVariantType* type = g_settings_schema_key_get_value_type(key);
    std::string name = holder.value_or("");
    if (name.empty()) {
      const std::string_view key_name(*k);
      const char* summary = g_settings_schema_key_get_summary(key);
      // The prefix covers the backward variant too, so both directions of input switching appear
      // under the one shared name.
      name = key_name.starts_with("switch-input-source") ? std::string(kInputSourceSwitch)
             : summary != nullptr                        ? std::string(summary)
                                                         : std::string(key_name);
    }
    // The type is checked before the value is read, because the typed getters may only be used on
    // keys of their type. "custom-keybindings" is a string array as well, but holds settings
    // paths; `read_custom_bindings` follows those.
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY) && std::string_view(*k) != "custom-keybindings") {
      gchar** values = g_settings_get_strv(settings, *k);
      for (gchar** v = values; *v != nullptr; ++v) add_accelerator(out, *v, name);
      g_strfreev(values);
    } else if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING) && std::string_view(*k) != "name" &&
               std::string_view(*k) != "command") {
      gchar* value = g_settings_get_string(settings, *k);
      add_accelerator(out, value, name);
      g_free(value);
    }
    g_settings_schema_key_unref(key);
  }
  g_strfreev(keys);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
}

// GSettings aborts on a malformed path, and this list is anyone's to write.
bool is_settings_path(std::string_view path) {
  // "/a/b/" passes; "a/b/", "/a/b" and "/a//b/" do not. The size test keeps a lone "/" from
  // counting as both its first and its last slash.
  return path.size() > 1 && path.front() == '/' && path.back() == '/' && path.find("//") == std::string_view::npos;
}

// GNOME's custom keybindings, except those under the application's own path.
void read_custom_bindings(const Schemas& schemas, std::vector<HeldChord>& out) {
  GSettingsSchema* media = schemas.lookup(kMediaKeys);
  if (media == nullptr) return;
  GSettingsSchema* custom = schemas.lookup(kCustomBinding);
  // Reading a key the schema lacks would abort the program, so its presence is checked first.
  if (custom != nullptr && g_settings_schema_has_key(media, "custom-keybindings")) {
    GSettings* settings = g_settings_new_full(media, nullptr, nullptr);
    gchar** paths = g_settings_get_strv(settings, "custom-keybindings");
    for (gchar** p = paths; *p != nullptr; ++p) {
      // The application's own bindings are left out so that it does not report its chords as taken
      // by someone else.
      if (std::string_view(*p).starts_with(kOwnKeybindingPath) || !is_settings_path(*p)) continue;
      // The custom schema is relocatable: the same keys exist once under each listed path, so
      // every entry needs a settings object of its own.
      GSettings* entry = g_settings_new_full(custom, nullptr, *p);
      gchar* name = g_settings_get_string(entry, "name");
      gchar* binding = g_settings_get_string(entry, "binding");
      // A binding without a name is identified by its settings path, so the holder is never blank.
      add_accelerator(out, binding, name != nullptr && *name != '\0' ? name : *p);
      g_free(binding);
      g_free(name);
      g_object_unref(entry);
    }
    g_strfreev(paths);
    g_object_unref(settings);
  }
  if (custom != nullptr) g_settings_schema_unref(custom);
  g_settings_schema_unref(media);
}

// KDE's global shortcut service: every component's actions with their current keys. False when it is not on the
// session bus.
bool read_kde_service(std::vector<HeldChord>& out) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  const auto call = [bus](const char* path, const char* iface, const char* method, const GVariantType* reply) {
    // NO_AUTO_START keeps the question from launching the service on a desktop where it is not
    // running. Each call waits at most two seconds, and any failure comes back as null.
    return g_dbus_connection_call_sync(bus, "org.kde.kglobalaccel", path, iface, method, nullptr, reply,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  };
  GVariant* components = call("/kglobalaccel", "org.kde.KGlobalAccel", "allComponents", G_VARIANT_TYPE("(ao)"));
  if (components == nullptr) {
    g_object_unref(bus);
    return false;
  }
  GVariantIter* iter = nullptr;
  const gchar* path = nullptr;
  g_variant_get(components, "(ao)", &iter);
  // "&o" lends `path` from inside `components`, so that variant must outlive the loop and is
  // released only after it.
  while (g_variant_iter_next(iter, "&o", &path)) {
    if (std::string_view(path) == "/component/vantu") continue;  // the application's own bindings
    GVariant* infos = call(path, "org.kde.kglobalaccel.Component", "allShortcutInfos", nullptr);
    // A component that does not answer is passed over; the others still count and the result
    // remains true.
    if (infos == nullptr) continue;
    GVariant* list = g_variant_get_child_value(infos, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      GVariant* info = g_variant_get_child_value(list, i);
      // (action, action's name, component, component's name, context, context's name, keys, default keys)
      if (g_variant_n_children(info) >= 7) {
        GVariant* action_name = g_variant_get_child_value(info, 1);
        GVariant* component_name = g_variant_get_child_value(info, 3);
        GVariant* keys = g_variant_get_child_value(info, 6);
        // The holder reads "component: action", built from the display names at 3 and 1 rather
        // than the identifiers beside them.
        const std::string holder = std::string(g_variant_get_string(component_name, nullptr)) + ": " +
                                   g_variant_get_string(action_name, nullptr);
        for (gsize k = 0; k < g_variant_n_children(keys); ++k) {
          GVariant* key = g_variant_get_child_value(keys, k);
          // A key as an int (older services) or as a sequence of ints (newer ones); only one-chord sequences.
          std::optional<std::int32_t> code;
          if (g_variant_is_of_type(key, G_VARIANT_TYPE_INT32)) code = g_variant_get_int32(key);
          else if (g_variant_n_children(key) == 1) {
            GVariant* first = g_variant_get_child_value(key, 0);
            if (g_variant_is_of_type(first, G_VARIANT_TYPE_INT32)) code = g_variant_get_int32(first);
            g_variant_unref(first);
          }
          // A code of 0 means no key is assigned, and codes `qt_keys::text` cannot express are
          // dropped too.
          if (code && *code != 0)
            if (auto text = qt_keys::text(*code)) out.push_back({std::move(*text), holder});
          g_variant_unref(key);
        }
        g_variant_unref(keys);
        g_variant_unref(component_name);
        g_variant_unref(action_name);
      }
      g_variant_unref(info);
    }
    g_variant_unref(list);
    g_variant_unref(infos);
  }
  g_variant_iter_free(iter);
  g_variant_unref(components);
  g_object_unref(bus);
  return true;
}

// Nothing is cached: each question reads the settings, services and files again, so a chord
// changed in the meantime is seen. The sources are appended one after another without removing
// duplicates, so a chord held twice is listed twice.
class DesktopHotkeys final : public SystemHotkeys {
 public:
  explicit DesktopHotkeys(SystemHotkeysOptions options) : options_(std::move(options)) {}

  std::vector<HeldChord> held_chords() const override {
    std::vector<HeldChord> out;
    const Schemas schemas(options_.schema_dirs);
    if (desktop_is("GNOME") || desktop_is("Unity")) {
      for (const char* id : kGnomeSchemas) read_schema(schemas, id, nullptr, std::nullopt, out);
      read_custom_bindings(schemas, out);
    }
    if (desktop_is("KDE")) {
      std::vector<HeldChord> kde;
      // The file is read only when the service may not be asked or did not answer. An answer
      // without any shortcuts is still an answer and does not fall back to the file.
      if (!options_.ask_kde_service || !read_kde_service(kde)) {
        if (auto text = read_file(config_home() / "kglobalshortcutsrc")) kde = kde_shortcut_file_chords(*text);
      }
      out.insert(out.end(), kde.begin(), kde.end());
    }
    if (env_has("GTK_IM_MODULE", "ibus") || env_has("QT_IM_MODULE", "ibus") || env_has("XMODIFIERS", "ibus"))
      read_schema(schemas, kIBusHotkeys, nullptr, std::string(kIBusHolder), out);
    const auto fcitx = read_file(config_home() / "fcitx5" / "config");
    // A value set in the options decides outright, even when false; the environment is considered
    // only when none is given.
    const bool fcitx_active = options_.fcitx5_active.value_or(
        env_has("GTK_IM_MODULE", "fcitx") || env_has("QT_IM_MODULE", "fcitx") || env_has("XMODIFIERS", "fcitx"));
    if (fcitx_active) {
      // An active fcitx5 without a readable configuration file still holds its default chords, so
      // those are reported instead of nothing.
      auto chords = fcitx ? fcitx5_chords(*fcitx) : fcitx5_default_chords();
      out.insert(out.end(), chords.begin(), chords.end());
    }
    return out;
  }

 private:
  fs::path config_home() const {
    if (!options_.config_home.empty()) return options_.config_home;
    // A relative XDG_CONFIG_HOME is ignored, as the base directory specification requires, and the
    // home folder's ".config" is used instead.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/') return x;
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".config";
  }

  SystemHotkeysOptions options_;
};

}  // namespace

std::shared_ptr<SystemHotkeys> linux_system_hotkeys(SystemHotkeysOptions options) {
  return std::make_shared<DesktopHotkeys>(std::move(options));
}

}  // namespace vantu::platform
