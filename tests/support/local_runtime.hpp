#pragma once
// The outside agent runtime as tests play it: it adds allowances, appends the audit lines of agent-side accesses,
// saves file versions and starts computer-use sessions, each by the rules that runtime must follow (the
// LocalAccess lock for config.json, the versions lock for versions.json, the session under its lock with the stop
// chord bound and click-through border windows open).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "framework/app.hpp"
#include "src/capture/computer.hpp"
#include "src/capture/local.hpp"
#include "src/capture/versions.hpp"

namespace vantu::testing {

class LocalRuntime {
 public:
  explicit LocalRuntime(framework::App& app) : app_(app) {}

  // Appends an allowance to config.json.
  Status allow(std::string kind, std::string folder_id, std::uint64_t added_at = 1);
  // Appends the line of an agent-side access.
  void access(const local::AuditEntry& entry);
  // Copies `bytes` into the versions folder and lists the version; `id` empty picks a fresh one. An id that
  // cannot name a copy is listed without one.
  Result<versions::Version> save_version(const local::Folder& folder, std::string path, std::string_view bytes,
                                         std::uint64_t saved_at, std::string requester = "agent", std::string id = {});

  struct Borders {
    int count = 1;
    std::optional<framework::LogicalPosition> position;  // each window's; the primary monitor's origin when none
    std::optional<framework::LogicalSize> size;          // the primary monitor's size when none
  };
  // Records the session, binds Control+Alt+Escape and opens the border windows "computer-border-1", ... showing
  // the border page for the session's application.
  Status start_session(computer::Session session, Borders borders);
  Status start_session(computer::Session session) { return start_session(std::move(session), Borders{}); }

 private:
  framework::App& app_;
  int next_id_ = 0;
};

}  // namespace vantu::testing
