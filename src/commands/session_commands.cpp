// Session and account commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> host_access_token(Call& call) {
  return not_available(call);
}

Result<Json> host_auth_required(Call& call) {
  return not_available(call);
}

Result<Json> host_logout(Call& call) {
  return not_available(call);
}

// The one Sync entry in this module. The other six run as runtime tasks, so this one can be
// answered while an earlier account change is still under way.
Result<Json> host_accounts(Call& call) {
  return not_available(call);
}

Result<Json> host_account_add(Call& call) {
  return not_available(call);
}

Result<Json> host_account_switch(Call& call) {
  return not_available(call);
}

Result<Json> host_account_remove(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
