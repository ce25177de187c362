#pragma once
// The person at the computer confirming they are its owner with their own password, in the desktop's own prompt.
// The Linux implementation asks polkit for our own action; tests use a scripted fake.

#include <memory>
#include <string_view>

namespace vantu::platform {

// The owner's answer: passed, refused or cancelled, or the prompt ended without saying.
enum class OwnerAnswer { Yes, No, NoReply };

// The action the desktop's authentication agent is asked about (installed under share/polkit-1/actions).
inline constexpr std::string_view kOwnerAction = "io.vantu.desktop.authenticate-owner";

class OwnerAuth {
 public:
  virtual ~OwnerAuth() = default;
  // Whether a prompt can be shown at all; answers within about a second.
  virtual bool available() = 0;
  // Shows the prompt with the reason and blocks until the user answers, however long that takes.
  virtual OwnerAnswer evaluate(std::string_view reason) = 0;
};

// No way to ask: never available.
class UnavailableOwnerAuth final : public OwnerAuth {
 public:
  bool available() override { return false; }
  OwnerAnswer evaluate(std::string_view) override { return OwnerAnswer::NoReply; }
};

// polkit on the system bus: available when the authority answers within a second and knows our action.
std::shared_ptr<OwnerAuth> polkit_owner_auth();

}  // namespace vantu::platform
