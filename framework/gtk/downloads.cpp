// Downloads a page starts: the window's download callback decides where each goes, and hears how it ended.
#include <filesystem>

#include "base/log.hpp"
#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

struct DownloadState {
  std::weak_ptr<void> alive;
  GtkBackend::Impl* impl;
  std::string label;
  bool failed = false;
  bool cancelled = false;
};

std::string download_url(WebKitDownload* download) {
  WebKitURIRequest* req = webkit_download_get_request(download);
  const char* uri = req != nullptr ? webkit_uri_request_get_uri(req) : nullptr;
  return uri != nullptr ? uri : "";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* st = static_cast<DownloadState*>(data);
  if (st->alive.expired() || st->impl->host == nullptr) {
    st->cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gchar* base = g_path_get_basename(suggested != nullptr && *suggested ? suggested : "download");
  std::string name = base;
  g_free(base);
  if (name == "." || name == "/" || name == "..") name = "download";
  DownloadEvent event;
  event.stage = DownloadEvent::Stage::Requested;
  event.url = download_url(download);
  event.destination = (std::filesystem::path(folder != nullptr ? folder : g_get_home_dir()) / name).string();
  if (!st->impl->host->on_download(st->label, event) || event.destination.empty()) {
    st->cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(event.destination.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    st->cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* st = static_cast<DownloadState*>(data);
  st->failed = true;
  if (!st->cancelled)
    log::warn(kTarget, "download failed",
              {{"label", st->label}, {"url", download_url(download)}, {"error", error != nullptr ? error->message : ""}});
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* st = static_cast<DownloadState*>(data);
  if (st->cancelled || st->alive.expired() || st->impl->host == nullptr) return;
  DownloadEvent event;
  event.stage = DownloadEvent::Stage::Finished;
  event.url = download_url(download);
  if (const char* dest = webkit_download_get_destination(download)) {
    gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
    event.destination = path != nullptr ? path : dest;
    g_free(path);
  }
  event.success = !st->failed;
  st->impl->host->on_download(st->label, event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  Win* w = impl->find_view(webkit_download_get_web_view(download));
  if (w == nullptr) return;  // a download with no window of ours to decide where it goes
  auto* st = new DownloadState{impl->alive, impl, w->label};
  g_object_set_data_full(G_OBJECT(download), "vantu-download", st,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), st);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), st);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), st);
}

}  // namespace

void watch_downloads(GtkBackend::Impl& impl) {
  g_signal_connect(impl.context, "download-started", G_CALLBACK(on_download_started), &impl);
}

}  // namespace vantu::framework::gtk
