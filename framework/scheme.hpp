#pragma once
// Custom URI schemes: a request from a web view and the one-shot answer, which may come later from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantu::framework {

class App;

using Header = std::pair<std::string, std::string>;

struct SchemeRequest {
  std::string method = "GET";
  std::string url;  // the full URL, "vantu://localhost/__vantu/palette?x"
  std::vector<Header> headers;
  std::vector<std::uint8_t> body;
  std::string window_label;  // the window whose web view asked; empty when unknown
};

struct SchemeResponse {
  std::uint16_t status = 200;
  std::vector<Header> headers;  // include Content-Type here: backends send it from this list
  std::vector<std::uint8_t> body;

  static SchemeResponse text(std::uint16_t status, std::string content_type, std::string_view body) {
    SchemeResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(content_type));
    r.body.assign(body.begin(), body.end());
    return r;
  }
  // The value of a header, compared without regard to ASCII case; empty when absent.
  std::string header(std::string_view name) const;
};

// Settles one scheme request. The first answer wins; dropping the last copy without answering answers 500, so a
// page never waits forever. Safe to use from any thread.
class SchemeResponder {
 public:
  using Deliver = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Deliver deliver);

  void respond(SchemeResponse response) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Registered per scheme name; may answer at once or keep the responder and answer later.
using SchemeHandler = std::function<void(App& app, SchemeRequest request, SchemeResponder responder)>;

}  // namespace vantu::framework
