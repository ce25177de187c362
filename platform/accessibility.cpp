/*
 * Chooses lazily between two sources: the fallback runs only without a focused answer, and may be
 * unset.
 */
#include "platform/accessibility.hpp"

namespace vantu::platform {

std::optional<std::string> choose_selection(std::optional<std::string> focused,
                                            const std::function<std::optional<std::string>()>& primary) {
  if (focused) return focused;
  return primary ? primary() : std::nullopt;
}

}  // namespace vantu::platform
