/*
 * Decides whether an outside link opens at once or waits for the user's answer, and keeps the list
 * of hosts already agreed to. A link passes the setting, the scheme test, the own names and the
 * remembered list in turn; only one that none of them lets through raises the dialog. The answer
 * comes back later through a callback, which hands opening and saving to the blocking pool.
 */
#include "src/console/hosts.hpp"

#include <fmt/format.h>

#include <mutex>

#include "base/atomic_file.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/windows.hpp"

namespace vantu::hosts {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::hosts";

}  // namespace

std::filesystem::path known_hosts_path(const std::filesystem::path& data_dir) { return data_dir / "known-hosts.json"; }

std::set<std::string> load_known_hosts(const std::filesystem::path& path) {
  auto hosts = atomic_file::load_record(path, atomic_file::kRecordLimit,
                                        [](std::string_view bytes) -> Result<std::set<std::string>> {
                                          auto parsed = json::parse_document(bytes);
                                          if (!parsed) return parsed.error();
                                          if (!parsed->root().is_array()) return Error("not a list of hosts");
                                          std::set<std::string> out;
                                          for (const auto& e : parsed->root()) {
                                            // One element of another type rejects the whole list,
                                            // not just that element.
                                            if (!e.is_string()) return Error("not a list of hosts");
                                            out.insert(e.get<std::string>());
                                          }
                                          return out;
                                        });
  // A failed load counts as no remembered hosts, so the user is asked again instead of the link
  // failing.
  return hosts ? std::move(*hosts) : std::set<std::string>{};
}

std::string known_hosts_text(const std::set<std::string>& hosts) {
  json::Value list = json::Value::array();
  for (const auto& h : hosts) list.push_back(h);
  return json::dump_pretty(list);
}

Status remember_host(const std::filesystem::path& path, const std::string& host) {
  // The lock is held from the read to the write; otherwise two answers could both start from the
  // same list and the later write would drop the earlier host.
  std::lock_guard lock(atomic_file::lock_for(path));
  // Read again: the file may have changed while the question was open.
  std::set<std::string> hosts = load_known_hosts(path);
  if (!hosts.insert(host).second) return {};
  if (auto dir = atomic_file::make_private_dir(path.parent_path()); !dir) return dir;
  return atomic_file::write_locked(path, known_hosts_text(hosts));
}

// Lookups compare exact bytes, so "Example.COM." and "example.com" must become the same text
// before being compared or stored.
std::string normalize_host(std::string_view host) {
  while (host.ends_with('.')) host.remove_suffix(1);
  std::string out(host);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_own_host(std::string_view host) {
  for (auto own : state::kOwnHosts)
    if (host == own) return true;
  // The character before the suffix must be a dot. For the domain "example.com" (11 bytes),
  // "a.example.com" (13) has a dot at index 1 and matches, while "badexample.com" (14) has "d" at
  // index 2 and does not. The size test keeps that index from wrapping below zero.
  for (auto domain : state::kOwnDomains)
    if (host == domain ||
        (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.'))
      return true;
  return false;
}

framework::ChoiceDialog confirm_dialog(std::string_view host, std::string_view url) {
  std::string shown(unicode::first_scalars(url, kShownUrlLength));
  if (shown.size() < url.size()) shown += "…";
  framework::ChoiceDialog dialog;
  dialog.title = "vantu — 바깥 링크";
  dialog.message = fmt::format("처음 여는 곳이에요.\n\n{}\n{}\n\n브라우저로 열까요?", host, shown);
  dialog.kind = framework::MessageKind::Warning;
  for (auto b : kButtons) dialog.buttons.emplace_back(b);
  return dialog;
}

bool confirm_external_open(framework::App& app, const weburl::Url& url) {
  auto& state = app.state<state::AppState>();
  if (!state::settings_snapshot(state).confirm_new_hosts) return windows::open_external_url(app, url);
  const std::set<std::string> known = load_known_hosts(known_hosts_path(state.data_dir));
  // Other schemes (mailto:) have no host to ask about; the opener decides what it takes.
  if ((url.scheme != "http" && url.scheme != "https") || url.host.empty()) return windows::open_external_url(app, url);
  std::string host = normalize_host(url.host);
  // Remembered hosts match whole names only, so a subdomain of one is still asked about.
  if (is_own_host(host) || known.contains(host)) return windows::open_external_url(app, url);

  // The callback runs after this function has returned, so it holds its own copies of the address
  // and host.
  app.choice_dialog(confirm_dialog(host, url.href()), [&app, url, host](std::optional<std::size_t> answer) {
    // The answer comes on the main thread; opening and the file wait.
    app.spawn_blocking([&app, url, host, answer] { confirm_answer(app, url, host, answer); });
  });
  return true;
}

void confirm_answer(framework::App& app, const weburl::Url& url, const std::string& host,
                    std::optional<std::size_t> answer) {
  if (answer == 1) {
    const auto path = known_hosts_path(app.state<state::AppState>().data_dir);
    // Failing to save is only logged; the link still opens below.
    if (auto kept = remember_host(path, host); !kept) log::warn(kTarget, "known hosts: " + kept.error().text());
  }
  // Cancel (2) and a closed dialog (no value) both fall through to the log line.
  if (answer == 0 || answer == 1) {
    (void)windows::open_external_url(app, url);
    return;
  }
  log::info(kTarget, "external link not opened", {{"host", host}});
}

}  // namespace vantu::hosts
