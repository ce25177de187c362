/*
 * Decodes Json trees into the typed records the shell uses, stopping with an error text at the
 * first problem. Each record decoder runs read_record, which hands the known members to a lambda
 * that fills the struct, and then require, which checks the keys noted in `seen`. That order means
 * a bad value is reported before a missing key. Errors from nested decoders pass upward unchanged,
 * so they name the inner key but not the outer one.
 */
#include "ui/src/ipc/records.hpp"

#include <initializer_list>
#include <vector>

namespace vantu::shell::ipc {
namespace {

Error invalid_type(const Json& found, std::string_view expected) {
  return Error("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view key) { return Error("missing field `" + std::string(key) + "`"); }

Result<std::string> read_string(const Json& v) {
  if (v.kind != Json::Kind::String) return invalid_type(v, "a string");
  return v.text;
}

Result<bool> read_bool(const Json& v) {
  if (v.kind != Json::Kind::Bool) return invalid_type(v, "a boolean");
  return v.boolean;
}

Result<std::optional<std::string>> read_optional_string(const Json& v) {
  // Null is a success that holds an empty optional; a number here still fails with "expected a
  // string".
  if (v.is_null()) return std::optional<std::string>{};
  auto s = read_string(v);
  if (!s) return s.error();
  return std::optional<std::string>(std::move(*s));
}

// T has to be named by the caller, as it cannot be deduced from the decoder. The decoder runs only
// for a non-null value, so decoders such as decode_user_info need no null case of their own.
template <class T, class F>
Result<std::optional<T>> read_optional(const Json& v, F&& decoder) {
  if (v.is_null()) return std::optional<T>{};
  auto r = decoder(v);
  if (!r) return r.error();
  return std::optional<T>(std::move(*r));
}

// Walks the members of a record in the order sent: a known key given twice fails, unknown keys are skipped.
// `on_field` reads one known member; `seen` tells afterwards which keys were present.
template <class F>
Result<void> read_record(const Json& v, std::string_view name, std::initializer_list<std::string_view> known,
                         std::vector<std::string_view>& seen, F&& on_field) {
  if (v.kind != Json::Kind::Object) return invalid_type(v, "struct " + std::string(name));
  for (const auto& m : v.members) {
    // Points at the entry of `known`, not at m.key, so the views kept in `seen` refer to the
    // callers' string literals and stay valid after this call.
    const std::string_view* key = nullptr;
    for (const auto& k : known) {
      if (k == m.key) key = &k;
    }
    if (key == nullptr) continue;
    // Checked before the value is read, so the second `sub` of {"sub":"a","sub":5} fails as a
    // duplicate and not as a wrong type. A wrong type in the first `sub` would be reported
    // instead, since members are read in order.
    for (auto s : seen) {
      if (s == *key) return Error("duplicate field `" + m.key + "`");
    }
    seen.push_back(*key);
    auto r = on_field(*key, m.value);
    if (!r) return r;
  }
  return {};
}

bool has(const std::vector<std::string_view>& seen, std::string_view key) {
  for (auto s : seen) {
    if (s == key) return true;
  }
  return false;
}

// Missing required keys are reported in the record's own key order, after every present member was read.
Result<void> require(const std::vector<std::string_view>& seen, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) {
    if (!has(seen, k)) return missing_field(k);
  }
  return {};
}

// Stores a read value into a destination, or passes the read error on.
template <class T, class D>
Result<void> assign(Result<T> r, D& dest) {
  if (!r) return r.error();
  dest = std::move(*r);
  return {};
}

}  // namespace

Result<UserInfo> decode_user_info(const Json& v) {
  UserInfo u;
  std::vector<std::string_view> seen;
  auto r = read_record(v, "UserInfo", {"sub", "email", "name"}, seen, [&](std::string_view k, const Json& x) {
    if (k == "sub") return assign(read_string(x), u.sub);
    if (k == "email") return assign(read_optional_string(x), u.email);
    // Only the three listed keys reach this lambda, so the last return stands for `name`. A key
    // added to the list without a branch of its own would end up here.
    return assign(read_optional_string(x), u.name);
  });
  if (!r) return r.error();
  if (auto m = require(seen, {"sub"}); !m) return m.error();
  return u;
}

// Variant names are matched exactly. An unknown one fails the whole state when it comes through
// decode_app_state, while a null notice is accepted by read_optional before this is called.
Result<Notice> decode_notice(const Json& v) {
  if (v.kind != Json::Kind::String) return invalid_type(v, "variant identifier");
  if (v.text == "sessionExpired") return Notice::SessionExpired;
  if (v.text == "consoleSignedOut") return Notice::ConsoleSignedOut;
  return Error("unknown variant `" + v.text + "`, expected `sessionExpired` or `consoleSignedOut`");
}

Result<AppStateView> decode_app_state(const Json& v) {
  AppStateView s;
  std::vector<std::string_view> seen;
  auto r =
      read_record(v, "AppStateView", {"user", "restoring", "notice", "onboardingCompleted", "platform", "trayShown"},
                  seen, [&](std::string_view k, const Json& x) {
                    // This key is not in the required list: when it is absent, the struct's
                    // default of true stays. A null is different, as read_bool rejects it with
                    // "invalid type: null, expected a boolean".
                    if (k == "trayShown") return assign(read_bool(x), s.tray_shown);
                    if (k == "user") return assign(read_optional<UserInfo>(x, decode_user_info), s.user);
                    if (k == "restoring") return assign(read_bool(x), s.restoring);
                    if (k == "notice") return assign(read_optional<Notice>(x, decode_notice), s.notice);
                    if (k == "onboardingCompleted") return assign(read_bool(x), s.onboarding_completed);
                    return assign(read_string(x), s.platform);
                  });
  if (!r) return r.error();
  // An empty object reports just `restoring`, the first of the three keys, because require stops
  // at the first gap.
  if (auto m = require(seen, {"restoring", "onboardingCompleted", "platform"}); !m) return m.error();
  return s;
}

Result<InstalledConsole> decode_installed_console(const Json& v) {
  InstalledConsole c;
  std::vector<std::string_view> seen;
  // With a single known key, the lambda can ignore which key it was given.
  auto r = read_record(v, "InstalledConsole", {"version"}, seen,
                       [&](std::string_view, const Json& x) { return assign(read_string(x), c.version); });
  if (!r) return r.error();
  if (auto m = require(seen, {"version"}); !m) return m.error();
  return c;
}

Result<ConsoleStatus> decode_console_status(const Json& v) {
  ConsoleStatus s;
  std::vector<std::string_view> seen;
  auto r = read_record(v, "ConsoleStatus", {"installed", "devUrl", "available"}, seen,
                       [&](std::string_view k, const Json& x) {
                         if (k == "installed")
                           return assign(read_optional<InstalledConsole>(x, decode_installed_console), s.installed);
                         if (k == "devUrl") return assign(read_optional_string(x), s.dev_url);
                         return assign(read_bool(x), s.available);
                       });
  if (!r) return r.error();
  // {"available":false} is a complete record: it has no installed console and no development
  // server, and it sends the console guide on to its update check.
  if (auto m = require(seen, {"available"}); !m) return m.error();
  return s;
}

Result<Manifest> decode_manifest(const Json& v) {
  Manifest man;
  std::vector<std::string_view> seen;
  auto r = read_record(v, "Manifest", {"version"}, seen,
                       [&](std::string_view, const Json& x) { return assign(read_string(x), man.version); });
  if (!r) return r.error();
  if (auto m = require(seen, {"version"}); !m) return m.error();
  return man;
}

Result<UpdateCheck> decode_update_check(const Json& v) {
  UpdateCheck u;
  std::vector<std::string_view> seen;
  auto r = read_record(v, "UpdateCheck", {"latest", "updateAvailable", "compatible"}, seen,
                       [&](std::string_view k, const Json& x) {
                         // If `latest` is {}, decode_manifest fails with "missing field `version`"
                         // before the outer required keys are looked at.
                         if (k == "latest") return assign(decode_manifest(x), u.latest);
                         if (k == "updateAvailable") return assign(read_bool(x), u.update_available);
                         return assign(read_bool(x), u.compatible);
                       });
  if (!r) return r.error();
  if (auto m = require(seen, {"latest", "updateAvailable", "compatible"}); !m) return m.error();
  return u;
}

Result<Unit> decode_unit(const Json& v) {
  // Accepts null alone; an empty object fails with "invalid type: map, expected unit".
  if (!v.is_null()) return invalid_type(v, "unit");
  return Unit{};
}

Result<bool> decode_bool(const Json& v) { return read_bool(v); }

}  // namespace vantu::shell::ipc
