#pragma once
// One call of a named command from a page, and the one-shot channel that answers it.

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantu::framework {

class App;
class Window;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// What settles the page's pending call. The first answer wins; later ones are dropped, so a command that
// answers twice by mistake can never confuse the page. Safe to use from any thread.
class Responder {
 public:
  virtual ~Responder() = default;

  void resolve(Json value) {
    if (claim()) deliver_json(std::move(value));
  }
  void resolve_bytes(Bytes bytes) {
    if (claim()) deliver_bytes(std::move(bytes));
  }
  void reject(std::string message) {
    if (claim()) deliver_error(std::move(message));
  }
  bool answered() const { return answered_.load(); }

 protected:
  virtual void deliver_json(Json value) = 0;
  virtual void deliver_bytes(Bytes bytes) = 0;
  virtual void deliver_error(std::string message) = 0;

 private:
  bool claim() { return !answered_.exchange(true); }
  std::atomic<bool> answered_{false};
};

using ResponderPtr = std::shared_ptr<Responder>;

struct Invocation {
  std::string command;
  // Normally a JSON object; a page may also send a raw byte body.
  std::variant<Json, Bytes> payload = Json::object();
  std::string window_label;
  std::string page_url;
  bool top_frame = true;
  ResponderPtr responder;
  App* app = nullptr;
  // The calling window; null when it went away before the call arrived.
  std::shared_ptr<Window> window;
  // Argument key → a key the page gave twice within that argument: such an argument cannot be read.
  std::map<std::string, std::string> repeated_args;
};

// The page's rejection text for a command whose body threw; the reason is left out when nothing could be said.
inline std::string command_failed_text(std::string_view command, std::string_view reason) {
  std::string text = "Command ";
  text.append(command).append(" failed");
  if (!reason.empty()) text.append(": ").append(reason);
  return text;
}

}  // namespace vantu::framework
