#pragma once
// A fresh temporary HOME (and XDG folders) for a run of the assembled application: onboarded, with the test
// console installed as 1.0.0, so that it starts into `main`. The process's environment points at it until the
// folder goes with the object.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bench/gtk/temp_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"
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

// The assembled program on a GTK backend with its console signed in (a refresh token in a memory key store); every
// page call it checks is shown to `seen` first. `app` is null when it could not be built (said on stderr).
struct SignedInConsole {
  std::optional<config::AppContext> context;
  main::Assembled assembled;
  std::shared_ptr<framework::App> app;

  SignedInConsole(const ConsoleHome& home, std::function<void(std::string_view label, std::string_view command)> seen) {
    framework::gtk::GtkBackendOptions gtk;
    gtk.ephemeral = true;
    auto backend = framework::gtk::GtkBackend::create(gtk);
    if (!backend) {
      std::fprintf(stderr, "no GTK backend (run through scripts/with-xvfb): %s\n", backend.error().text().c_str());
      return;
    }
    auto keychain = std::make_shared<testing::MemoryCredentialStore>();
    if (!keychain->set("io.vantu.desktop", "refresh-token:dev", "t")) return;
    framework::Builder builder;
    assembled = main::assemble(builder, testing::fake_desktop_options(home.dir / "runtime", keychain));
    builder.args({"vantu"});
    auto built_context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
    if (!built_context) return;
    context = std::move(*built_context);
    framework::Context fc = main::framework_context(*context, assembled);
    fc.capability_check = [inner = std::move(fc.capability_check), seen = std::move(seen)](
                              std::string_view label, std::string_view url, std::string_view command) {
      seen(label, command);
      return inner(label, url, command);
    };
    auto built = builder.build(fc, *backend);
    if (built) app = *built;
  }
};

}  // namespace vantu::bench
