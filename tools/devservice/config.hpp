#pragma once
// The dev service's run-time configuration (POST /__dev/config): what tests and the demo may change, checked whole
// before any of it applies.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "tools/devservice/dev_service.hpp"

namespace vantu::devservice {

struct Config {
  std::vector<std::pair<std::string, ScriptedAnswer>> answers;
  std::optional<std::string> user;
  std::optional<Denial> deny;
  std::optional<bool> rotation;
  std::optional<std::chrono::seconds> lifetime;
  std::optional<Release> publish;
  std::vector<std::pair<Listener, bool>> listeners;
};

// The configuration a request carries; unknown keys and wrong types are refused.
Result<Config> parse_config(const nlohmann::json& body);

}  // namespace vantu::devservice
