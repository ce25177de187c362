#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>
#include <memory>
#include <string>
#include <system_error>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "framework/activation.hpp"
#include "framework/builder.hpp"
#include "framework/plugins/single_instance.hpp"
#include "framework/quit_signals.hpp"
#include "platform/linux/display_backend.hpp"
#include "platform/linux/opener.hpp"
#include "platform/linux/portal_screenshot.hpp"
#include "platform/owner_auth.hpp"
#include "platform/linux/accent_colour.hpp"
#include "platform/linux/service_modules.hpp"
#include "platform/linux/launcher_entry.hpp"
#include "platform/linux/secret_store.hpp"
#include "platform/linux/system_info.hpp"
#include "platform/linux/search_provider.hpp"
#include "platform/linux/x11_frontmost_window.hpp"
#include "src/config/app_config.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/console/console.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/diagnostics.hpp"
#include "src/startup/run_events.hpp"
#include "src/desktop/dock.hpp"
#include "src/desktop/shortcuts.hpp"

#ifdef VANTU_HAVE_GTK
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/plugins/tray_gtk.hpp"
#include "platform/linux/gtk_file_icons.hpp"
#include "platform/linux/data_control_pasteboard.hpp"
#include "platform/linux/gtk_pasteboard.hpp"
#endif

namespace {

// A fatal start-up failure: returned from main, so that the log writer still flushes what it holds.
int fatal(const std::string& text) {
  vantu::log::error("vantu_desktop", text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  return vantu::framework::App::kFatalExitCode;
}

vantu::Result<std::shared_ptr<vantu::framework::Backend>> make_backend() {
#ifdef VANTU_HAVE_GTK
  vantu::framework::gtk::GtkBackendOptions options;
  options.data_dir = vantu::paths::data_dir();
  options.cache_dir = vantu::paths::data_dir() / "cache";
  options.app_id = std::string(vantu::paths::kBundleId);
  // Pages pick their texts by the language they are told; the native side's rule decides it for every surface.
  options.languages = {vantu::console::web_language()};
  // Run from the build tree (<build>/src/vantu), the built icon theme is at <build>/icons.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) options.icon_dirs.push_back(exe.parent_path().parent_path() / "icons");
  auto backend = vantu::framework::gtk::GtkBackend::create(std::move(options));
  if (!backend) return backend.error();
  return std::shared_ptr<vantu::framework::Backend>(std::move(*backend));
#else
  return vantu::Error("this build has no desktop backend");
#endif
}

vantu::main::Options program_options() {
  vantu::main::Options options;
  options.services.credentials = std::make_shared<vantu::platform::SecretServiceStore>();
  options.services.opener = std::make_shared<vantu::platform::XdgOpener>();
  options.services.system_info = std::make_shared<vantu::platform::LinuxSystemInfo>(
      vantu::platform::LinuxSystemInfo::Options{.accent = &vantu::platform::desktop_accent_colour});
  options.services.frontmost = std::make_shared<vantu::platform::x11::X11FrontmostWindow>();
  options.services.screen_capture = vantu::platform::desktop_screen_capture();
  options.services.accessibility = vantu::platform::linux_accessibility();
  options.services.text_recognizer = vantu::platform::text_recognizer_module();
  options.services.color_sampler = vantu::platform::desktop_color_sampler();
  options.services.calendar = vantu::platform::calendar_module();
  options.services.dock = [](vantu::framework::App& app) -> std::shared_ptr<vantu::platform::Dock> {
    return std::make_shared<vantu::platform::LauncherEntry>(
        vantu::platform::LauncherEntry::Options{.on_choice = [&app](int tag) { vantu::dock::perform(app, tag); }});
  };
  options.services.owner_auth = vantu::platform::polkit_owner_auth();
  options.services.searchable = [](vantu::framework::App& app) -> std::shared_ptr<vantu::platform::SearchableIndex> {
    return std::make_shared<vantu::platform::DesktopSearchProvider>(vantu::platform::DesktopSearchProvider::Options{
        .file = vantu::paths::data_dir() / "search-items.json",
        .bus_address = std::nullopt,
        .post_to_main = [&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); }});
  };
#ifdef VANTU_HAVE_GTK
  options.services.pasteboard = [](vantu::framework::App& app) -> std::shared_ptr<vantu::platform::Pasteboard> {
    auto post = [&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); };
    // On a Wayland session the history follows the compositor's own clipboard where it offers data-control.
    return vantu::platform::wayland::watch_through_data_control(
        std::make_shared<vantu::platform::gtk::GtkPasteboard>(post, [&app] { return app.is_main_thread(); }), post);
  };
  options.services.palette_desktop = [](vantu::framework::App& app) {
    vantu::palette::Desktop desktop;
    desktop.icons = std::make_shared<vantu::platform::gtk::GtkFileIcons>(
        [&app](std::function<void()> fn) { app.run_on_main_sync(std::move(fn)); });
    return desktop;
  };
  options.services.trays = [](vantu::framework::App& app) -> std::shared_ptr<vantu::framework::plugins::Trays> {
    auto trays = std::make_shared<vantu::framework::gtk::GtkTrays>(
        [&app](const vantu::framework::MenuEvent& e) { app.handle_menu_event(e); },
        vantu::paths::runtime_dir() / "icons");
    trays->set_monitors([&app] { return app.available_monitors(); });
    trays->set_on_activation([&app](const vantu::framework::UserActivation& a) { app.note_user_activation(a); });
    return trays;
  };
#endif
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output (a vanished terminal or log collector) must fail the write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);

  // A launch that only hands an action, a link or files to the running instance ends here, before logging, GTK,
  // WebKit or any service starts: a desktop keybinding runs this on every key press.
  auto claimed = std::make_shared<std::unique_ptr<vantu::framework::plugins::SingleInstance>>();
  std::optional<vantu::Error> claim_error;
  {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    vantu::framework::plugins::Launch launch{args, ec ? std::string() : cwd.string()};
    // The launcher's token goes with the hand-over, so the running instance can raise its window with the keyboard.
    if (const auto& token = vantu::framework::launch_activation_token();
        vantu::framework::plugins::plausible_activation_token(token))
      launch.activation_token = token;
    std::string refusal;
    auto claim = vantu::framework::plugins::SingleInstance::claim(
        vantu::framework::plugins::SingleInstance::default_dir(), launch, &refusal);
    if (claim && !*claim) {
      // Logging never started here: the launching terminal or journal still hears where the launch went.
      if (!refusal.empty()) {
        std::fprintf(stderr, "vantu: %s\n", refusal.c_str());
        return 2;
      }
      std::fputs("vantu: launch handed to the running instance\n", stdout);
      return 0;
    }
    if (claim) *claimed = std::move(*claim);
    else claim_error = claim.error();
  }
  // The first instance: nothing is bound yet, so only the actions themselves can be pressed.
  if (const std::string refusal = vantu::shortcuts::launch_shortcut_refusal(nullptr, args); !refusal.empty()) {
    std::fprintf(stderr, "vantu: %s\n", refusal.c_str());
    return 2;
  }

  // Logging first, before anything else can log; the guard keeps the log file writer until the process ends.
  auto log_guard = vantu::diagnostics::init_logging();
  vantu::log::info("vantu_desktop", "vantu desktop starting", {{"version", vantu::config::kVersionText}});
  if (claim_error) return fatal("failed to build vantu: " + claim_error->text());
  // Before anything opens a display.
  vantu::platform::use_display_backend();

  vantu::framework::Builder builder;
  auto options = program_options();
  options.single_instance.claimed = claimed;
  const auto assembled = vantu::main::assemble(builder, std::move(options));
  builder.args(std::move(args));

  // The context is built on a thread of its own with a large stack; its failures end the process (101).
  vantu::config::AppContext context = vantu::main::build_context_on_thread(vantu::assets::shell_assets());

  auto backend = make_backend();
  if (!backend) return fatal("failed to build vantu: " + backend.error().text());
  auto app = builder.build(vantu::main::framework_context(context, assembled), std::move(*backend));
  if (!app) return fatal("failed to build vantu: " + app.error().text());

  // A signal ends the program the way its own quit does, so that the desktop's shortcut service, the tray and
  // the saved state are left as after a quit from the tray; a second one ends it at once.
  auto quit_on_signals = vantu::framework::QuitOnSignals::install([&running = **app](int signal) {
    vantu::log::info("vantu_desktop", "quitting on a signal",
                     {{"signal", vantu::framework::QuitOnSignals::signal_name(signal)}});
    running.exit(0);
  });
  if (!quit_on_signals) vantu::log::warn("vantu_desktop", "signals not handled: " + quit_on_signals.error().text());

  const int code = (*app)->run(vantu::main::on_run_event);
  vantu::log::info("vantu_desktop", "vantu desktop stopped", {{"code", static_cast<std::int64_t>(code)}});
  return code;
}
