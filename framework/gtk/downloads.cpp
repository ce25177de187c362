// Downloads a page starts: the window's download callback decides where each goes, and hears how it ended.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/log.hpp"
#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

// Belongs to the download object, which frees it, while impl is a plain pointer to a backend that
// can go first. Test alive before touching impl.
struct DownloadState {
  std::weak_ptr<void> alive;
  GtkBackend::Impl* impl;
  std::string label;
  std::uint64_t id = 0;
  bool failed = false;
  bool cancelled = false;
};

constexpr const char* kStateKey = "vantu-download";

std::string download_url(WebKitDownload* download) {
  WebKitURIRequest* req = webkit_download_get_request(download);
  const char* uri = req != nullptr ? webkit_uri_request_get_uri(req) : nullptr;
  return uri != nullptr ? uri : "";
}

// The flag is set before the cancel because WebKit reports a cancelled download through failed and
// then finished, and both handlers stay quiet when they see it.
void cancel(WebKitDownload* download, DownloadState* st) {
  st->cancelled = true;
  webkit_download_cancel(download);
}

// Main thread. Since WebKitGTK 2.40 a destination may be set after decide-destination has returned.
void set_destination(WebKitDownload* download, DownloadState* st, const std::optional<std::string>& destination) {
  if (!destination || destination->empty()) return cancel(download, st);
  // The conversion fails on a relative path such as "a.pdf", and the download is then cancelled
  // just as for a missing or empty destination.
  gchar* uri = g_filename_to_uri(destination->c_str(), nullptr, nullptr);
  if (uri == nullptr) return cancel(download, st);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

// The download holds a reference until the answer has been applied on the main thread.
DownloadAnswer later_answer(WebKitDownload* download, const std::shared_ptr<MainQueue>& queue) {
  g_object_ref(download);
  return make_download_answer([queue, download](std::optional<std::string> destination) {
    queue->post([download, destination = std::move(destination)] {
      // The state is looked up on the download again, and an expired backend means the answer is
      // dropped. The reference is released on either path.
      if (auto* st = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
          st != nullptr && !st->alive.expired())
        set_destination(download, st, destination);
      g_object_unref(download);
    });
  });
}

// Asks the host where the download goes, and returns TRUE on each path so that WebKit takes the
// destination as dealt with here. The host either answers at once through its return value or
// takes a deferred answer.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* st = static_cast<DownloadState*>(data);
  if (st->alive.expired() || st->impl->host == nullptr) {
    cancel(download, st);
    return TRUE;
  }
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // Only the last part of the suggested name is kept, so "a/b.pdf" becomes "b.pdf" and cannot
  // choose another folder.
  gchar* base = g_path_get_basename(suggested != nullptr && *suggested ? suggested : "download");
  std::string name = base;
  g_free(base);
  // These survive as base names ("x/.." gives "..") but would point at a folder instead of a file
  // in it.
  if (name == "." || name == "/" || name == "..") name = "download";
  DownloadEvent event;
  event.stage = DownloadEvent::Stage::Requested;
  event.id = st->id;
  event.url = download_url(download);
  event.suggested_name = suggested != nullptr ? suggested : "";
  event.destination = (std::filesystem::path(folder != nullptr ? folder : g_get_home_dir()) / name).string();
  DownloadAnswer later;
  // Captures locals by reference, so it may be called only while on_download runs. A second call
  // returns the same answer, so just one reference on the download is taken.
  event.defer = [&]() -> DownloadAnswer {
    if (!later) later = later_answer(download, st->impl->queue);
    return later;
  };
  const bool allowed = st->impl->host->on_download(st->label, event);
  // Once the host has asked to defer, its return value is ignored.
  if (later) return TRUE;  // decided through the answer
  set_destination(download, st, allowed ? std::optional(event.destination) : std::nullopt);
  return TRUE;
}

// WebKit sends finished after failed, so the failure is only noted and logged here; the host hears
// of it from on_download_finished as success = false.
void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* st = static_cast<DownloadState*>(data);
  st->failed = true;
  if (!st->cancelled)
    log::warn(kTarget, "download failed",
              {{"label", st->label},
               {"url", log::url(download_url(download))},
               {"error", error != nullptr ? error->message : ""}});
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* st = static_cast<DownloadState*>(data);
  if (st->cancelled || st->alive.expired() || st->impl->host == nullptr) return;
  DownloadEvent event;
  event.stage = DownloadEvent::Stage::Finished;
  event.id = st->id;
  event.url = download_url(download);
  // The destination is a URI and goes back to a plain path; if that fails, the URI itself is
  // reported. A download that failed before it had one reports an empty destination.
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
  if (w == nullptr) return;          // a download with no window of ours to decide where it goes
  static std::uint64_t last_id = 0;  // main thread only
  // Ids start at 1, and the Requested and Finished events of one download carry the same id.
  auto* st = new DownloadState{impl->alive, impl, w->label, ++last_id};
  g_object_set_data_full(G_OBJECT(download), kStateKey, st, [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), st);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), st);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), st);
}

}  // namespace

// Needs impl.context to exist already. The handler's data is &impl, by which the backend's
// destructor disconnects it.
void watch_downloads(GtkBackend::Impl& impl) {
  g_signal_connect(impl.context, "download-started", G_CALLBACK(on_download_started), &impl);
}

}  // namespace vantu::framework::gtk
