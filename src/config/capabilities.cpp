/*
 * Turns capability declarations into per-command grants and decides from them whether a page may
 * run a command. Resolving expands each declaration's permissions and stores one grant per command
 * and admitted origin, in an allowed and a denied map. A check classifies the page address once,
 * then consults the denied map before the allowed one, and a command with no matching grant is
 * refused. The development origin is kept apart from the set, because it can change while the
 * grants stay fixed.
 */
#include "src/config/capabilities.hpp"

#include <algorithm>
#include <set>

namespace vantu::config {
namespace {

// Three states: local, remote with a parsed address, or neither. The last stands for an unreadable
// address and matches no grant.
struct PageOrigin {
  bool local = false;
  std::optional<Url> url;  // parsed address of a remote page
};

PageOrigin classify(std::string_view page_url, const std::vector<std::string>& local_schemes) {
  PageOrigin origin;
  auto url = parse_url(page_url);
  if (!url) return origin;  // an unreadable address is neither local nor any remote pattern
  origin.local = std::find(local_schemes.begin(), local_schemes.end(), url->scheme) != local_schemes.end();
  if (!origin.local) origin.url = std::move(*url);
  return origin;
}

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
  return std::any_of(globs.begin(), globs.end(), [&](const Glob& g) { return g.matches(label); });
}

// A remote grant needs both the development origin and its own pattern to match, so a null
// `dev_origin` switches all remote grants off. A grant without a pattern serves local pages only.
// After that, either label is enough.
bool grant_matches(const CommandGrant& grant, const Caller& caller, const PageOrigin& origin, const Url* dev_origin) {
  if (grant.remote) {
    if (origin.local || !origin.url || !dev_origin || !same_origin(*origin.url, *dev_origin) ||
        !grant.remote->matches(*origin.url)) {
      return false;
    }
  } else if (!origin.local) {
    return false;
  }
  return any_matches(grant.webviews, caller.webview_label) || any_matches(grant.windows, caller.window_label);
}

bool any_grant(const CapabilitySet::GrantMap& map, std::string_view command, const Caller& caller,
               const PageOrigin& origin, const Url* dev_origin) {
  // The name is looked up as given, so callers must pass it in the form command_key produces.
  auto it = map.find(command);
  if (it == map.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const CommandGrant& g) { return grant_matches(g, caller, origin, dev_origin); });
}

}  // namespace

// The first bad declaration ends the whole resolution with an error naming that capability; no
// partial set is returned.
Result<CapabilitySet> CapabilitySet::resolve(const ManifestTable& manifests, std::span<const CapabilityDecl> decls,
                                             std::vector<std::string> local_schemes) {
  CapabilitySet set;
  set.local_schemes_ = std::move(local_schemes);
  for (const CapabilityDecl& decl : decls) {
    std::string where = "capability " + std::string(decl.identifier);
    if (decl.windows.empty()) return Error(where + " names no window");
    if (!decl.local && decl.remote.empty()) return Error(where + " admits no origin");

    std::vector<std::optional<UrlPattern>> origins;
    // The empty optional stands for local pages and becomes a grant without a remote pattern.
    if (decl.local) origins.emplace_back(std::nullopt);
    for (std::string_view pattern : decl.remote) {
      auto compiled = UrlPattern::compile(pattern);
      if (!compiled) return compiled.error().context(where);
      origins.emplace_back(std::move(*compiled));
    }

    Expansion expansion;
    for (std::string_view reference : decl.permissions) {
      auto e = expand(manifests, reference);
      if (!e) return e.error().context(where);
      expansion.allowed.insert(expansion.allowed.end(), e->allowed.begin(), e->allowed.end());
      expansion.denied.insert(expansion.denied.end(), e->denied.begin(), e->denied.end());
    }

    auto add = [&](GrantMap& map, const std::vector<NamespacedCommand>& commands) {
      // The set is fresh for each declaration and each map, so two capabilities naming the same
      // command both add grants. A declaration that is local and has two remote patterns adds
      // three grants per command.
      std::set<std::string> seen;  // one grant per command and origin, however many permissions name it
      for (const NamespacedCommand& c : commands) {
        std::string key = command_key(c.ns, c.command);
        if (!seen.insert(key).second) continue;
        for (const auto& origin : origins) {
          CommandGrant grant;
          for (std::string_view w : decl.windows) grant.windows.emplace_back(w);
          grant.remote = origin;
          map[key].push_back(std::move(grant));
        }
      }
    };
    add(set.allowed_, expansion.allowed);
    // Denials carry the declaration's own windows and origins. They don't reach other windows, but
    // where they match they override an allowance from any capability.
    add(set.denied_, expansion.denied);
  }
  return set;
}

bool CapabilitySet::allows(std::string_view command, const Caller& caller, const Url* dev_origin) const {
  PageOrigin origin = classify(caller.page_url, local_schemes_);
  if (any_grant(denied_, command, caller, origin, dev_origin)) return false;
  return any_grant(allowed_, command, caller, origin, dev_origin);
}

bool CapabilitySet::allows(std::string_view command, const Caller& caller,
                           const std::optional<std::string>& dev_console_url) const {
  std::optional<Url> dev_origin;
  if (dev_console_url) {
    // An address that does not parse counts as none, which leaves only local grants usable.
    if (auto url = parse_url(*dev_console_url)) dev_origin = std::move(*url);
  }
  return allows(command, caller, dev_origin ? &*dev_origin : nullptr);
}

void DevOrigin::set(const std::optional<std::string>& url) {
  std::shared_ptr<const Url> parsed;
  if (url) {
    if (auto u = parse_url(*url)) parsed = std::make_shared<const Url>(std::move(*u));
  }
  // The new address is fully built before it is published, so a concurrent reader gets either the
  // old one or the new one, complete.
  origin_.store(std::move(parsed), std::memory_order_release);
}

std::function<bool(std::string_view, std::string_view, std::string_view)> capability_check(
    std::shared_ptr<const CapabilitySet> set, std::shared_ptr<const DevOrigin> dev_origin) {
  // The closure shares ownership of both objects, so it can outlive its creator. `set` must not be
  // null; a null `dev_origin` just disables remote grants.
  return [set = std::move(set), dev = std::move(dev_origin)](std::string_view label, std::string_view url,
                                                             std::string_view command) {
    // Holding this copy keeps the address alive through the check even if DevOrigin::set replaces
    // it meanwhile.
    const std::shared_ptr<const Url> origin = dev ? dev->get() : nullptr;
    return set->allows(command, {label, label, url}, origin.get());
  };
}

std::string not_allowed_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

}  // namespace vantu::config
