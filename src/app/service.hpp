#pragma once
// The hosted service's HTTP interface as every caller reaches it: addresses under the environment's platformUrl,
// answers whose payload may sit under "data", and the status texts its error messages quote.

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "src/app/settings.hpp"

namespace vantu::service {

// platformUrl without any trailing "/".
std::string base_url(const state::Environment& environment);

// The base followed by `path` ("/api/v1/…", with its query when it has one).
std::string api_url(const state::Environment& environment, std::string_view path);

// The member "data" of an object answer when it has one, else the whole answer.
const json::Value& payload(const json::Value& answer);

// The standard reason phrase of an HTTP status ("Not Found"); empty for a status without one.
std::string_view reason_phrase(long status);

}  // namespace vantu::service
