#pragma once
// What both listeners of the dev service share: one HTTP listener on 127.0.0.1 that can go down and up again on
// its port, and the small readers and writers of requests and answers.

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace vantu::devservice {

std::string lower_ascii(std::string s);
std::string raw_query(const httplib::Request& req);
// The decoded names of the query's parameters, in order.
std::vector<std::string> query_keys(const httplib::Request& req);
// The value of one cookie from the request's Cookie headers.
std::optional<std::string> cookie_value(const httplib::Request& req, std::string_view name);
void send_json(httplib::Response& res, int status, const nlohmann::json& body);
void send_error(httplib::Response& res, int status, std::string_view message);
// The 400 page of a refused authorization request. It names the fault, never a value the request carried.
void send_bad_authorization(httplib::Response& res, std::string_view fault);

// One HTTP listener on 127.0.0.1 that can be taken down and brought up again on the same port.
class HttpListener {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit HttpListener(Handler handler) : handler_(std::move(handler)) {}
  ~HttpListener() { stop(); }

  Status start(std::uint16_t port);
  void stop();

  bool up() const { return server_ != nullptr; }
  std::uint16_t port() const { return port_; }

 private:
  Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

}  // namespace vantu::devservice
