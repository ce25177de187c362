#pragma once
// The service's data answers: agents, conversations, spaces and the rest the palette and the console read, on
// exactly the paths and queries the application sends.

#include <httplib.h>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace vantu::devservice {

// Writes the answer from the signed-in user's data.
using DataAnswer = std::function<void(const nlohmann::json& data, httplib::Response&)>;

// The answer of a bearer request on exactly the paths and queries the application sends; none for any other.
std::optional<DataAnswer> data_route(const httplib::Request& req);

}  // namespace vantu::devservice
