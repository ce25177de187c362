// The owner's password through polkit: CheckAuthorization of our own action for our own process, with the user
// allowed to answer the desktop's authentication agent. Nothing is kept between calls.
#include <polkit/polkit.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/owner_auth.hpp"

namespace vantu::platform {
namespace {

constexpr std::chrono::seconds kAvailableLimit{1};

template <typename T>
struct Unref {
  void operator()(T* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

// The authority when it runs on the system bus and knows our action.
bool authority_knows_action() {
  GError* error = nullptr;
  Owned<PolkitAuthority> authority(polkit_authority_get_sync(nullptr, &error));
  if (error != nullptr) g_error_free(error);
  if (!authority) return false;
  gchar* owner = polkit_authority_get_owner(authority.get());
  if (owner == nullptr) return false;
  g_free(owner);
  GList* actions = polkit_authority_enumerate_actions_sync(authority.get(), nullptr, &error);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  bool known = false;
  for (GList* a = actions; a != nullptr; a = a->next) {
    auto* description = static_cast<PolkitActionDescription*>(a->data);
    if (std::string_view(polkit_action_description_get_action_id(description)) == kOwnerAction) known = true;
  }
  g_list_free_full(actions, g_object_unref);
  return known;
}

// `refused` tells an authority that would not take the call from us at all (rather than a user's answer).
OwnerAnswer check(PolkitAuthority* authority, PolkitSubject* subject, PolkitDetails* details, bool* refused) {
  GError* error = nullptr;
  const std::string action(kOwnerAction);
  Owned<PolkitAuthorizationResult> result(polkit_authority_check_authorization_sync(
      authority, subject, action.c_str(), details, POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, nullptr,
      &error));
  if (error != nullptr) {
    if (refused != nullptr) *refused = g_error_matches(error, POLKIT_ERROR, POLKIT_ERROR_NOT_AUTHORIZED);
    g_error_free(error);
    return OwnerAnswer::NoReply;
  }
  if (!result) return OwnerAnswer::NoReply;
  return polkit_authorization_result_get_is_authorized(result.get()) ? OwnerAnswer::Yes : OwnerAnswer::No;
}

class PolkitOwnerAuth final : public OwnerAuth {
 public:
  bool available() override {
    // A bus that accepts the connection and never answers must not hold the caller: the look-up runs on a
    // thread of its own and is abandoned after the limit.
    auto answer = std::make_shared<std::promise<bool>>();
    auto known = answer->get_future();
    std::thread([answer] { answer->set_value(authority_knows_action()); }).detach();
    if (known.wait_for(kAvailableLimit) != std::future_status::ready) return false;
    return known.get();
  }

  OwnerAnswer evaluate(std::string_view reason) override {
    GError* error = nullptr;
    Owned<PolkitAuthority> authority(polkit_authority_get_sync(nullptr, &error));
    if (error != nullptr) g_error_free(error);
    if (!authority) return OwnerAnswer::NoReply;
    Owned<PolkitSubject> subject(
        polkit_unix_process_new_for_owner(static_cast<gint>(::getpid()), 0, static_cast<gint>(::getuid())));
    Owned<PolkitDetails> details(polkit_details_new());
    const std::string text(reason);
    // The agent may show the console's reason in place of the action's message; an authority that refuses
    // details from an ordinary caller is asked again without them.
    polkit_details_insert(details.get(), "polkit.message", text.c_str());
    polkit_details_insert(details.get(), "reason", text.c_str());
    bool refused = false;
    const OwnerAnswer answer = check(authority.get(), subject.get(), details.get(), &refused);
    if (!refused) return answer;
    return check(authority.get(), subject.get(), nullptr, nullptr);
  }
};

}  // namespace

std::shared_ptr<OwnerAuth> polkit_owner_auth() { return std::make_shared<PolkitOwnerAuth>(); }

}  // namespace vantu::platform
