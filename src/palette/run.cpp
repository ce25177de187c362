// Running a palette row: the order of its effects and what each kind of row does.
#include "src/palette/run.hpp"

#include <array>
#include <filesystem>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "platform/file_manager.hpp"
#include "platform/opener.hpp"
#include "platform/pasteboard.hpp"
#include "src/app/settings_panes.hpp"
#include "src/capture/capture.hpp"
#include "src/capture/color.hpp"
#include "src/capture/ocr.hpp"
#include "src/config/url.hpp"
#include "src/console/console.hpp"
#include "src/console/mini.hpp"
#include "src/console/web_url.hpp"
#include "src/console/windows.hpp"
#include "src/palette/apps.hpp"
#include "src/palette/context.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/palette/route.hpp"
#include "src/palette/saved.hpp"
#include "src/palette/tables.hpp"

namespace vantu::palette {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::palette";

using Answer = Result<json::Value>;

void navigate(framework::App& app, std::string path) {
  windows::send_console_action(app, windows::action::Navigate{std::move(path)});
}

std::string new_conversation_path(std::string_view agent_id) {
  return "/agents/" + std::string(agent_id) + "/conversations/new";
}

// C: an agent row without alt.
Answer run_agent(framework::App& app, const target::Agent& agent, const RunArgs& args) {
  // Blank text is treated like no text: the row then opens a new conversation, and the window
  // context is not taken.
  const std::string_view text = args.text ? text::trim(*args.text) : std::string_view();
  if (text.empty()) {
    navigate(app, new_conversation_path(agent.id));
    return json::Value(nullptr);
  }
  std::optional<context::FrontmostContext> context;
  // Taken whether or not the caller wants it attached, as in send, so a hand-over without the
  // context does not leave it behind for a later one.
  if (auto contexts = app.try_state<context::Contexts>()) context = context::take(*contexts, context::Panel::Palette);
  std::string handed =
      args.context && context ? append_context(text, *context, console::prefers_korean()) : std::string(text);
  outbox::spawn_send(app, std::move(handed), agent.id, {}, args.mini);
  // The agent's name is the answer here, while merely opening a conversation answers null.
  return json::Value(agent.name);
}

// D: the built-in commands.
Answer run_command(framework::App& app, std::string_view id) {
  // The literals have to match the ids carried by the command rows; an id that fits none of them
  // is answered like an outdated row. Null means that the command was handed on, not that a
  // capture or colour pick has finished.
  if (id == "new-task") {
    windows::send_console_action(app, windows::action::NewTask{});
  } else if (id == "settings") {
    windows::send_console_action(app, windows::action::Settings{});
  } else if (id == "this-computer") {
    navigate(app, "/me/settings?tab=computer");
  } else if (id == "open-console") {
    windows::show_main_window(app);
  } else if (id == "capture") {
    capture::spawn_capture(app, false);
  } else if (id == "quick-launcher") {
    launcher::show_launcher(app);
  } else if (id == "pick-color") {
    color::pick_color(app);
  } else if (id == "copy-screen-text") {
    ocr::spawn_capture_text(app);
  } else {
    return stale_results_error();
  }
  return json::Value(nullptr);
}

// E: the quick actions; `agent` is the chosen agent's id.
Answer run_quick(framework::App& app, std::string_view id, const RunArgs& args,
                 const std::optional<std::string>& agent) {
  const std::string text(args.text ? text::trim(*args.text) : std::string_view());
  // The agent is checked before the text, so without one nothing is opened or sent. Only
  // "new-chat" and "ask-agent" can arrive with an empty text and open a blank conversation,
  // because a composed prompt contains at least its own words.
  auto hand_to_agent = [&](std::string handed) -> Answer {
    if (!agent) return Error("에이전트를 골라 주세요");
    if (handed.empty()) {
      navigate(app, new_conversation_path(*agent));
    } else {
      outbox::spawn_send(app, std::move(handed), *agent, {}, std::nullopt);
    }
    return json::Value(nullptr);
  };
  // Unlike an agent row, a quick action neither takes nor appends the window context.
  if (id == "new-chat" || id == "ask-agent") return hand_to_agent(text);
  if (id == "new-routine")
    return hand_to_agent(compose_prompt(console::prefers_korean(), text, "루틴을 만들어줘", "Create a routine"));
  if (id == "new-project")
    return hand_to_agent(compose_prompt(console::prefers_korean(), text, "프로젝트를 만들어줘", "Create a project"));
  // These actions only open a page: they need no agent, and a typed text is not passed on.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPages = {{
      {"new-agent", "/agents/new"},
      {"new-skill", "/resources/skills/new"},
      {"new-space", "/spaces/new"},
      {"new-connector", "/resources/connectors/new"},
  }};
  for (const auto& [quick, path] : kPages) {
    if (quick != id) continue;
    navigate(app, std::string(path));
    return json::Value(nullptr);
  }
  return stale_results_error();
}

// Turns a bare status into the answer form of the rows: the error is passed on as it is, success
// becomes null.
Answer opened(Status status) {
  if (!status) return status.error();
  return json::Value(nullptr);
}

Answer run_web(framework::App& app, const std::string& url) {
  // The address has to pass both parsers. An error of the first is returned with its own text,
  // while a refusal by the second or a failed opening gives the fixed message below.
  if (auto parsed = config::parse_url(url); !parsed) return parsed.error();
  auto parsed = weburl::parse(url);
  if (!parsed || !windows::open_external_url(app, *parsed)) return Error("열 수 없는 주소예요");
  return json::Value(nullptr);
}

// B: what the row does.
Answer perform(framework::App& app, const PaletteTarget& target, const RunArgs& args,
               const std::optional<std::string>& agent) {
  const bool alt = args.alt;
  // Each kind of target has its own branch, chosen at compile time. The final branch asserts the
  // one remaining type, so adding a kind to the variant stops the build until it is handled here.
  return std::visit(
      [&](const auto& t) -> Answer {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, target::Copy>) {
          auto board = app.try_state<platform::Pasteboard>();
          // A missing clipboard is made into a failed write, so both cases leave through the same
          // message.
          Status written = board ? board->write_text(t.text) : Status(Error("no clipboard"));
          if (!written) return Error("클립보드에 쓰지 못했어요: " + written.error().text());
          return json::Value(nullptr);
        } else if constexpr (std::is_same_v<T, target::Agent>) {
          if (alt) {
            navigate(app, "/agents/" + t.id);
            return json::Value(nullptr);
          }
          return run_agent(app, t, args);
        } else if constexpr (std::is_same_v<T, target::Console>) {
          // With alt the path opens in a mini window, whose failure is reported; the plain run
          // sends a navigation and answers null.
          if (alt) return opened(mini::open_mini_window(app, t.path));
          navigate(app, t.path);
          return json::Value(nullptr);
        } else if constexpr (std::is_same_v<T, target::Saved>) {
          return opened(saved::run_saved_command(app, t.id));
        } else if constexpr (std::is_same_v<T, target::Command>) {
          return run_command(app, t.id);
        } else if constexpr (std::is_same_v<T, target::App>) {
          // For applications and files alike, alt shows the item in the file manager instead of
          // opening it.
          return opened(alt ? reveal_file(app, t.path) : apps::open_app(app, t.path));
        } else if constexpr (std::is_same_v<T, target::File>) {
          return opened(alt ? reveal_file(app, t.path) : open_file(app, t.path));
        } else if constexpr (std::is_same_v<T, target::Setting>) {
          return opened(open_system_settings(t.url));
        } else if constexpr (std::is_same_v<T, target::Web>) {
          return run_web(app, t.url);
        } else if constexpr (std::is_same_v<T, target::SignIn>) {
          windows::show_main_window(app);
          return json::Value(nullptr);
        } else if constexpr (std::is_same_v<T, target::Account>) {
          // Switching waits on the network, so it runs on the blocking pool and the row answers
          // null at once; a failure reaches the user through the notification. The account id is
          // copied because the target may be gone by then, while the app is captured by reference
          // and must outlive the task.
          app.spawn_blocking([&app, sub = t.sub] { switch_account(app, sub); });
          return json::Value(nullptr);
        } else {
          static_assert(std::is_same_v<T, target::Quick>);
          return run_quick(app, t.id, args, agent);
        }
      },
      target);
}

}  // namespace

// The words stand in the order of the variant's alternatives: index 0 is "calc" and index 11
// "quick". The assertion compares only the number of entries, so reordering the variant means
// reordering this table as well. An index of 12 or more gives "unknown".
std::string_view kind_word(std::size_t variant_index) {
  static constexpr std::array<std::string_view, 12> kWords = {
      "calc", "agent", "console", "saved", "command", "app", "file", "setting", "web", "sign-in", "account", "quick"};
  static_assert(std::variant_size_v<PaletteTarget> == kWords.size());
  return variant_index < kWords.size() ? kWords[variant_index] : "unknown";
}

Result<json::Value> run_item(framework::App& app, const RunArgs& args) {
  auto palette = app.try_state<Palette>();
  if (!palette) return stale_results_error();
  // 1. The row of the latest answer.
  auto target = resolve_id(*palette, args.id);
  // A row that no longer resolves ends here, with nothing recorded and the palette still open.
  if (!target) return stale_results_error();
  // 2. The pick, before anything can fail.
  record_pick(app, *target, args.alt, args.text);
  // 3. The agent chosen for a quick action.
  std::optional<std::string> agent;
  if (args.pick) {
    auto picked = resolve_id(*palette, *args.pick);
    const auto* chosen = picked ? std::get_if<target::Agent>(&*picked) : nullptr;
    // The picked row must be an agent. A stale or different row stops the run before the palette
    // is hidden or anything is performed.
    if (chosen == nullptr) return stale_results_error();
    agent = chosen->id;
  }
  // 4. Handing a text to an agent row keeps the palette open: the page confirms it there.
  const bool keeps_open =
      std::holds_alternative<target::Agent>(*target) && !args.alt && args.text && !text::trim(*args.text).empty();
  // A copy is made while the palette is still in front: a desktop that carries the clipboard of our X11 windows
  // over to its Wayland programs does so only while one of them is active (KWin).
  const bool copies = std::holds_alternative<target::Copy>(*target);
  // The palette goes away before the row acts. An agent row stays open only with a non-blank text
  // and without alt; with alt or blank text it hides like the others.
  if (!keeps_open && !copies) hide_palette(app);
  // 5-6.
  log::info(kTarget, "palette run", {{"kind", kind_word(target->index())}, {"alt", args.alt}});
  auto answer = perform(app, *target, args, agent);
  // Done before the answer is looked at, so the palette closes after a failed copy too.
  if (copies) hide_palette(app);
  // Logged with the kind of row and still returned, so the caller can show the failure.
  if (!answer)
    log::warn(kTarget, "palette run failed: " + answer.error().text(), {{"kind", kind_word(target->index())}});
  return answer;
}

bool pane_offered(std::string_view pane) { return settings_panes::has_pane(pane); }

Status open_system_settings(std::string_view url) { return settings_panes::open_address(url); }

// The name is only compared with the table and never becomes part of an address. "spotlight", for
// example, opens the fourth entry, and a name that is not listed gives an error without opening
// anything.
Status gadget_open_settings(std::string_view pane) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPanes = {{
      {"keyboard-shortcuts", "x-apple.systempreferences:com.apple.Keyboard-Settings.extension"},
      {"menu-bar", "x-apple.systempreferences:com.apple.ControlCenter-Settings.extension"},
      {"accessibility", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
      {"spotlight", "x-apple.systempreferences:com.apple.Spotlight-Settings.extension"},
  }};
  for (const auto& [name, url] : kPanes)
    if (name == pane) return open_system_settings(url);
  return Error("모르는 설정 화면이에요");
}

Status open_file(framework::App& app, const std::string& path) {
  auto opener = app.try_state<platform::Opener>();
  if (!opener) return Error("no opener");
  // As a file URI, so that no path is ever taken for an option of the opener.
  const std::filesystem::path absolute = std::filesystem::path(path).lexically_normal();
  if (!absolute.is_absolute()) return Error("not an absolute path: " + path);
  std::string uri = "file://";
  for (const auto& part : absolute.relative_path()) uri.append("/").append(text::percent_encode(part.string()));
  return opener->open(uri);
}

// The file manager gets the plain path, not a URI as the opener does.
Status reveal_file(framework::App& app, const std::string& path) {
  auto files = app.try_state<platform::FileManager>();
  if (!files) return Error("no file manager");
  return files->reveal(path);
}

// Clipboard ids are the letter "c" followed by a number: "c42" gives 42. "42" lacks the letter and
// "cx" has no number, and both are answered like an outdated row.
Result<std::uint64_t> parse_clip_id(std::string_view id) {
  if (!id.starts_with('c')) return stale_results_error();
  auto number = text::parse_u64(id.substr(1));
  if (!number) return stale_results_error();
  return *number;
}

}  // namespace vantu::palette
