#pragma once
// A fresh temporary HOME (and XDG folders) for a run of the assembled application: onboarded, with the test
// console installed as 1.0.0, so that it starts into `main`. The process's environment points at it until the
// folder goes with the object.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "tools/devservice/bundle.hpp"

namespace vantu::bench {

struct ConsoleHome {
  std::filesystem::path dir;

  explicit ConsoleHome(const std::string& name) {
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/vantu-" + name + "-XXXXXX";
    dir = ::mkdtemp(pattern.data());
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    for (auto [var, sub] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                            {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}})
      ::setenv(var, (dir / sub).c_str(), 1);
    ::unsetenv("VANTU_CONSOLE_URL");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const fs::path config = dir / "config/io.vantu.desktop";
    const fs::path console = dir / "data/io.vantu.desktop/console";
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << R"({"onboardingCompleted": true})";
    if (!devservice::write_console(console / "versions/1.0.0", "1.0.0")) std::abort();
    std::ofstream(console / "current.json")
        << R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/bundle.tar.gz"})";
  }
  ~ConsoleHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ConsoleHome(const ConsoleHome&) = delete;
  ConsoleHome& operator=(const ConsoleHome&) = delete;
};

}  // namespace vantu::bench
