#include "src/capture/recording.hpp"

#include "base/log.hpp"
#include "src/capture/island.hpp"

namespace vantu::recording {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::recording";

Indicator& indicator(framework::App& app) { return app.state<Indicator>(); }

void eval(framework::Window& window, const RecordingState& state) { (void)window.eval(state_script(state)); }

// Tells the page the state as it is when the script runs on the main thread, not as it was when the caller stored
// it: changes from several threads then always leave the page on the newest one.
void eval_current(framework::App& app, framework::Window& window) {
  app.run_on_main_sync([&app, &window] { eval(window, current_state(app)); });
}

Result<framework::WindowPtr> create_window(framework::App& app) {
  island::Options options;
  options.label = std::string(kLabel);
  options.path = "/__vantu/recording";
  options.width = kWidth;
  options.height = kHeight;
  options.kind = panels::PanelKind::Recording;
  options.url_context = "recording url";
  options.window_context = "recording window";
  options.on_page_load = eval_state_script;
  auto window = island::create(app, options);
  if (!window) return window;
  // Clicks go through from the start, before the first show gives it the rest of its panel flags.
  (void)(*window)->set_ignore_cursor_events(true);
  return window;
}

}  // namespace

std::uint64_t set_state(framework::App& app, RecordingState state) {
  Indicator& ind = indicator(app);
  const std::uint64_t generation = ++ind.generation;
  {
    std::lock_guard lock(ind.mu);
    ind.state = state;
  }
  if (state.kind == RecordingState::Kind::Hidden) {
    if (auto window = app.get_window(kLabel)) eval_current(app, *window);
    // Looked at again on the main thread: a state set while the hide was on its way there keeps the window.
    const auto current = [&app, generation] { return indicator(app).generation.load() == generation; };
    app.after(kFoldDelay, [&app, current] {
      if (current())
        app.run_on_main([&app, current] {
          if (current()) hide_panel(app);
        });
    });
    return generation;
  }

  auto window = app.get_window(kLabel);
  if (!window) {
    auto made = create_window(app);
    if (!made) {
      log::warn(kTarget, "recording indicator: " + made.error().text());
      return generation;
    }
    window = std::move(*made);
  }
  island::place_top_centre(app, *window, kWidth);
  app.run_on_main([&app] { show_panel(app); });
  eval_current(app, *window);
  return generation;
}

void hide_later(framework::App& app, std::uint64_t generation, std::chrono::nanoseconds delay) {
  app.after(delay, [&app, generation] {
    if (indicator(app).generation.load() == generation) set_state(app, RecordingState::hidden());
  });
}

RecordingState current_state(framework::App& app) {
  Indicator& ind = indicator(app);
  std::lock_guard lock(ind.mu);
  return ind.state;
}

std::string state_script(const RecordingState& state) {
  switch (state.kind) {
    case RecordingState::Kind::Listening: return "window.__vantuRecording?.set('listening')";
    case RecordingState::Kind::Received: return "window.__vantuRecording?.set('received')";
    case RecordingState::Kind::Hidden: return "window.__vantuRecording?.set('hidden')";
    case RecordingState::Kind::Error: break;
  }
  std::string literal;
  try {
    literal = framework::Json(state.error).dump();
  } catch (const std::exception&) {
    literal = "\"failed\"";  // not UTF-8
  }
  return "window.__vantuRecording?.set('error', " + literal + ")";
}

void show_panel(framework::App& app) {
  auto window = app.get_window(kLabel);
  if (!window) return;
  if (!indicator(app).panel_configured.exchange(true))
    (void)panels::apply(*window, panels::PanelKind::Recording);  // off the main thread it only warns
  if (!app.is_main_thread()) {
    log::warn(kTarget, "recording show: not on the main thread");
    return;
  }
  (void)window->show();
}

void hide_panel(framework::App& app) {
  auto window = app.get_window(kLabel);
  if (!window) return;
  if (!app.is_main_thread()) {
    log::warn(kTarget, "recording hide: not on the main thread");
    return;
  }
  (void)window->hide();
}

void eval_state_script(framework::Window& window, const framework::PageLoadEvent& event) {
  if (event.stage != framework::PageLoadEvent::Stage::Finished) return;
  eval(window, current_state(window.app()));
}

}  // namespace vantu::recording
