#pragma once
// A temporary HOME with its own XDG folders for a benchmark of the assembled application, removed afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace vantu::bench {

struct TempXdgHome {
  std::filesystem::path dir;

  explicit TempXdgHome(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    dir = ::mkdtemp(pattern.data());
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    enter();
  }
  // Points the process's environment (and so the children it starts) at this HOME.
  void enter() const {
    for (auto [var, sub] : {std::pair{"HOME", "home"},
                            {"XDG_CONFIG_HOME", "config"},
                            {"XDG_DATA_HOME", "data"},
                            {"XDG_CACHE_HOME", "cache"},
                            {"XDG_STATE_HOME", "state"},
                            {"XDG_RUNTIME_DIR", "runtime"}})
      ::setenv(var, (dir / sub).c_str(), 1);
    ::unsetenv("VANTU_CONSOLE_URL");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  }
  ~TempXdgHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  TempXdgHome(const TempXdgHome&) = delete;
  TempXdgHome& operator=(const TempXdgHome&) = delete;
};

}  // namespace vantu::bench
