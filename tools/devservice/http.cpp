#include "tools/devservice/http.hpp"

#include <sys/socket.h>

#include <chrono>
#include <sstream>

#include "tools/devservice/codec.hpp"

namespace vantu::devservice {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string raw_query(const httplib::Request& req) {
  auto q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

std::vector<std::string> query_keys(const httplib::Request& req) {
  std::vector<std::string> keys;
  std::istringstream in(raw_query(req));
  for (std::string pair; std::getline(in, pair, '&');) {
    if (pair.empty()) continue;
    keys.push_back(httplib::detail::decode_url(pair.substr(0, pair.find('=')), true));
  }
  return keys;
}

// The value of one cookie from the request's Cookie headers.
std::optional<std::string> cookie_value(const httplib::Request& req, std::string_view name) {
  const auto n = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < n; ++i) {
    std::istringstream in(req.get_header_value("Cookie", i));
    for (std::string part; std::getline(in, part, ';');) {
      auto b = part.find_first_not_of(' ');
      if (b == std::string::npos) continue;
      part.erase(0, b);
      auto eq = part.find('=');
      if (eq != std::string::npos && std::string_view(part).substr(0, eq) == name) return part.substr(eq + 1);
    }
  }
  return std::nullopt;
}

void send_json(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, std::string_view message) {
  send_json(res, status, nlohmann::json{{"error", {{"message", message}}}});
}

// The 400 page of a refused authorization request. It names the fault, never a value the request carried.
void send_bad_authorization(httplib::Response& res, std::string_view fault) {
  res.status = 400;
  res.set_content(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bad sign-in request</title>"
      "</head><body><h1>Bad sign-in request</h1><p>" +
          html_escape(fault) + "</p></body></html>\n",
      "text/html; charset=utf-8");
}

namespace {

// Only "SO_REUSEADDR": the library's default also sets SO_REUSEPORT, which would let a second service share a port.
void reuse_address_only(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

}  // namespace

Status HttpListener::start(std::uint16_t port) {
  if (server_) return {};
  auto server = std::make_unique<httplib::Server>();
  server->set_socket_options(reuse_address_only);
  // One request per connection: a listener taken down answers nothing more, and stopping never waits on an
  // idle kept-alive connection.
  server->set_keep_alive_max_count(1);
  server->set_keep_alive_timeout(1);
  const std::string any = ".*";
  server->Get(any, handler_).Post(any, handler_).Put(any, handler_).Delete(any, handler_).Patch(any, handler_);
  int bound = port == 0 ? server->bind_to_any_port("127.0.0.1") : (server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return Error("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = static_cast<std::uint16_t>(bound);
  auto* s = server.get();
  thread_ = std::thread([s] { s->listen_after_bind(); });
  server_ = std::move(server);
  // stop() does nothing to a server that has not started running yet, so wait for it.
  for (int i = 0; i < 5000 && !s->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (s->is_running()) return {};
  stop();
  return Error("the listener on 127.0.0.1:" + std::to_string(port_) + " did not start");
}

void HttpListener::stop() {
  if (!server_) return;
  server_->stop();
  thread_.join();
  server_.reset();
}

}  // namespace vantu::devservice
