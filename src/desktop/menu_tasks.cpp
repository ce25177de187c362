// The menu's long actions: the update checks, the diagnostics export and logout, and the dialogs they answer in.
// Each runs on the blocking pool; a question is waited on by a thread of its own, so the action ends once its
// last dialog is handed over.
#include <utility>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/app/state.hpp"
#include "src/console/app_update.hpp"
#include "src/console/auth.hpp"
#include "src/console/console.hpp"
#include "src/console/console_state.hpp"
#include "src/console/diagnostics.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/menu.hpp"
#include "src/palette/spotlight.hpp"

namespace vantu::menu {
namespace {

constexpr std::string_view kTitle = "vantu";

framework::plugins::Dialogs* dialogs(framework::App& app) {
  auto* plugin = app.plugin<framework::plugins::DialogPlugin>();
  return plugin ? &plugin->dialogs() : nullptr;
}

// Asks on a thread of its own and runs `on_yes` there when the confirm button was chosen.
void ask(framework::App& app, std::string message, std::string confirm, std::function<void(framework::App&)> on_yes) {
  app.spawn_thread([&app, message = std::move(message), confirm = std::move(confirm), on_yes = std::move(on_yes)] {
    auto* d = dialogs(app);
    if (d == nullptr) return;
    if (d->message_blocking(framework::MessageKind::Info, std::string(kTitle), message, confirm, "나중에")) on_yes(app);
  });
}

// The dialog takes the focus from main, and losing it applies a pending console: then the page already shows the
// new version and one reload is enough.
void confirm_reload(framework::App& app) {
  if (!app.state<console::ConsoleState>().new_console_pending.exchange(false)) return;
  app.run_on_main([&app] {
    if (auto main = app.get_window(windows::kMainLabel)) (void)main->reload();
  });
}

}  // namespace

void show_message(framework::App& app, framework::MessageKind kind, std::string message) {
  if (auto* d = dialogs(app)) d->message(kind, std::string(kTitle), std::move(message), {}, {}, [](bool) {});
}

TaskOps default_task_ops() {
  TaskOps ops;
  ops.app_update_enabled = app_update::kEnabled;
  ops.check_and_download = [](framework::App& app) { return app_update::check_and_download(app); };
  ops.apply_and_restart = [](framework::App& app) { return app_update::apply_and_restart(app); };
  ops.check_console_update = [](framework::App& app) {
    return updater::check_console_update(app.state<state::AppState>());
  };
  ops.install_console_bundle = [](framework::App& app, const updater::Manifest& manifest) {
    return updater::install_console_bundle(app.state<state::AppState>(), manifest);
  };
  ops.export_diagnostics = [](framework::App& app) { return diagnostics::export_diagnostics(app); };
  return ops;
}

void check_app_update(framework::App& app, const TaskOps& ops) {
  using framework::MessageKind;
  if (!ops.app_update_enabled) {
    show_message(app, MessageKind::Info, "앱 업데이트가 설정되지 않은 빌드예요.");
    return;
  }
  auto ready = ops.check_and_download(app);
  if (!ready) {
    show_message(app, MessageKind::Error, "업데이트를 확인하지 못했어요.\n" + ready.error().text());
    return;
  }
  if (!*ready) {
    show_message(app, MessageKind::Info, "최신 버전이에요 (" + app.context().version + ").");
    return;
  }
  ask(app, "vantu " + **ready + " 을 받아 두었어요.\n지금 다시 시작해 업데이트할까요?", "다시 시작",
      [apply = ops.apply_and_restart](framework::App& a) {
        if (auto st = apply(a); !st)
          show_message(a, framework::MessageKind::Error, "업데이트하지 못했어요.\n" + st.error().text());
      });
}

void check_console_update(framework::App& app, const TaskOps& ops) {
  using framework::MessageKind;
  auto& state = app.state<state::AppState>();
  if (auto dev = console::dev_console_url(state)) {
    show_message(app, MessageKind::Info, "개발 서버를 콘솔로 쓰고 있어요.\n" + *dev);
    return;
  }
  auto check = ops.check_console_update(app);
  if (!check) {
    show_message(app, MessageKind::Error, "업데이트를 확인하지 못했어요.\n" + check.error().text());
    return;
  }
  if (!check->update_available) {
    show_message(app, MessageKind::Info, "최신 버전이에요. (" + check->current.value_or("") + ")");
    return;
  }
  if (!check->compatible) {
    show_message(app, MessageKind::Warning,
                 "콘솔 " + check->latest.version + " 은 앱 " + check->latest.min_host_version.value_or("") +
                     " 이상이 필요해요. 앱을 먼저 업데이트해 주세요.");
    return;
  }
  // One install runs at a time: a second check waits here for the first.
  auto installed = ops.install_console_bundle(app, check->latest);
  if (!installed) {
    show_message(app, MessageKind::Error, "업데이트를 설치하지 못했어요.\n" + installed.error().text());
    return;
  }
  app.state<console::ConsoleState>().new_console_pending.exchange(true);
  ask(app, "콘솔을 " + installed->version + " 로 업데이트했어요.\n지금 새로고침할까요?", "새로고침", confirm_reload);
}

void export_diagnostics(framework::App& app, const TaskOps& ops) {
  // A cancelled save dialog is a success with no path: nothing more to say.
  if (auto saved = ops.export_diagnostics(app); !saved)
    show_message(app, framework::MessageKind::Error, "진단 정보를 내보내지 못했어요.\n" + saved.error().text());
}

void logout(framework::App& app) {
  spotlight::clear_index(app);
  auth::logout(app);
  app.run_on_main([&app] { windows::return_to_setup(app); });
}

}  // namespace vantu::menu
