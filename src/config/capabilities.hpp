#pragma once
// Which window, from which page origin, may call which command. Built once from the declarations in
// capabilities/ and read-only afterwards; the framework's bridge asks it before any command runs.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "src/config/patterns.hpp"
#include "src/config/permissions.hpp"

namespace vantu::config {

// One capability as declared in capabilities/*.json: the windows it serves, the origins it admits and the
// permissions it grants.
struct CapabilityDecl {
  std::string_view identifier;
  std::span<const std::string_view> windows;
  bool local = false;
  std::span<const std::string_view> remote;
  std::span<const std::string_view> permissions;
};

// The declarations compiled in from capabilities/ (generated at build time).
std::span<const CapabilityDecl> builtin_capabilities();

struct CommandGrant {
  std::vector<Glob> windows;
  std::vector<Glob> webviews;        // empty in every grant of ours: the window label decides
  std::optional<UrlPattern> remote;  // none: the grant is for local pages
};

// Who is calling: the label of the window, that of the calling web view, and the page's current address.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
};

class CapabilitySet {
 public:
  using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

  // local_schemes: the schemes whose pages count as local (the framework's scheme of the embedded shell and
  // the application's own "vantu").
  static Result<CapabilitySet> resolve(const ManifestTable& manifests, std::span<const CapabilityDecl> decls,
                                       std::vector<std::string> local_schemes);

  // Whether the caller may run `command`. The remote grants serve a page only while a console development
  // address is in force and the page is on that very origin; otherwise a local process listening on the
  // development port would inherit the console's commands.
  bool allows(std::string_view command, const Caller& caller, const Url* dev_origin) const;
  // The same with the development address as text (parsed on each call).
  bool allows(std::string_view command, const Caller& caller, const std::optional<std::string>& dev_console_url) const;

  const GrantMap& allowed() const { return allowed_; }
  const GrantMap& denied() const { return denied_; }
  const std::vector<std::string>& local_schemes() const { return local_schemes_; }

 private:
  GrantMap allowed_;
  GrantMap denied_;
  std::vector<std::string> local_schemes_;
};

// The console development address in force, as the check compares pages against it. Written when it may have
// changed (at start and on every settings save), read on every call without a parse or a settings copy.
class DevOrigin {
 public:
  // None, or an address that does not parse, clears it.
  void set(const std::optional<std::string>& url);
  std::shared_ptr<const Url> get() const { return origin_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::shared_ptr<const Url>> origin_;
};

// The check in the shape the framework's bridge calls it: window label, page address, command name.
std::function<bool(std::string_view, std::string_view, std::string_view)> capability_check(
    std::shared_ptr<const CapabilitySet> set, std::shared_ptr<const DevOrigin> dev_origin);

// The page's rejection text for a call the check refused.
std::string not_allowed_text(std::string_view command);

}  // namespace vantu::config
