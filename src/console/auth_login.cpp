// The browser sign-in: PKCE values, the authorization address, the wait for the redirect (a loopback listener or the
// deep link), the callback page, then the exchange, the keychain, the session and accounts.json.
//
// Nothing here logs or returns the verifier, the code, the state or the callback's query.
#include <fmt/format.h>
#include <openssl/sha.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "base/base64.hpp"
#include "base/ids.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "framework/runtime.hpp"
#include "platform/opener.hpp"
#include "src/app/state.hpp"
#include "src/config/assets.hpp"
#include "src/config/url.hpp"
#include "src/console/accounts.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"

namespace vantu::auth {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kCallbackPath = "/auth/callback";
constexpr std::string_view kDeepLinkRedirect = "vantu://auth/callback";
constexpr std::size_t kRequestLimit = 8192;
constexpr std::string_view kFailureTitle = "로그인하지 못했어요";

// ---- the wait ------------------------------------------------------------------------------------------------

// The first outcome ends it: the authorization code, or why there is none.
class Wait {
 public:
  void finish(Result<std::string> outcome) {
    std::lock_guard lock(mu_);
    if (outcome_) return;
    outcome_.emplace(std::move(outcome));
    done_.notify_all();
  }
  Result<std::string> take() {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return outcome_.has_value(); });
    return std::move(*outcome_);
  }

 private:
  std::mutex mu_;
  std::condition_variable done_;
  std::optional<Result<std::string>> outcome_;
};

// What the redirect's parameters say: the code, or the failure, with the page the browser is shown.
struct Checked {
  Result<std::string> outcome;
  std::string title;
  std::string message;
};

Checked check_callback(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view state) {
  std::map<std::string, std::string> params;
  for (const auto& [name, value] : pairs) params[name] = value;  // of repeated names the last counts
  auto param = [&](const char* name) -> const std::string* {
    auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
  };
  Checked mismatch{Error("로그인 응답의 state 가 일치하지 않아요"), std::string(kFailureTitle),
                   "요청 정보가 일치하지 않아요."};
  if (params.empty()) return mismatch;
  // An error needs no state: the identity server may report it before it has one to send back.
  if (const std::string* error = param("error")) {
    const std::string* description = param("error_description");
    const std::string message = description ? *description : *error;
    return {Error("로그인에 실패했어요: " + message), std::string(kFailureTitle), message};
  }
  if (const std::string* got = param("state"); got == nullptr || *got != state) return mismatch;
  const std::string* code = param("code");
  if (code == nullptr)
    return {Error("로그인 응답에 code 가 없어요"), std::string(kFailureTitle), "인증 코드를 받지 못했어요."};
  return {*code, "성공!", "vantu 데스크톱에 로그인했어요."};
}

// The query of a URL as written: after the first "?", up to a "#".
std::string_view raw_query(std::string_view url) {
  const auto hash = url.find('#');
  url = url.substr(0, hash);
  const auto question = url.find('?');
  return question == std::string_view::npos ? std::string_view() : url.substr(question + 1);
}

// ---- the loopback listener -------------------------------------------------------------------------------------

// Held by the sign-in listening on the callback port, so that a newer sign-in can wait for the port to be free.
std::timed_mutex& listening_mu() {
  static std::timed_mutex mu;
  return mu;
}

// The request target as a URL can hold it: what a browser would have percent-encoded (blanks, controls, non-ASCII,
// a few delimiters, a "%" that starts no escape) is encoded here, so that only a truly broken target fails.
std::string encode_target(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    const bool escape_start = c == '%' && i + 2 < target.size() && hex(target[i + 1]) && hex(target[i + 2]);
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos ||
        (c == '%' && !escape_start)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string http_reply(std::string_view status, std::string_view body) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, body.size(), body);
}

// Serves one connection at a time, from whichever listener has one, until stopped. Everything runs on one strand.
class LoopbackServer : public std::enable_shared_from_this<LoopbackServer> {
 public:
  LoopbackServer(framework::App& app, std::shared_ptr<Wait> wait, std::string state)
      : app_(app),
        strand_(asio::make_strand(app.runtime().executor())),
        wait_(std::move(wait)),
        state_(std::move(state)) {}

  // The redirect names "localhost", which the browser may reach on 127.0.0.1 or on ::1: both must be ours, or
  // whoever holds the other could take the callback. ::1 may be missing only where the system has no IPv6
  // loopback at all, and then nobody else can hold it either.
  Status bind(std::uint16_t port) {
    const auto taken = [port](const boost::system::error_code& ec) {
      return Error(fmt::format("로그인 콜백 포트 {} 를 열 수 없어요 (다른 프로그램이 쓰고 있어요)", port),
                   Error(ec.message()));
    };
    boost::system::error_code ec;
    auto v4 = listen(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return taken(ec);
    auto v6 = listen(tcp::endpoint(asio::ip::address_v6::loopback(), port), ec);
    if (ec && ec != boost::system::errc::address_family_not_supported &&
        ec != boost::system::errc::address_not_available)
      return taken(ec);
    acceptors_.push_back(std::move(v4));
    if (!ec) acceptors_.push_back(std::move(v6));
    return {};
  }

  void start() {
    asio::post(strand_, [self = shared_from_this()] {
      for (auto& acceptor : self->acceptors_) self->accept(acceptor);
    });
  }

  // Closes the listeners and any connection; returns once they are closed (or the runtime no longer runs).
  void stop() {
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    asio::post(strand_, [self = shared_from_this(), closed] {
      self->stopped_ = true;
      boost::system::error_code ignored;
      for (auto& acceptor : self->acceptors_) acceptor.close(ignored);
      self->drop_current();
      self->queue_.clear();
      closed->set_value();
    });
    (void)done.wait_for(std::chrono::seconds(5));
  }

 private:
  tcp::acceptor listen(const tcp::endpoint& at, boost::system::error_code& ec) {
    tcp::acceptor acceptor(strand_);
    ec.clear();
    acceptor.open(at.protocol(), ec);
    if (!ec && at.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return acceptor;
  }

  void accept(tcp::acceptor& acceptor) {
    acceptor.async_accept(asio::bind_executor(
        strand_, [self = shared_from_this(), &acceptor](const boost::system::error_code& ec, tcp::socket socket) {
          if (self->stopped_) return;
          if (ec) return self->wait_->finish(Error(ec.message()));
          self->queue_.push_back(std::move(socket));
          self->serve_next();
          self->accept(acceptor);
        }));
  }

  void serve_next() {
    if (stopped_ || current_ || queue_.empty()) return;
    current_.emplace(std::move(queue_.front()));
    queue_.pop_front();
    request_.clear();
    const std::uint64_t generation = ++generation_;
    // A client that sends nothing cannot hold the listener: its connection goes after kCallbackReadLimit.
    deadline_ = app_.after(kCallbackReadLimit, [weak = weak_from_this(), generation] {
      if (auto self = weak.lock()) {
        asio::post(self->strand_, [self, generation] {
          if (self->generation_ != generation || !self->current_) return;
          self->drop_current();
          self->serve_next();
        });
      }
    });
    read();
  }

  void read() {
    current_->async_read_some(
        asio::buffer(buffer_), asio::bind_executor(strand_, [self = shared_from_this(), generation = generation_](
                                                                const boost::system::error_code& ec, std::size_t n) {
          if (self->stopped_ || self->generation_ != generation || !self->current_) return;
          if (ec && ec != asio::error::eof) {
            self->request_.clear();  // a read error counts as an empty request
            return self->answer();
          }
          self->request_.append(self->buffer_.data(), std::min(n, kRequestLimit - self->request_.size()));
          if (ec == asio::error::eof || self->request_.size() >= kRequestLimit ||
              self->request_.find("\r\n\r\n") != std::string::npos)
            return self->answer();
          self->read();
        }));
  }

  void answer() {
    app_.runtime().cancel(deadline_);
    const std::string text = text::utf8_lossy(request_);
    std::string_view line = text;
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
      const auto start = line.find_first_not_of(" \t\f\v", at);
      if (start == std::string_view::npos) break;
      const auto end = line.find_first_of(" \t\f\v", start);
      words.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      at = end == std::string_view::npos ? line.size() : end;
    }
    const std::string target = words.size() > 1 ? std::string(words[1]) : "/";

    // The view reads this string, so it must outlive `parsed`.
    const std::string absolute = "http://localhost" + encode_target(target);
    auto parsed = boost::urls::parse_uri(absolute);
    if (!parsed) {
      drop_current();
      return wait_->finish(Error(parsed.error().message()));
    }
    if (std::string_view(parsed->encoded_path()) != kCallbackPath) return reply("404 Not Found", "", {});
    std::vector<std::pair<std::string, std::string>> pairs;
    if (parsed->has_query()) pairs = text::form_pairs(parsed->encoded_query());
    Checked checked = check_callback(pairs, state_);
    const bool failed = !checked.outcome.ok();
    // The page goes out first; only then does the wait end (and the listeners close).
    reply(failed ? "400 Bad Request" : "200 OK", callback_page(failed, checked.title, checked.message),
          [wait = wait_, outcome = std::move(checked.outcome)]() mutable { wait->finish(std::move(outcome)); });
  }

  void reply(std::string_view status, std::string_view body, std::function<void()> then) {
    auto bytes = std::make_shared<std::string>(http_reply(status, body));
    asio::async_write(*current_, asio::buffer(*bytes),
                      asio::bind_executor(strand_, [self = shared_from_this(), bytes, then = std::move(then)](
                                                       const boost::system::error_code&, std::size_t) {
                        self->drop_current();
                        if (then) then();
                        self->serve_next();
                      }));
  }

  void drop_current() {
    if (!current_) return;
    boost::system::error_code ignored;
    current_->shutdown(tcp::socket::shutdown_send, ignored);
    current_->close(ignored);
    current_.reset();
    ++generation_;
  }

  framework::App& app_;
  asio::strand<asio::any_io_executor> strand_;
  std::shared_ptr<Wait> wait_;
  const std::string state_;
  std::list<tcp::acceptor> acceptors_;  // stable addresses for the pending accepts
  std::deque<tcp::socket> queue_;
  std::optional<tcp::socket> current_;
  std::array<char, kRequestLimit> buffer_{};
  std::string request_;
  std::uint64_t generation_ = 0;
  Scheduler::TaskId deadline_ = 0;
  bool stopped_ = false;
};

// ---- the callback page -----------------------------------------------------------------------------------------

struct Star {
  const char *left, *top, *size, *delay;
};
constexpr Star kStars[] = {
    {"8", "12", "6", "0"},    {"22", "70", "4", "1.2"}, {"31", "28", "8", "0.4"}, {"46", "8", "5", "2.1"},
    {"58", "84", "6", "0.8"}, {"66", "18", "9", "1.6"}, {"74", "62", "4", "0.2"}, {"83", "36", "7", "2.6"},
    {"91", "78", "5", "1"},   {"14", "88", "7", "1.9"}, {"39", "92", "5", "0.6"}, {"52", "44", "4", "2.4"},
    {"88", "10", "6", "1.4"}, {"5", "52", "5", "0.9"},  {"70", "94", "8", "2.2"},
};

// The embedded picture as a data URL; empty when the build carries none.
std::string webp_data_url(std::string_view key) {
  auto bytes = assets::shell_assets().get(key);
  if (!bytes) return {};
  return "data:image/webp;base64," +
         base64::encode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

constexpr std::string_view kPageStyle = R"CSS(*{box-sizing:border-box}
html,body{height:100%;margin:0}
body{font:15px/1.6 -apple-system,BlinkMacSystemFont,"Apple SD Gothic Neo","Pretendard","Noto Sans CJK KR",sans-serif;color:#f2f0f5;background:#140f3a var(--backdrop) center/cover no-repeat;display:grid;place-items:center;overflow:hidden}
.veil{position:fixed;inset:0;background:linear-gradient(135deg,rgba(28,12,92,.72),rgba(38,52,190,.55));backdrop-filter:blur(3px);-webkit-backdrop-filter:blur(3px)}
.sky{position:fixed;inset:0;pointer-events:none}
.sky i{position:absolute;border-radius:50%;background:#c9b8ff;opacity:.5;animation:twinkle 3.2s ease-in-out infinite}
@keyframes twinkle{0%,100%{opacity:.15}50%{opacity:.8}}
.bix{position:fixed;width:220px;left:9%;top:12%;filter:blur(7px);opacity:.75;animation:float 7s ease-in-out infinite}
@keyframes float{0%,100%{transform:translateY(0)}50%{transform:translateY(-14px)}}
.card{position:relative;width:min(480px,calc(100vw - 32px));padding:36px 32px 30px;border-radius:14px;text-align:center;background:#26252b;border:1px solid rgba(255,255,255,.07);box-shadow:0 30px 80px rgba(8,4,40,.55);animation:rise .5s cubic-bezier(.2,.9,.3,1.2) both}
@keyframes rise{from{opacity:0;transform:translateY(16px) scale(.97)}to{opacity:1;transform:none}}
.spark{position:relative;display:inline-block}
.spark::before,.spark::after{content:"✦ · ✧ · ✦";position:absolute;left:50%;transform:translateX(-50%);font-size:11px;color:#8f8aa3;letter-spacing:6px;white-space:nowrap}
.spark::before{top:-12px}
.spark::after{bottom:-8px}
.mark{display:block;width:88px;height:88px;fill:none;stroke-width:4;stroke-linecap:round;stroke-linejoin:round}
.mark circle{stroke:#55545c}
.mark.ok path{stroke:#3fcf6e;stroke-dasharray:40;stroke-dashoffset:40;animation:draw .5s ease-out .35s forwards}
.mark.fail path{stroke:#ff8a7a}
@keyframes draw{to{stroke-dashoffset:0}}
h1{font-size:21px;margin:8px 0 6px}
.message{color:#e6e3ee;margin:0}
.hint{font-size:13px;color:#a7a3b3;margin:12px 0 0}
@media (prefers-reduced-motion:reduce){*,*::before,*::after{animation:none!important}.mark.ok path{stroke-dashoffset:0}}
)CSS";

}  // namespace

// ---- values of one sign-in -------------------------------------------------------------------------------------

std::string random_urlsafe(std::size_t bytes) {
  std::string raw(bytes, '\0');
  random_bytes(std::span(reinterpret_cast<unsigned char*>(raw.data()), raw.size()));
  return base64::url_encode(raw);
}

std::string code_challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64::url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

RedirectMode redirect_mode(std::optional<std::string_view> variable, state::AuthRedirect setting) {
  if (variable == "loopback") return RedirectMode::Loopback;
  if (variable == "deep-link") return RedirectMode::DeepLink;
  return setting == state::AuthRedirect::DeepLink ? RedirectMode::DeepLink : RedirectMode::Loopback;
}

std::uint16_t callback_port(std::optional<std::string_view> variable) {
  if (!variable) return kDefaultCallbackPort;
  const auto port = text::parse_u64(*variable);
  if (!port || *port == 0 || *port > 65535) return kDefaultCallbackPort;
  return static_cast<std::uint16_t>(*port);
}

Result<std::string> authorization_url(const state::Environment& environment, std::string_view redirect_uri,
                                      std::string_view challenge, std::string_view state) {
  std::string_view base = environment.keycloak_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  const std::string endpoint =
      std::string(base) + "/realms/" + environment.keycloak_realm + "/protocol/openid-connect/auth";
  if (auto checked = config::parse_absolute(endpoint); !checked)
    return checked.error().context("Keycloak 주소가 올바르지 않아요");
  const std::pair<std::string_view, std::string_view> params[] = {
      {"client_id", environment.keycloak_client_id},
      {"response_type", "code"},
      {"scope", "openid"},
      {"redirect_uri", redirect_uri},
      {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
      {"state", state},
      {"ui_locales", "ko"},
  };
  std::string url = endpoint;
  char separator = '?';
  for (const auto& [key, value] : params) {
    url += separator;
    url += text::form_urlencode(key);
    url += '=';
    url += text::form_urlencode(value);
    separator = '&';
  }
  return url;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

std::string callback_page(bool failed, std::string_view title, std::string_view message) {
  std::string stars;
  for (const Star& s : kStars)
    stars += fmt::format(R"(<i style="left:{}%;top:{}%;width:{}px;height:{}px;animation-delay:{}s"></i>)", s.left,
                         s.top, s.size, s.size, s.delay);
  const std::string mark =
      failed
          ? R"(<svg class="mark fail" viewBox="0 0 52 52"><circle cx="26" cy="26" r="23"/><path d="M26 15v14M26 36v1"/></svg>)"
          : R"(<svg class="mark ok" viewBox="0 0 52 52"><circle cx="26" cy="26" r="23"/><path d="M15 27l7 7 15-16"/></svg>)";
  const std::string_view hint =
      failed ? "vantu 앱으로 돌아가 다시 시도해 주세요." : "이제 이 창 혹은 탭을 닫아도 돼요.";
  return fmt::format(
      "<!doctype html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>vantu</title>\n"
      "<style>:root{{--backdrop:url({})}}\n{}</style>\n</head>\n<body>\n<div class=\"veil\"></div>\n"
      "<div class=\"sky\">{}</div>\n<img class=\"bix\" src=\"{}\" alt=\"\">\n<main class=\"card\">\n"
      "<div class=\"spark\">{}</div>\n<h1>{}</h1>\n<p class=\"message\">{}</p>\n<p class=\"hint\">{}</p>\n"
      "</main>\n</body>\n</html>\n",
      webp_data_url("/assets/universe.webp"), kPageStyle, stars, webp_data_url("/assets/characters/bix.webp"), mark,
      html_escape(title), html_escape(message), hint);
}

// ---- the sign-in -----------------------------------------------------------------------------------------------

namespace {
constexpr std::string_view kCancelled = "로그인을 취소했어요";
}

bool cancel_login(console::ConsoleState& state) {
  std::optional<one_shot::Sender<bool>> cancel;
  {
    std::lock_guard lock(state.login_cancel_mu);
    cancel.swap(state.login_cancel);
  }
  return cancel && cancel->send(true);
}

Result<AccountSummary> login(framework::App& app) {
  auto& console = app.state<console::ConsoleState>();
  // 1-3. What this sign-in uses.
  const state::Settings settings = state::settings_snapshot(app.state<state::AppState>());
  const state::Environment& environment = settings.environment;
  const std::string verifier = random_urlsafe(48);
  const std::string challenge = code_challenge(verifier);
  const std::string expected_state = random_urlsafe(24);
  const char* mode_variable = std::getenv("VANTU_AUTH_REDIRECT");
  const RedirectMode mode = redirect_mode(mode_variable ? std::optional<std::string_view>(mode_variable) : std::nullopt,
                                          settings.auth_redirect);

  // A waiting sign-in ends before this one takes its place (and, in loopback mode, its port): it is told it was
  // cancelled rather than finding its channel closed or its port taken by us.
  (void)cancel_login(console);

  auto wait = std::make_shared<Wait>();
  std::shared_ptr<LoopbackServer> server;
  std::unique_lock<std::timed_mutex> listening(listening_mu(), std::defer_lock);
  std::optional<one_shot::Receiver<std::string>> callback;
  std::string redirect_uri;
  if (mode == RedirectMode::Loopback) {
    // 4. The listeners, before anything else happens.
    const char* port_variable = std::getenv("VANTU_AUTH_CALLBACK_PORT");
    const std::uint16_t port =
        callback_port(port_variable ? std::optional<std::string_view>(port_variable) : std::nullopt);
    // An older sign-in still listening is ending (cancelled above, or once it has put its cancel signal out).
    while (!listening.try_lock_for(std::chrono::milliseconds(50))) (void)cancel_login(console);
    server = std::make_shared<LoopbackServer>(app, wait, expected_state);
    if (auto bound = server->bind(port); !bound) return bound.error();
    redirect_uri = fmt::format("http://localhost:{}{}", port, kCallbackPath);
  } else {
    // 5. The deep-link channel.
    auto [sender, receiver] = one_shot::channel<std::string>();
    {
      std::lock_guard lock(console.login_callback_mu);
      console.login_callback = std::move(sender);
    }
    callback.emplace(std::move(receiver));
    redirect_uri = std::string(kDeepLinkRedirect);
  }

  // 6. The authorization request.
  auto url = authorization_url(environment, redirect_uri, challenge, expected_state);
  if (!url) {
    if (server) server->stop();
    return url.error();
  }

  // 7. This sign-in's cancel signal; one still there belongs to an older sign-in, which ends.
  auto [cancel_sender, cancel_receiver] = one_shot::channel<bool>();
  {
    std::optional<one_shot::Sender<bool>> older;
    {
      std::lock_guard lock(console.login_cancel_mu);
      older.swap(console.login_cancel);
      console.login_cancel = std::move(cancel_sender);
    }
    if (older) (void)older->send(true);
  }

  // The three ways the wait ends. The cancel signal also ends the keychain's wait for the person, later on.
  auto cancelled = std::make_shared<CancelSignal>();
  cancel_receiver.on_ready([wait, cancelled](std::optional<bool> sent) {
    wait->finish(Error(std::string(kCancelled)));
    if (sent) cancelled->fire();
  });
  if (callback) {
    callback->on_ready([wait, expected_state](std::optional<std::string> redirected) {
      if (!redirected) return wait->finish(Error("로그인 콜백을 받지 못했어요"));
      wait->finish(check_callback(text::form_pairs(raw_query(*redirected)), expected_state).outcome);
    });
  }
  const Scheduler::TaskId timer =
      app.after(kSignInTimeLimit, [wait] { wait->finish(Error("로그인 시간이 초과됐어요 (5분)")); });
  if (server) server->start();

  // 8. The browser.
  auto opener = app.try_state<platform::Opener>();
  Status opened = opener ? opener->open(*url) : Status(Error("no opener"));
  if (!opened) wait->finish(opened.error().context("브라우저를 열 수 없어요"));

  // 9-11. The wait, then the listeners closed and the callback slot emptied (a newer sign-in's stays). The cancel
  // slot stays until the keychain has answered: the person may still cancel while its prompt is open.
  Result<std::string> code = wait->take();
  app.runtime().cancel(timer);
  if (server) {
    server->stop();
    listening.unlock();
  }
  const auto release_cancel = [&, &cancel_receiver = cancel_receiver] {
    std::lock_guard lock(console.login_cancel_mu);
    if (console.login_cancel && console.login_cancel->pairs_with(cancel_receiver)) console.login_cancel.reset();
  };
  if (callback) {
    std::lock_guard lock(console.login_callback_mu);
    if (console.login_callback && console.login_callback->pairs_with(*callback)) console.login_callback.reset();
  }
  if (!code) {
    release_cancel();
    return code.error();
  }

  // 12-17. The exchange, the keychain, the session, accounts.json.
  auto tokens = exchange_code(app, environment, *code, verifier, redirect_uri);
  if (!tokens || !tokens->refresh_token) release_cancel();
  if (!tokens) return tokens.error();
  if (!tokens->refresh_token) return Error("서버가 refresh 토큰을 보내지 않았어요");
  auto kept = keychain_set(app, environment.name, *tokens->refresh_token, cancelled.get());
  release_cancel();
  if (!kept) return cancelled->fired() ? Error(std::string(kCancelled)) : kept.error();
  auto account = store_session(app, environment.name, tokens->access_token, tokens->expires_in);
  if (!account) return account.error();
  accounts::upsert_account(app.state<state::AppState>().data_dir, environment.name, *account, app.clock().wall());
  return account;
}

}  // namespace vantu::auth
