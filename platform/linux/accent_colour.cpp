/*
 * Finds the desktop's accent and gives it as a Colour with channels from 0 to 1. The named setting
 * is looked up in a fixed table first; a missing key or a name outside that table falls through to
 * the colour the GTK theme defines.
 */
#include "platform/linux/accent_colour.hpp"

#include <gtk/gtk.h>

#include <array>
#include <string_view>

#include "platform/desktop_settings.hpp"

namespace vantu::platform {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "accent-color";

struct Named {
  std::string_view name;
  unsigned rgb;
};

// The desktop's named accents, as its style sheets draw them.
constexpr std::array kNamed = {
    Named{"blue", 0x3584e4},   Named{"teal", 0x2190a4},   Named{"green", 0x3a944a},
    Named{"yellow", 0xc88800}, Named{"orange", 0xed5b00}, Named{"red", 0xe62d42},
    Named{"pink", 0xd56199},   Named{"purple", 0x9141ac}, Named{"slate", 0x6f8396},
};

std::optional<Colour> settings_accent() {
  const auto name = desktop_string_setting(kSchema, kKey);
  if (!name) return std::nullopt;
  for (const Named& n : kNamed) {
    // Each channel is one byte of the number divided by 255: for blue, 0x35 is 53, so r is about
    // 0.208.
    if (n.name == *name)
      return Colour{((n.rgb >> 16) & 0xff) / 255.0, ((n.rgb >> 8) & 0xff) / 255.0, (n.rgb & 0xff) / 255.0};
  }
  return std::nullopt;
}

std::optional<Colour> theme_accent() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return std::nullopt;
  GtkStyleContext* style = gtk_style_context_new();
  GtkWidgetPath* path = gtk_widget_path_new();
  // This context belongs to no widget, so the path and screen tell it which style rules apply.
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_style_context_set_path(style, path);
  gtk_style_context_set_screen(style, screen);
  GdkRGBA rgba{};
  const bool found = gtk_style_context_lookup_color(style, "theme_selected_bg_color", &rgba);
  // Released before the test, so both returns are covered.
  gtk_widget_path_unref(path);
  g_object_unref(style);
  if (!found) return std::nullopt;
  return Colour{rgba.red, rgba.green, rgba.blue};
}

}  // namespace

std::optional<Colour> desktop_accent_colour() {
  if (auto named = settings_accent()) return named;
  return theme_accent();
}

}  // namespace vantu::platform
