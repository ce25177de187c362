// Window, title-bar and link commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> host_open_external(Call& call) {
  // Read first, so a url that cannot be read is answered with its own error and not_available is
  // never reached. The other four commands here read no argument.
  auto url = call.arg<std::string>("url");
  if (!url) return url.error();
  return not_available(call);
}

Result<Json> host_mini_open(Call& call) {
  return not_available(call);
}

Result<Json> host_titlebar_double_click(Call& call) {
  return not_available(call);
}

Result<Json> host_titlebar_inline(Call& call) {
  return not_available(call);
}

Result<Json> work_island_open(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
