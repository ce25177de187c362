// The console windows' native titles: the page's own title, else its recent task's, else the product name; and
// the focused window's page offered for the hand-off.
#include <mutex>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"
#include "src/console/handoff.hpp"
#include "src/console/windows.hpp"

namespace vantu::windows {

namespace {

constexpr std::string_view kProduct = "vantu";
// Counted in Unicode scalars, not bytes, because truncate_title cuts with first_scalars; a Korean
// title gets as many characters as an English one.
constexpr std::size_t kTitleLength = 60;

// Every run of white space becomes one space and both ends are dropped: " a \n b " gives "a b". A
// title of nothing but white space gives "", which choose_window_title treats as no name.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char32_t c : unicode::decode(text)) {
    if (unicode::is_white_space(c)) {
      blank = true;
      continue;
    }
    // The space waits for the next visible character, so trailing white space never reaches the
    // result, and the check on `out` drops the leading run.
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    unicode::append_utf8(out, c);
  }
  return out;
}

// Refuses titles that only repeat the product name, so that the task title can stand in. The
// separator counts: "vantu - Inbox" is refused, while "vantu-notes" passes.
bool usable_page_title(std::string_view trimmed) {
  return !trimmed.empty() && trimmed != kProduct && !trimmed.starts_with("vantu - ") &&
         !trimmed.starts_with("vantu — ");
}

}  // namespace

std::string truncate_title(std::string_view title) {
  std::string out(unicode::first_scalars(title, kTitleLength));
  // Both sizes are in bytes, and the prefix is shorter exactly when something was cut. A title of
  // 61 scalars becomes 60 plus the ellipsis; one of 60 stays as it is.
  if (out.size() < title.size()) out += "…";
  return out;
}

std::string choose_window_title(const std::optional<std::string>& page_title, std::string_view window_path,
                                const std::vector<tray::RecentTask>& tasks) {
  if (page_title) {
    const std::string_view trimmed = text::trim(*page_title);
    if (usable_page_title(trimmed)) return truncate_title(trimmed);
  }
  // The path is empty when the window's address could not be read or parsed; no task may match
  // then.
  if (!window_path.empty()) {
    const std::string here = auth::strip_query_and_slash(window_path);
    for (const auto& task : tasks) {
      if (auth::strip_query_and_slash(task.path) != here) continue;
      const std::string name = collapse_white_space(task.title);
      // A task without a title names nothing, and the search ends with it.
      if (name.empty()) break;
      return truncate_title(name);
    }
  }
  return std::string(kProduct);
}

std::optional<std::string> handoff_url(std::string_view platform_url, std::string_view window_url) {
  auto page = weburl::parse(window_url);
  auto base = weburl::parse(platform_url);
  if (!page || !base) return std::nullopt;
  std::string route = page->path;
  if (page->query) route += "?" + *page->query;
  // Only a platform on https with a real host yields a link; a development setup on localhost
  // offers none.
  if (base->scheme != "https" || !base->has_host || base->host.empty() || base->host == "localhost")
    return std::nullopt;
  if (route.empty() || !route.starts_with('/') || route.starts_with("//")) return std::nullopt;
  // The route is an absolute path: it goes onto the platform's origin, without a fragment.
  route = route.substr(0, route.find('#'));
  std::string origin = base->scheme + "://" + base->host;
  if (base->port) origin += ":" + std::to_string(*base->port);
  auto resolved = weburl::parse(origin + route);
  // Parsing may normalise the joined text, so the origin is compared once more before the link is
  // given out.
  if (!resolved || !weburl::same_origin(*resolved, *base)) return std::nullopt;
  resolved->fragment.reset();
  return resolved->href();
}

void update_window_title(framework::Window& window, const std::vector<tray::RecentTask>& tasks) {
  framework::App& app = window.app();
  std::optional<std::string> page_title;
  if (auto console = app.try_state<console::ConsoleState>()) {
    std::lock_guard lock(console->titles_mu);
    if (auto it = console->page_titles.find(window.label()); it != console->page_titles.end()) page_title = it->second;
  }
  const auto address = window.url();
  std::optional<weburl::Url> url;
  if (address) {
    if (auto parsed = weburl::parse(*address)) url = std::move(*parsed);
  }
  const std::string name = choose_window_title(page_title, url ? std::string_view(url->path) : "", tasks);
  // Set only on a difference, or when the current title cannot be read, which spares the window
  // needless updates on each tray refresh.
  if (auto current = window.title(); !current || *current != name) (void)window.set_title(name);

  // Every window gets its title, but only the focused one goes on to publish its page; a failed
  // focus query counts as unfocused.
  auto focused = window.is_focused();
  if (!focused || !*focused) return;
  std::optional<std::string> web;
  if (address) {
    const auto settings = state::settings_snapshot(app.state<state::AppState>());
    web = handoff_url(settings.environment.platform_url, *address);
  }
  // Name and link are captured by value, since the task may run after this function has returned.
  app.run_on_main([&app, name, web] { handoff::publish_activity(app, name, web); });
}

void on_title_changed(framework::Window& window, const std::string& title) {
  if (!is_console_window_label(window.label())) return;
  framework::App& app = window.app();
  if (auto console = app.try_state<console::ConsoleState>()) {
    // The lock must end with this block: update_window_title takes the same non-recursive mutex to
    // read the title stored here.
    std::lock_guard lock(console->titles_mu);
    console->page_titles[window.label()] = title;
  }
  auto tray = app.try_state<tray::Tray>();
  update_window_title(window, tray ? tray::recent_tasks(*tray) : std::vector<tray::RecentTask>{});
}

void update_window_titles(framework::App& app, const std::vector<tray::RecentTask>& tasks) {
  for (const auto& window : app.windows())
    if (is_console_window_label(window->label())) update_window_title(*window, tasks);
}

}  // namespace vantu::windows
