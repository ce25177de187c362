#pragma once
// The application's shared HTTP client: one per process, cheap to copy, safe to use from any thread. Requests
// share one connection cache, so consecutive requests to a host reuse a kept-alive connection.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vantu::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Which redirects a request follows: every one to http or https, none (the redirect is the response), or only
// those to https.
enum class Redirects { Follow, None, HttpsOnly };

struct Request {
  std::string method = "GET";
  std::string url = {};
  Headers headers = {};
  std::string body = {};
  // Each replaces the client's setting of the same name for this request.
  std::optional<std::chrono::milliseconds> timeout = {};
  std::optional<std::chrono::milliseconds> connect_timeout = {};
  std::optional<std::chrono::seconds> read_timeout = {};
  std::optional<Redirects> redirects = {};
};

struct Response {
  long status = 0;
  // Every header of the final response, in order as received (several Set-Cookie lines stay apart).
  Headers headers = {};
  std::string body = {};

  // The first value of a header, the name compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // Every value of a header, in order.
  std::vector<std::string> header_values(std::string_view name) const;
};

struct ClientOptions {
  std::string user_agent = "vantu-desktop/0.1.0";
  // From sending until the response is complete; zero: no limit.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  // Until the connection stands; none: the library's own limit.
  std::optional<std::chrono::milliseconds> connect_timeout = {};
  // A request fails when no byte arrives for this long; none: no such limit.
  std::optional<std::chrono::seconds> read_timeout = {};
  Redirects redirects = Redirects::Follow;
};

class Client {
 public:
  // Builds the client (the shared connection cache and the library's global state).
  static Result<Client> create(ClientOptions options = {});

  // Sends one request; any HTTP status is a response, only transport failures are errors.
  Result<Response> send(const Request& request) const;
  Result<Response> get(std::string url) const { return send(Request{.url = std::move(url)}); }

  const ClientOptions& options() const;

 private:
  struct Shared;
  explicit Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace vantu::http
