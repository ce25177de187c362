// The headless backend playing the page: calls as a page sends them, page loads, navigations, downloads, titles,
// the end of the web content and scheme requests.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/headless/impl.hpp"
#include "framework/page_api.hpp"

namespace vantu::framework::headless {

// ---- the page ----

namespace {

// Turns one response text into the result of a call. The caller holds the call's mutex, so the
// count, state and value change together. A missing "ok" counts as false: {"ok":true,"value":3}
// resolves with 3, while {"error":"no"} rejects with the error "no".
void record_response(const std::shared_ptr<PendingCall>& call, CallResult& r, const std::string& text) {
  (void)call;
  // The last argument turns exceptions off, so text that is not JSON gives a discarded value,
  // which is tested below and ends as a rejection.
  Json j = Json::parse(text, nullptr, false);
  ++r.answers;
  // The first answer settles the call. A second one just raises the count, so a test can see the
  // double answer while the first result stays as it was.
  if (r.answers > 1) return;
  if (j.is_discarded() || !j.is_object()) {
    r.state = CallResult::State::Rejected;
    r.error = "unreadable response: " + text;
    return;
  }
  if (j.value("ok", false)) {
    r.state = CallResult::State::Resolved;
    // A "bytes" string wins over "value". If "bytes" is absent or not a string, "value" is looked
    // at instead.
    if (auto b = j.find("bytes"); b != j.end() && b->is_string()) {
      auto bytes = page_api::base64_decode(b->get<std::string>());
      if (bytes) r.bytes = std::move(*bytes);
    } else if (auto v = j.find("value"); v != j.end()) {
      r.value = *v;
    }
  } else {
    r.state = CallResult::State::Rejected;
    if (auto e = j.find("error"); e != j.end() && e->is_string()) r.error = e->get<std::string>();
  }
}

}  // namespace

std::shared_ptr<PendingCall> HeadlessBackend::invoke_raw(std::string_view label, std::string request,
                                                         InvokeOptions options) {
  // Shared between the caller and the answer callback, so an answer may arrive after this method
  // returned or after the caller let go of its copy.
  auto call = std::make_shared<PendingCall>();
  IpcSource source;
  source.label = std::string(label);
  source.top_frame = options.top_frame;
  // A given URL replaces the one on the window record, so a test can send a call as if from
  // another page. With neither a URL nor a window of that label, the source keeps its default URL.
  if (options.url) {
    source.url = *options.url;
  } else {
    std::lock_guard lock(impl_->mu);
    if (auto it = impl_->windows.find(label); it != impl_->windows.end()) source.url = it->second.state.url;
  }
  // The lock on mu has ended by here. It is not recursive, so a host that calls back into the
  // backend while handling the request would otherwise block on it. Without a host the call comes
  // back unanswered.
  if (impl_->host)
    impl_->host->on_ipc_request(source, std::move(request), [call](std::string response) {
      // The call's own mutex guards its result, apart from the backend's mu, so an answer does not
      // depend on the window records.
      std::lock_guard lock(call->mu_);
      record_response(call, call->r_, response);
    });
  return call;
}

std::shared_ptr<PendingCall> HeadlessBackend::invoke(std::string_view label, std::string_view command, Json args,
                                                     InvokeOptions options) {
  page_api::Request r;
  // invoke_bytes draws from the same counter, so a JSON call and a bytes call get different ids:
  // the first request gets 1, the next 2.
  r.id = impl_->next_request++;
  r.command = std::string(command);
  r.payload = std::move(args);
  return invoke_raw(label, page_api::format_request(r), std::move(options));
}

std::shared_ptr<PendingCall> HeadlessBackend::invoke_bytes(std::string_view label, std::string_view command, Bytes body,
                                                           InvokeOptions options) {
  page_api::Request r;
  r.id = impl_->next_request++;
  r.command = std::string(command);
  // The payload holds bytes here instead of JSON; from this point on the request takes the same
  // path as in invoke.
  r.payload = std::move(body);
  return invoke_raw(label, page_api::format_request(r), std::move(options));
}

CallResult HeadlessBackend::call(std::string_view label, std::string_view command, Json args, InvokeOptions options) {
  auto pending = invoke(label, command, std::move(args), std::move(options));
  // Runs queued work while it waits, since an answer may depend on posted tasks. The outcome of
  // the wait is ignored, so if the pump gives up, the result is returned as it stands.
  pump_until([&] { return pending->done(); });
  return pending->result();
}

void HeadlessBackend::page_listens(std::string_view label, std::vector<std::string> events) {
  std::lock_guard lock(impl_->mu);
  // Replaces the earlier list for this label. load_page reads it, so a change takes effect at the
  // next load, and the list may be set before the window exists.
  impl_->page_listeners.insert_or_assign(std::string(label), std::move(events));
}

// Plays one load from start to end on the calling thread: Started, the record, the page's listen
// calls, Finished, then the first frame if it is due. An unknown label does nothing.
void HeadlessBackend::load_page(std::string_view label, const std::string& url) {
  if (!has_window(label)) return;
  // Reported before the record changes, so a handler that reads the window state at this stage
  // still sees the previous URL.
  if (impl_->host) impl_->host->on_page_load(label, PageLoadEvent{PageLoadEvent::Stage::Started, url});
  (void)impl_->with(label, [&](WindowRecord& r) {
    r.state.url = url;
    r.loaded_urls.push_back(url);
    // The records keep two histories: loaded_urls for one window, and page_loads across windows,
    // which outlives a destroyed window's record.
    impl_->page_loads.emplace_back(label, url);
  });
  std::vector<std::string> listens;
  {
    std::lock_guard lock(impl_->mu);
    // The list is copied out under the lock because invoke goes on to take the same mutex when it
    // looks up the window's URL.
    if (auto it = impl_->page_listeners.find(label); it != impl_->page_listeners.end()) listens = it->second;
  }
  // The listen requests reach the host before Finished does, as from a page whose scripts
  // subscribe while it loads.
  for (const auto& event : listens) (void)invoke(label, "plugin:event|listen", {{"event", event}, {"handler", 1}});
  // The window is looked up again because a handler for Started or for a listen request may have
  // destroyed it.
  if (impl_->host && has_window(label))
    impl_->host->on_page_load(label, PageLoadEvent{PageLoadEvent::Stage::Finished, url});
  // Covers a window that was shown before its page loaded. For one that is still hidden this does
  // nothing, and show reports the frame later.
  impl_->report_first_frame(label);
}

bool HeadlessBackend::request_navigation(std::string_view label, const std::string& url) {
  // The host can veto the navigation, and having no host counts as a refusal. An accepted one
  // loads at once, unlike navigate, which queues the load.
  if (!impl_->host || !impl_->host->on_navigation(label, url)) return false;
  load_page(label, url);
  return true;
}

bool HeadlessBackend::request_new_window(std::string_view label, const std::string& url) {
  // Passes on the host's decision and creates no window itself.
  return impl_->host && impl_->host->on_new_window(label, url);
}

// Plays the start of a download up to the host's decision. An empty destination in the result
// means that it was refused, left unanswered, or that there is no host.
StartedDownload HeadlessBackend::start_download(std::string_view label, const std::string& url,
                                                std::string suggested_name, std::string proposed_destination) {
  StartedDownload started;
  started.url = url;
  if (!impl_->host) return started;
  {
    std::lock_guard lock(impl_->mu);
    // Taken under the lock so that each download gets its own id; finish_download sends the same
    // id again to tie the two events together.
    started.id = impl_->next_download++;
  }
  DownloadEvent requested;
  requested.stage = DownloadEvent::Stage::Requested;
  requested.id = started.id;
  requested.url = url;
  requested.suggested_name = std::move(suggested_name);
  requested.destination = std::move(proposed_destination);
  // The later answer, as the web view would apply it: on the main thread.
  struct Later {
    std::mutex mu;
    // The outer optional tells whether an answer came, the inner one what it was: outer empty is
    // still waiting, inner empty is a refusal, both set is the path to save to.
    std::optional<std::optional<std::string>> answer;
  };
  auto later = std::make_shared<Later>();
  DownloadAnswer answer;
  // Calling this marks the decision as deferred, which makes the return value of on_download
  // irrelevant. Repeated calls hand out the same answer object.
  requested.defer = [&]() -> DownloadAnswer {
    if (!answer)
      answer = make_download_answer([this, later](std::optional<std::string> destination) {
        // Posted even if the host answers inside on_download, so the answer is applied when the
        // queue is pumped below.
        post([later, destination = std::move(destination)] {
          std::lock_guard lock(later->mu);
          later->answer = destination;
        });
      });
    return answer;
  };
  const bool allowed = impl_->host->on_download(label, requested);
  // Decided on the spot: the host may have rewritten the destination in the event, so that is what
  // gets read back. Permission with an empty destination counts as a refusal.
  if (!answer) {
    if (allowed && !requested.destination.empty()) started.destination = requested.destination;
    return started;
  }
  answer = nullptr;  // the callback's copy, when it kept one, decides
  auto answered = [&] {
    std::lock_guard lock(later->mu);
    return later->answer.has_value();
  };
  // If the pump ends without an answer, the download is returned with no destination, just like a
  // refused one.
  if (!pump_until(answered)) return started;
  std::lock_guard lock(later->mu);
  // An answer of "/tmp/a" becomes the destination; an empty string or no path leaves it unset.
  if (*later->answer && !(*later->answer)->empty()) started.destination = **later->answer;
  return started;
}

// Returns the host's decision, or nothing when there is no host or the pump ends before an answer,
// so "no answer" can be told from "denied".
std::optional<bool> HeadlessBackend::request_media(std::string_view label, MediaRequest request) {
  if (!impl_->host) return std::nullopt;
  // For an existing window its current URL overrides what the caller put in the request; otherwise
  // the caller's URL stays.
  if (auto st = window_state(label)) request.url = st->url;
  struct Later {
    std::mutex mu;
    std::optional<bool> answer;
  };
  auto later = std::make_shared<Later>();
  // Applied on the main thread, as the web view applies it.
  impl_->host->on_media_request(label, request, [this, later](bool allow) {
    post([later, allow] {
      std::lock_guard lock(later->mu);
      later->answer = allow;
    });
  });
  const auto answered = [&] {
    std::lock_guard lock(later->mu);
    return later->answer.has_value();
  };
  if (!pump_until(answered)) return std::nullopt;
  std::lock_guard lock(later->mu);
  return later->answer;
}

void HeadlessBackend::finish_download(std::string_view label, const StartedDownload& download, bool success) {
  if (!impl_->host) return;
  DownloadEvent finished;
  finished.stage = DownloadEvent::Stage::Finished;
  finished.id = download.id;
  finished.url = download.url;
  // A download without a destination is reported with an empty string.
  finished.destination = download.destination.value_or("");
  finished.success = success;
  impl_->host->on_download(label, finished);
}

bool HeadlessBackend::request_download(std::string_view label, const std::string& url, std::string proposed_destination,
                                       bool success, std::string* final_destination) {
  // Must come before the next statement, which moves the path away. For "/tmp/a.txt" the suggested
  // name is "a.txt".
  std::string name = std::filesystem::path(proposed_destination).filename().string();
  StartedDownload started = start_download(label, url, std::move(name), std::move(proposed_destination));
  // A refused download gets no Finished event, and final_destination is left untouched.
  if (!started.destination) return false;
  if (final_destination) *final_destination = *started.destination;
  finish_download(label, started, success);
  return true;
}

void HeadlessBackend::change_title(std::string_view label, const std::string& title) {
  (void)impl_->with(label, [&](WindowRecord& r) { r.state.title = title; });
  // Sent after the record is updated, so a handler that reads the window state finds the new
  // title. The host is told even when the label has no window.
  if (impl_->host) impl_->host->on_title_changed(label, title);
}

void HeadlessBackend::terminate_web_content(std::string_view label) {
  if (impl_->host) impl_->host->on_web_content_terminated(label);
}

std::shared_ptr<PendingScheme> HeadlessBackend::request_scheme(std::string_view scheme, SchemeRequest request) {
  auto pending = std::make_shared<PendingScheme>();
  // Like a real backend, the answer is finished on the main thread.
  SchemeResponder responder([this, pending](SchemeResponse response) {
    // Counts each answer but keeps the first response, so a test can detect a scheme handler that
    // answers twice.
    post([pending, response = std::move(response)]() mutable {
      std::lock_guard lock(pending->mu_);
      ++pending->answers_;
      if (!pending->response_) pending->response_ = std::move(response);
    });
  });
  // Without a host the request stays pending, with no response and a count of zero.
  if (impl_->host) impl_->host->on_scheme_request(scheme, std::move(request), responder);
  return pending;
}

}  // namespace vantu::framework::headless
