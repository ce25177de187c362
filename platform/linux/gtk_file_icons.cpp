/*
 * Finds the icon for a path and returns it as PNG bytes of an exact pixel size. The public method
 * hands the work to the main thread; there a GIcon is chosen from the desktop entry or the file's
 * type, looked up in the current theme, scaled if needed and encoded. Each stage releases its
 * input before the next one starts, and a failed stage ends the request with an error.
 */
#include "platform/linux/gtk_file_icons.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <string>

namespace vantu::platform::gtk {

namespace {

// The entry's application icon, or the icon of the file's type; a new reference or null.
GIcon* icon_for(const std::filesystem::path& path) {
  if (path.extension() == ".desktop") {
    if (GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str())) {
      GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
      // The icon is borrowed from info, so it needs a reference of its own before info is
      // released.
      if (icon != nullptr) g_object_ref(icon);
      g_object_unref(info);
      if (icon != nullptr) return icon;
    }
    // Reached when the entry cannot be loaded or names no icon.
    return g_themed_icon_new("application-x-executable");
  }
  GFile* file = g_file_new_for_path(path.c_str());
  // Gives null when the path cannot be queried, for example because the file does not exist;
  // render reports that as an error.
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(file);
  if (info == nullptr) return nullptr;
  GIcon* icon = g_file_info_get_icon(info);
  if (icon != nullptr) g_object_ref(icon);
  g_object_unref(info);
  return icon;
}

Result<std::vector<std::uint8_t>> render(const std::filesystem::path& path, int size) {
  GIcon* icon = icon_for(path);
  if (icon == nullptr) return Error("no icon for " + path.string());
  GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, size,
                                                      static_cast<GtkIconLookupFlags>(GTK_ICON_LOOKUP_FORCE_SIZE));
  g_object_unref(icon);
  if (found == nullptr) return Error("the icon theme has no such icon");
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gtk_icon_info_load_icon(found, &error);
  g_object_unref(found);
  if (pixbuf == nullptr) {
    Error e(error != nullptr ? error->message : "the icon did not load");
    if (error != nullptr) g_error_free(error);
    return e;
  }
  // Some icons can still load at another size. Callers get exactly size by size pixels, so a 48 by
  // 32 icon asked for at 64 is stretched to 64 by 64.
  if (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    pixbuf = scaled;
    if (pixbuf == nullptr) return Error("the icon could not be scaled");
  }
  gchar* buffer = nullptr;
  gsize length = 0;
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    Error e(error != nullptr ? error->message : "the icon could not be encoded");
    if (error != nullptr) g_error_free(error);
    return e;
  }
  std::vector<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer),
                                reinterpret_cast<std::uint8_t*>(buffer) + length);
  g_free(buffer);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> GtkFileIcons::png(const std::filesystem::path& path, int size) {
  // This error is what the caller sees if run_on_main_ returns without having run the function.
  Result<std::vector<std::uint8_t>> out = Error("the main thread did not answer");
  // The function writes to this call's own variables, so run_on_main_ must return only after it
  // has run.
  run_on_main_([&] { out = render(path, size); });
  return out;
}

}  // namespace vantu::platform::gtk
