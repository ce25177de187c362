/*
 * Both messages are built by the shared JSON error helpers; just their text is handed back, for
 * callers to wrap.
 */
#include "src/app/arg_value.hpp"

#include "base/json.hpp"

namespace vantu::commands {

std::string type_error_text(const Json& value, std::string_view expected) {
  return json::invalid_type(value, expected).text();
}

std::string value_error_text(const Json& value, std::string_view expected) {
  return json::invalid_value(value, expected).text();
}

}  // namespace vantu::commands
