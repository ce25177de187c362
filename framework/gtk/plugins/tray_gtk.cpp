#include "framework/gtk/plugins/tray_gtk.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>

#include <atomic>

#include "base/log.hpp"
#include "base/atomic_file.hpp"
#include "framework/plugins/single_instance.hpp"

namespace vantu::framework::gtk {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::tray";

// With no tray host the indicator shows a GtkStatusIcon instead, and on each change it looks for its theme folder
// in GTK's icon search path. That scan runs past the end of the path list unless it finds the folder, so the
// folder is put there first, as the indicator itself would add it after the scan.
void keep_in_icon_search_path(const std::string& dir) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = g_strcmp0(paths[i], dir.c_str()) == 0;
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, dir.c_str());
}
}  // namespace

class GtkTrays::Icon final : public plugins::TrayIcon {
 public:
  Icon(GtkTrays& owner, AppIndicator* indicator, std::string id)
      : owner_(owner), indicator_(indicator), id_(std::move(id)) {}
  ~Icon() override {
    g_signal_handlers_disconnect_by_data(indicator_, this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }

  const std::string& id() const override { return id_; }

  bool shown() const override { return shown_.load(); }
  // Status-notifier hosts keep the icon's place to themselves.
  std::optional<PhysicalRect> rect() const override { return std::nullopt; }

  // A tray host took the icon or let it go.
  static void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
    log::debug(kTarget, "tray host connection", {{"connected", connected == TRUE}});
    static_cast<Icon*>(data)->shown_.store(connected == TRUE);
  }

  Status set_menu(const Menu& menu) override {
    MenuCallbacks cb{[h = owner_.handler_](const std::string& item) {
                       if (h) h(MenuEvent{item});
                     },
                     owner_.on_predefined_};
    GtkWidget* widget = build_menu(menu, cb, nullptr);
    // The indicator takes its own reference; the floating one is sunk here so the old menu is freed on replace.
    g_object_ref_sink(widget);
    app_indicator_set_menu(indicator_, GTK_MENU(widget));
    g_object_unref(widget);
    return {};
  }

  Status set_title(std::optional<std::string> title) override {
    // Shown as the indicator's label beside the icon.
    app_indicator_set_label(indicator_, title ? title->c_str() : "", nullptr);
    return {};
  }

  Status set_tooltip(std::string tooltip) override {
    // The indicator protocol has no tooltip of its own: hosts show the indicator's title as one.
    tooltip_ = std::move(tooltip);
    app_indicator_set_title(indicator_, tooltip_.c_str());
    return {};
  }

  AppIndicator* indicator() const { return indicator_; }

 private:
  GtkTrays& owner_;
  AppIndicator* indicator_;
  std::string id_;
  std::atomic<bool> shown_{false};
  std::string tooltip_;
};

GtkTrays::GtkTrays(MenuHandler handler, std::filesystem::path icon_dir,
                   std::function<void(PredefinedItem)> on_predefined)
    : handler_(std::move(handler)), icon_dir_(std::move(icon_dir)), on_predefined_(std::move(on_predefined)) {}

GtkTrays::~GtkTrays() {
  if (menu_click_hook_ != 0)
    g_signal_remove_emission_hook(g_signal_lookup(DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, DBUSMENU_TYPE_MENUITEM),
                                  menu_click_hook_);
}

namespace {

// Runs before the item's own handlers (the indicator's among them, which activate our GTK menu item and drop the
// host's time of the click): the time is noted first.
gboolean on_menu_click(GSignalInvocationHint*, guint n, const GValue* params, gpointer data) {
  if (n >= 2 && G_VALUE_HOLDS_UINT(&params[1])) {
    const auto* sink = static_cast<const ActivationSink*>(data);
    if (*sink) (*sink)(UserActivation{g_value_get_uint(&params[1]), {}});
  }
  return TRUE;  // stay hooked
}

}  // namespace

void GtkTrays::set_on_activation(ActivationSink sink) {
  activation_ = std::move(sink);
  if (menu_click_hook_ != 0) return;
  g_type_class_ref(DBUSMENU_TYPE_MENUITEM);  // the signal exists once the class does
  const guint signal = g_signal_lookup(DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, DBUSMENU_TYPE_MENUITEM);
  if (signal != 0) menu_click_hook_ = g_signal_add_emission_hook(signal, 0, on_menu_click, &activation_, nullptr);
}

Result<std::shared_ptr<plugins::TrayIcon>> GtkTrays::create(plugins::TrayOptions options) {
  if (options.id.empty()) return Error("tray icon needs an id");
  if (icons_.contains(options.id)) return Error("tray icon " + options.id + " exists already");
  std::optional<ThemedIcon> themed;
  if (!options.symbolic_svg.empty()) {
    auto installed = install_symbolic_icon(icon_dir_, options.id, options.symbolic_svg);
    if (!installed) return installed.error();
    themed = std::move(*installed);
  }
  if (options.on_event) {
    auto item = create_status_item(std::move(options), handler_, monitors_, activation_, std::move(themed));
    if (!item) return item.error();
    icons_.emplace((*item)->id(), *item);
    return item;
  }
  std::string icon_name = options.icon_name.empty() ? "application-x-executable" : options.icon_name;
  std::string theme_path;
  if (themed) {
    // The indicator names one icon only: hosts that ignore symbolic icons draw the SVG in its own colours.
    icon_name = themed->name;
    theme_path = themed->theme_path;
    keep_in_icon_search_path(theme_path);
  } else if (!options.icon_png.empty()) {
    if (auto st = plugins::ensure_private_dir(icon_dir_); !st) return st.error().context("tray icon");
    const auto file = icon_dir_ / (options.id + ".png");
    std::string_view bytes(reinterpret_cast<const char*>(options.icon_png.data()), options.icon_png.size());
    if (auto st = atomic_file::write(file, bytes, {.mode = std::filesystem::perms(0600)}); !st)
      return st.error().context("tray icon");
    icon_name = options.id;
    theme_path = icon_dir_.string();
    keep_in_icon_search_path(theme_path);
  }
  AppIndicator* indicator =
      app_indicator_new_with_path(options.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                  theme_path.empty() ? nullptr : theme_path.c_str());
  if (!indicator) return Error("tray icon could not be created");
  auto icon = std::make_shared<Icon>(*this, indicator, options.id);
  g_signal_connect(indicator, "connection-changed", G_CALLBACK(Icon::on_connection_changed), icon.get());
  // A menu is required before the indicator can be shown at all.
  (void)icon->set_menu(options.menu.value_or(Menu{}));
  (void)icon->set_title(options.title);
  (void)icon->set_tooltip(options.tooltip);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  icons_.emplace(options.id, icon);
  return std::shared_ptr<plugins::TrayIcon>(icon);
}

std::shared_ptr<plugins::TrayIcon> GtkTrays::get(std::string_view id) const {
  auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : it->second;
}

Status GtkTrays::remove(std::string_view id) {
  auto it = icons_.find(id);
  if (it == icons_.end()) return Error("no tray icon " + std::string(id));
  icons_.erase(it);
  return {};
}

}  // namespace vantu::framework::gtk
