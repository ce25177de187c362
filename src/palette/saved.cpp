/*
 * Turns saved texts into palette rows, launcher snippets and messages for agents. Reads go through
 * load_saved_commands, which answers from a cache shared by all threads while stat shows the same
 * file, and parses it otherwise. A run looks the id up, then fills the body in on a thread of its
 * own, and the blanks of the stored body decide between the launcher and the outbox. A snippet
 * takes the same path through fill, but is looked up by name and gets an empty selection.
 */
#include "src/palette/saved.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/atomic_file.hpp"
#include "base/json_record.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "platform/pasteboard.hpp"
#include "src/app/state.hpp"
#include "src/capture/selection.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/launcher.hpp"

namespace vantu::saved {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vantu_desktop::saved";
// Counted in code points, not bytes: 24 Hangul syllables fit although they take 72 bytes in UTF-8.
constexpr std::size_t kMaxBlankChars = 24;
// Has to name the same tokens as the table in fill. A token known only there would count as a
// blank here, and its command would open the launcher instead of being sent.
constexpr std::array<std::string_view, 3> kFillInNames = {"date", "clipboard", "selection"};
constexpr std::string_view kSelectionToken = "{selection}";

// One description serves both directions: called on a node it reads a command, and its write makes
// the JSON that store_saved_commands puts in the file.
constexpr auto kSavedCommandJson =
    json::record<SavedCommand>("struct SavedCommand",                                    //
                               json::required("id", &SavedCommand::id, json::text),      //
                               json::required("name", &SavedCommand::name, json::text),  //
                               json::required("body", &SavedCommand::body, json::text));

// The parsed file, kept while the file is the same one: a replacement (a new file renamed over it) or a change
// shows in its inode, size or modification time.
struct Cached {
  // Inode numbers are unique only within one device, so the two are compared together.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  std::vector<SavedCommand> commands;
};
// Guards g_cache. It is held for the lookup and for the insertion but not while the file is
// parsed, so two threads may parse the same file at once; the later one's entry stays.
std::mutex g_cache_mu;
std::map<fs::path, Cached> g_cache;

bool same_file(const Cached& c, const struct stat& st) {
  return c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
         c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// Folds every failure, in reading as in parsing, into an empty list, so callers cannot tell a
// malformed file from one without commands.
std::vector<SavedCommand> parse_file(const fs::path& path) {
  auto commands = atomic_file::load_record(path, atomic_file::kRecordLimit,
                                           [](std::string_view bytes) -> Result<std::vector<SavedCommand>> {
                                             auto doc = json::parse_document(bytes);
                                             if (!doc) return doc.error();
                                             return json::array_of(kSavedCommandJson)(json::Node(*doc));
                                           });
  if (!commands) return {};
  return std::move(*commands);
}

bool is_inner(char32_t c) {
  return unicode::is_letter_or_number(c) || c == U' ' || c == U'_' || c == U'-' || c == U'\u00B7' || c == U'.' ||
         c == U'/';
}

// Keeps braces in ordinary text from counting as blanks: in {"a": 1} the name begins with a
// quotation mark and is refused. The comparison with the fill-in names is exact, so "date" is
// refused while "Date" is a blank for the user.
bool is_blank_name(std::string_view name) {
  const std::u32string cps = unicode::decode(name);
  if (cps.empty() || cps.size() > kMaxBlankChars) return false;
  if (!unicode::is_letter_or_number(cps.front()) || !unicode::is_letter_or_number(cps.back())) return false;
  if (!std::all_of(cps.begin(), cps.end(), is_inner)) return false;
  return std::find(kFillInNames.begin(), kFillInNames.end(), name) == kFillInNames.end();
}

void replace_all(std::string& text, std::string_view token, const std::string& with) {
  // The search goes on behind the inserted text. A clipboard that itself holds "{clipboard}" is
  // therefore put in once, and the loop ends.
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + with.size()))
    text.replace(at, token.size(), with);
}

// No pasteboard, a failed read and a pasteboard without text all give the empty string, so a run
// goes on without the clipboard; only the failed read is logged.
std::string clipboard_text(framework::App& app) {
  auto pasteboard = app.try_state<platform::Pasteboard>();
  if (!pasteboard) return "";
  auto read = pasteboard->read_text();
  if (!read) {
    log::debug(kTarget, "clipboard: " + read.error().text());
    return "";
  }
  return read->value_or("");
}

// The zone is applied before the date is cut out: at 23:30 UTC, a user nine hours ahead gets the
// next day's date.
std::string today(framework::App& app) {
  const auto now = std::chrono::floor<std::chrono::seconds>(app.clock().wall());
  return format_local(outbox::local_zone(app).to_local(SysSeconds(now.time_since_epoch())), "%Y-%m-%d");
}

// The key a snippet is looked up by.
std::string lookup_key(std::string_view text) { return unicode::lower(text::remove_white_space(text)); }

}  // namespace

json::Value to_json(const SavedCommand& command) { return kSavedCommandJson.write(command); }

Result<SavedCommand> from_json(json::Node node) { return kSavedCommandJson(node); }

fs::path saved_commands_path(const fs::path& data_dir) { return data_dir / "saved-commands.json"; }

std::vector<SavedCommand> load_saved_commands(const fs::path& data_dir) {
  const fs::path path = saved_commands_path(data_dir);
  // Taken before the file is read. If the file is replaced in between, the newer list is stored
  // under the older identity, the next call finds a mismatch, and the file is parsed again.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  {
    std::lock_guard lock(g_cache_mu);
    auto found = g_cache.find(path);
    // Hands out a copy, so a caller may change or move from its list without touching the cache.
    if (found != g_cache.end() && same_file(found->second, st)) return found->second.commands;
  }
  auto commands = parse_file(path);
  std::lock_guard lock(g_cache_mu);
  g_cache[path] = Cached{st.st_dev, st.st_ino, st.st_size, st.st_mtim, commands};
  return commands;
}

// Leaves the cache alone: the renamed file shows as a different one, and the next load parses it.
// On an error nothing is returned of the list, so the caller must not take it as saved.
Result<std::vector<SavedCommand>> store_saved_commands(const fs::path& data_dir, std::vector<SavedCommand> commands) {
  // Trimming serves the test only; a kept name or body retains its outer white space.
  std::erase_if(commands,
                [](const SavedCommand& c) { return text::trim(c.name).empty() || text::trim(c.body).empty(); });
  std::error_code ec;
  atomic_file::make_private_dir(data_dir, ec);
  if (ec) return Error("failed to create " + data_dir.string(), Error(ec.message()));
  json::Value array = json::Value::array();
  for (const auto& command : commands) array.push_back(to_json(command));
  // Written whole beside it and renamed over it, so a crash never leaves the user's list cut short.
  if (auto written = atomic_file::write(saved_commands_path(data_dir), json::dump_pretty(array)); !written)
    return written.error();
  return commands;
}

// Searches bytes, which works for UTF-8 because the bytes of a multi-byte character never equal a
// brace or a line break. In "{a{b}}" the attempt at 0 ends at the brace at 2, the one from there
// closes at 4, and the answer is "b".
std::vector<std::string> placeholders(std::string_view body) {
  std::vector<std::string> blanks;
  std::size_t open = body.find('{');
  while (open != std::string_view::npos) {
    const std::size_t end = body.find_first_of("{}\n\r", open + 1);
    if (end == std::string_view::npos) break;
    if (body[end] == '{') {  // the attempt ends; the new "{" may start one
      open = end;
      continue;
    }
    if (body[end] == '}') {
      const std::string_view name = body.substr(open + 1, end - open - 1);
      if (is_blank_name(name) && std::find(blanks.begin(), blanks.end(), name) == blanks.end())
        blanks.emplace_back(name);
    }
    // Reached after a closing brace, whether or not its name counted, and after a line break.
    open = body.find('{', end + 1);
  }
  return blanks;
}

// Each source is called at most once, however often its token occurs. As the tokens are replaced
// in turn, a "{selection}" inside the clipboard's text is filled in too, while a "{date}" inside
// the selection stays as it is. An unset source counts as empty text.
std::string fill(std::string text, const FillIns& fill_ins) {
  const std::array<std::pair<std::string_view, const std::function<std::string()>*>, 3> order = {{
      {"{date}", &fill_ins.date},
      {"{clipboard}", &fill_ins.clipboard},
      {"{selection}", &fill_ins.selection},
  }};
  for (const auto& [token, source] : order)
    if (text.find(token) != std::string::npos) replace_all(text, token, *source ? (*source)() : std::string());
  return text;
}

// Nothing is read here, only when fill calls a source. The sources hold the application by
// reference and must not outlive it.
FillIns application_fill_ins(framework::App& app) {
  FillIns f;
  f.date = [&app] { return today(app); };
  f.clipboard = [&app] { return clipboard_text(app); };
  f.selection = [&app] {
    // Never asks the user for access on a run.
    if (!selection::ax_trusted(app, false)) return std::string();
    return selection::selected_text(app).value_or("");
  };
  return f;
}

std::vector<search::Item> saved_items(const fs::path& data_dir) {
  std::vector<search::Item> items;
  for (auto& command : load_saved_commands(data_dir)) {
    search::Item item;
    item.kind = "saved";
    item.title = std::move(command.name);
    item.subtitle = std::move(command.body);
    item.command = "saved:" + command.id;
    items.push_back(std::move(item));
  }
  return items;
}

// The status tells only whether the id was found; what happens on the thread later is not reported
// back. Name and body are copied into the task because the loaded list ends with this call.
Status run_saved_command(framework::App& app, std::string_view id) {
  auto commands = load_saved_commands(app.state<state::AppState>().data_dir);
  auto found = std::find_if(commands.begin(), commands.end(), [id](const SavedCommand& c) { return c.id == id; });
  if (found == commands.end()) return Error("없는 명령이에요");
  // Its own thread: it may wait for the selection and the clipboard.
  app.spawn_blocking(
      [&app, name = found->name, body = found->body]() mutable { run_thread(app, std::move(name), std::move(body)); });
  return {};
}

void run_thread(framework::App& app, std::string name, std::string body) {
  // The key press that ran the command may still be changing the selection.
  if (body.find(kSelectionToken) != std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds{250});
  std::string text = fill(body, application_fill_ins(app));
  // Blanks of the body as stored: a filled-in text holding braces of its own asks for nothing.
  const auto blanks = placeholders(body);
  // The launcher gets the text with the fill-ins already in place and only the user's blanks left:
  // "{date} {대상}" arrives with the date and "{대상}".
  if (!blanks.empty()) {
    json::Value names = json::Value::array();
    for (const auto& b : blanks) names.push_back(b);
    log::info(kTarget, "saved command needs filling", {{"command", name}, {"blanks", json::dump_compact(names)}});
    launcher::fill_launcher(app, text);
    return;
  }
  log::info(kTarget, "saved command run", {{"command", name}});
  outbox::spawn_send(app, std::move(text), std::nullopt, {}, std::nullopt);
}

std::optional<Snippet> snippet(framework::App& app, std::string_view key) {
  const std::string wanted = lookup_key(key);
  // An empty key is a prefix of every name and would pick the command whenever there is just one.
  if (wanted.empty()) return std::nullopt;
  const auto commands = load_saved_commands(app.state<state::AppState>().data_dir);
  const SavedCommand* chosen = nullptr;
  for (const auto& c : commands) {
    // With several equal names the first in the list wins.
    if (lookup_key(c.name) == wanted) {
      chosen = &c;
      break;
    }
  }
  if (chosen == nullptr) {
    std::size_t starting = 0;
    for (const auto& c : commands) {
      // Goes through the whole list, as a second hit makes the key ambiguous. With "회의록" and "회의
      // 안건", the key "회의" finds two and gives nothing, while "회의안" finds the second alone.
      if (lookup_key(c.name).starts_with(wanted)) {
        chosen = &c;
        ++starting;
      }
    }
    if (starting != 1) return std::nullopt;
  }
  FillIns fill_ins = application_fill_ins(app);
  // Replaces the source that would query the frontmost application, so "{selection}" simply
  // disappears from a snippet.
  fill_ins.selection = [] { return std::string(); };
  return Snippet{chosen->name, fill(chosen->body, fill_ins)};
}

}  // namespace vantu::saved
