/*
 * Sends HTTP requests through libcurl, with one easy handle per request and one share handle
 * behind all copies of a client. Creating a client initialises the library once per process, then
 * sets the share's lock callbacks before naming the data to be shared. Sending translates the
 * request and the client's options into handle options, then blocks while the callbacks fill the
 * response. The options, the share handle and its mutexes live in one heap object that is freed
 * with the last copy of the client.
 */
#include "src/app/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

namespace vantu::http {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, and a plain char may be
           // negative, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The line end has to go too, because libcurl hands over header lines with their CRLF.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

Status global_init() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  // curl_global_init runs once even when several threads create clients together. Its result is
  // kept, so after a failure every later call reports the same error without trying again.
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (rc != CURLE_OK) return Error(curl_easy_strerror(rc)).context("failed to initialise the HTTP library");
  return {};
}

// libcurl calls this once per chunk, so the body is appended to, not assigned. Returning anything
// other than the byte count received would make libcurl abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Response*>(user)->body.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 100): only the final one's headers count.
    response->headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon only, so "Date: 10:15" gives "Date" and "10:15". The blank line
    // that ends the headers has no colon and is skipped.
    response->headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

}  // namespace

// One share handle for connections, DNS and TLS sessions, with the locks libcurl asks for.
struct Client::Shared {
  ClientOptions options;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // The destructor's body runs before the members are destroyed, so the mutexes still exist while
  // the cleanup takes and releases them.
  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  // Each kind of shared data has its own mutex, indexed by libcurl's constant. Shared access is
  // locked exclusively as well, since the unlock callback is not told which access was asked for.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (same_name(k, name)) return v;
  return std::nullopt;
}

std::vector<std::string> Response::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (same_name(k, name)) out.push_back(v);
  return out;
}

Result<Client> Client::create(ClientOptions options) {
  if (auto s = global_init(); !s) return s.error();
  auto shared = std::make_shared<Shared>();
  shared->options = std::move(options);
  shared->share = curl_share_init();
  if (shared->share == nullptr) return Error("failed to build the HTTP client: no share handle");
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  // The callbacks get this raw address back. It stays valid because copies of the client share the
  // object and never move it.
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    // Unlike the options above, this result is checked, because a libcurl built without support
    // for one of these kinds refuses it. On failure the shared pointer releases the share handle.
    if (CURLSHcode rc = curl_share_setopt(shared->share, CURLSHOPT_SHARE, data); rc != CURLSHE_OK)
      return Error(curl_share_strerror(rc)).context("failed to build the HTTP client");
  }
  return Client(std::move(shared));
}

const ClientOptions& Client::options() const { return shared_->options; }

// Const and without state of its own: handle, header list and response are local to the call, so
// concurrent calls meet only in the shared object.
Result<Response> Client::send(const Request& request) const {
  const auto fail = [&](std::string cause) {
    return Error(std::move(cause)).context(fmt::format("error sending request for url ({})", request.url));
  };

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return fail("no request handle");
  CURL* h = easy.get();

  struct curl_slist* list = nullptr;
  for (const auto& [k, v] : request.headers) {
    // "Name:" alone would remove a header, so an empty value is sent as "Name;".
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    if (auto* next = curl_slist_append(list, line.c_str())) list = next;
    else break;
  }
  // libcurl keeps a pointer to the list and does not copy it, so the list must live until the
  // transfer has ended.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);

  Response response;
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  const ClientOptions& options = shared_->options;
  // A zero timeout reaches libcurl as 0, which it takes as no limit.
  const auto timeout = request.timeout.value_or(options.timeout);

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, shared_->options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (auto connect = request.connect_timeout ? request.connect_timeout : options.connect_timeout)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect->count()));
  if (auto read = request.read_timeout ? request.read_timeout : options.read_timeout) {
    // Below one byte a second for the whole span counts as nothing arriving.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(read->count()));
  }
  // Limits the first URL; redirect targets have a limit of their own below.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  const Redirects redirects = request.redirects.value_or(options.redirects);
  // With None, libcurl's default of not following stays in force, so a 302 comes back as the
  // response with its Location header. Otherwise an eleventh redirect fails the request.
  if (redirects != Redirects::None) {
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirects == Redirects::HttpsOnly ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf.data());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
  if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    // NOBODY also tells libcurl not to wait for a body. Setting only the method's name to HEAD
    // would leave it waiting for the announced length.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "POST") {  // POST comes with the body, and turns into GET on a 303 as it should
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // An empty POST, PUT or PATCH comes here too and is sent with length 0. These options make the
  // request a POST, while the custom name set above still goes out as the method, as for PUT.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    // The explicit size lets a body contain zero bytes; without it libcurl would measure with
    // strlen. The data is not copied, so request.body must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  CURLcode rc = curl_easy_perform(h);
  // The buffer starts zeroed, so an empty first byte means libcurl wrote no detail and the general
  // text for the code is used.
  if (rc != CURLE_OK) return fail(errbuf[0] != '\0' ? std::string(errbuf.data()) : curl_easy_strerror(rc));
  // A 404 or 500 arrives here as well, since libcurl is not asked to fail on HTTP errors.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace vantu::http
