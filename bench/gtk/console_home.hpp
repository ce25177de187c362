#pragma once
// A fresh temporary HOME (and XDG folders) for a run of the assembled application: onboarded, with the test
// console installed as 1.0.0, so that it starts into `main`. The process's environment points at it until the
// folder goes with the object.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/gtk/temp_home.hpp"
#include "tools/devservice/bundle.hpp"

namespace vantu::bench {

struct ConsoleHome {
  TempXdgHome home;
  const std::filesystem::path& dir = home.dir;

  explicit ConsoleHome(const std::string& name) : home("vantu-" + name) {
    namespace fs = std::filesystem;
    const fs::path config = dir / "config/io.vantu.desktop";
    const fs::path console = dir / "data/io.vantu.desktop/console";
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << R"({"onboardingCompleted": true})";
    if (!devservice::write_console(console / "versions/1.0.0", "1.0.0")) std::abort();
    std::ofstream(console / "current.json")
        << R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/bundle.tar.gz"})";
  }
};

}  // namespace vantu::bench
