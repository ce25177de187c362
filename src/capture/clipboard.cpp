// The clipboard history store: recording with its limits, the file and its images, the palette's listing,
// deleting and clearing.
#include "src/capture/clipboard.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/atomic_file.hpp"
#include "framework/app.hpp"
#include "platform/accessibility.hpp"
#include "platform/frontmost_window.hpp"
#include "platform/pasteboard.hpp"
#include "src/app/state.hpp"
#include "src/capture/selection.hpp"
#include "src/palette/context.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"

namespace vantu::clipboard {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::clipboard";
// The size limit load_history hands to load_record for history.json: 16 MiB, or 16,777,216 bytes.
constexpr std::size_t kHistoryLimit = 16 * 1024 * 1024;

// The name follows from the id alone, so entry 7 owns "7.png". load_history compares stored names
// with this one, so a change here would drop the images already saved.
std::string image_name(std::uint64_t id) { return std::to_string(id) + ".png"; }

// Fields without a value are left out instead of written as null. The keys and the two kind words
// must match what clip_from_json reads, or saved histories stop loading.
json::Value to_json(const Clip& c) {
  json::Value o = json::Value::object();
  o["id"] = c.id;
  o["kind"] = c.kind == ClipKind::Image ? "image" : "text";
  if (c.text) o["text"] = *c.text;
  if (c.image) o["image"] = *c.image;
  o["width"] = c.width;
  o["height"] = c.height;
  o["hash"] = c.hash;
  if (c.source) o["source"] = *c.source;
  o["at"] = c.at;
  return o;
}

Result<Clip> clip_from_json(json::Node node) {
  json::ObjectReader r(node, "struct Clip");
  Clip c;
  std::string kind;
  r.required("id", c.id, json::as_int<std::uint64_t>)
      .required("kind", kind, json::as_string)
      .optional("text", c.text, json::as_string)
      .optional("image", c.image, json::as_string)
      .with_default("width", c.width, json::as_int<std::uint32_t>)
      .with_default("height", c.height, json::as_int<std::uint32_t>)
      .required("hash", c.hash, json::as_string)
      .optional("source", c.source, json::as_string)
      .required("at", c.at, json::as_int<std::int64_t>);
  // The kind is judged only while the reader has no error yet, so a missing or mistyped kind is
  // reported as such and not as an unknown word.
  if (r.ok() && kind != "text" && kind != "image") {
    static constexpr std::string_view kKinds[] = {"text", "image"};
    r.fail(json::unknown_variant(kind, kKinds));
  }
  c.kind = kind == "image" ? ClipKind::Image : ClipKind::Text;
  return r.finish(std::move(c));
}

// Empty text counts as blank too, since the loop finds nothing to object to. record_clip refuses
// blank text, and watch_step goes on to ask for an image when it meets one.
bool blank(std::string_view text) {
  for (char32_t c : unicode::decode(text))
    if (!unicode::is_white_space(c)) return false;
  return true;
}

// The text without Unicode white space at either end.
std::string trim_white(std::string_view text) {
  // Works on decoded characters, so a white space of several bytes, such as U+3000, is cut whole
  // and never in the middle.
  std::u32string chars = unicode::decode(text);
  std::size_t begin = 0, end = chars.size();
  while (begin < end && unicode::is_white_space(chars[begin])) ++begin;
  while (end > begin && unicode::is_white_space(chars[end - 1])) --end;
  // For "  ab " begin stops at 2 and end at 4, which leaves "ab". Text of nothing but white space
  // has begin meet end and gives an empty string.
  return unicode::encode(std::u32string_view(chars).substr(begin, end - begin));
}

// Two lower-case digits a byte, the high half first: 0xAF becomes "af".
std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// The whole file goes aside as history.json.full (replacing an older one) and the cut list is written in its
// place. The images of the entries cut stay, for the file kept aside names them; clearing removes them.
void save_trimmed(const fs::path& dir, const std::vector<Clip>& kept, std::size_t read) {
  const fs::path file = dir / "history.json";
  const fs::path full = dir / "history.json.full";
  std::error_code ec;
  // Moving the whole file comes before writing the short one, so the entries cut are still on
  // disk. If the move fails nothing is written, and the long file stays where it is.
  fs::rename(file, full, ec);
  if (ec) {
    log::warn(kTarget, "clipboard history not trimmed: " + ec.message(), {{"path", file.string()}});
    return;
  }
  if (auto written = write_private_file(file, history_text(kept)); !written) {
    log::warn(kTarget, "clipboard history not trimmed: " + written.error().text(), {{"path", file.string()}});
    // The short list could not be written, so the whole file goes back to its usual name for the
    // next start to find.
    fs::rename(full, file, ec);
    return;
  }
  log::info(kTarget, "clipboard history trimmed", {{"read", read}, {"kept", kept.size()}, {"full", full.string()}});
}

}  // namespace

// SHA-256 over a two-byte kind mark and the content. record_clip compares these strings to find a
// repeat, and they are stored in history.json, so another recipe would no longer match older
// entries.
std::string clip_hash(const Content& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  if (const auto* t = std::get_if<TextContent>(&content)) {
    // The mark keeps the kinds apart: a text and an image with the same bytes get different
    // hashes.
    EVP_DigestUpdate(ctx, "t:", 2);
    EVP_DigestUpdate(ctx, t->text.data(), t->text.size());
  } else {
    const auto& i = std::get<ImageContent>(content);
    EVP_DigestUpdate(ctx, "i:", 2);
    EVP_DigestUpdate(ctx, i.png.data(), i.png.size());
  }
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  // Only the first 12 of the 32 digest bytes are used, which gives 24 hex digits.
  return hex(digest, 12);
}

Status ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  atomic_file::make_private_dir(dir, ec);
  if (ec) return Error("create " + dir.string(), Error(ec.message()));
  return {};
}

// The temporary name swaps the extension: "history.json" is written by way of "history.tmp", and
// "7.png" by way of "7.tmp". Only the owner may read and write the result.
Status write_private_file(const fs::path& path, std::string_view bytes) {
  atomic_file::Options options;
  fs::path temp = path.filename();
  options.temp_name = temp.replace_extension("tmp").string();
  options.mode = fs::perms::owner_read | fs::perms::owner_write;
  return atomic_file::write(path, bytes, options);
}

std::int64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

std::string history_text(const std::vector<Clip>& clips) {
  json::Value list = json::Value::array();
  for (const Clip& c : clips) list.push_back(to_json(c));
  return list.dump();
}

// All or nothing: the first entry that does not parse fails the whole list, and no shorter list is
// returned. The order of the file is kept, which is newest first as record_clip builds it.
Result<std::vector<Clip>> parse_history(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return doc.error();
  const json::Value& root = doc->root();
  if (!root.is_array()) return json::invalid_type(root, "a sequence");
  std::vector<Clip> out;
  for (const json::Value& item : root) {
    auto clip = clip_from_json(json::Node(item, &*doc));
    if (!clip) return clip.error();
    out.push_back(std::move(*clip));
  }
  return out;
}

// Takes no lock itself. The callers here pass history.clips while they hold history.mu, so the
// list cannot change while it is turned into text, and saves do not overlap.
Status save_history(const ClipboardHistory& history, const std::vector<Clip>& clips) {
  if (auto made = ensure_private_dir(history.dir); !made) return made;
  return write_private_file(history.dir / "history.json", history_text(clips));
}

// Gives false for content that is refused, true for an entry added or moved to the front, and an
// error when the disk fails. An error from save_history comes after the list in memory has
// changed; one from writing an image comes before.
Result<bool> record_clip(ClipboardHistory& history, Content content, std::optional<std::string> source,
                         std::int64_t at) {
  if (const auto* t = std::get_if<TextContent>(&content)) {
    // The encoding is checked first, since the later tests decode the text. The limit counts
    // characters and not bytes: a Korean syllable takes three bytes in UTF-8 but counts as one.
    if (!text::is_utf8(t->text) || blank(t->text) || unicode::count_scalars(t->text) > kMaxTextChars) return false;
  } else {
    const auto& i = std::get<ImageContent>(content);
    if (i.png.empty() || i.png.size() > kMaxImageBytes) return false;
  }
  // Hashing needs nothing from the store, so it is done before the lock and a large image does not
  // hold up the other users of the list.
  const std::string hash = clip_hash(content);

  std::lock_guard lock(history.mu);
  auto& clips = history.clips;
  // Content already in the list moves to the front with its id and image file unchanged. It takes
  // the new time, and the new source only if one is known. The entry is moved out before erase,
  // which invalidates the iterator; the return below means the loop does not use it again.
  for (auto it = clips.begin(); it != clips.end(); ++it) {
    if (it->hash != hash) continue;
    Clip again = std::move(*it);
    clips.erase(it);
    again.at = at;
    if (source) again.source = std::move(source);
    clips.insert(clips.begin(), std::move(again));
    if (auto saved = save_history(history, clips); !saved) return saved.error();
    return true;
  }

  // One above the highest id in the list: 3, 7 and 5 give 8, and an empty list gives 1. Once the
  // highest entry has gone, its number can be given out again.
  std::uint64_t id = 1;
  for (const Clip& c : clips) id = std::max(id, c.id + 1);
  Clip clip;
  clip.hash = hash;
  clip.source = std::move(source);
  clip.id = id;
  clip.at = at;
  if (auto* t = std::get_if<TextContent>(&content)) {
    clip.kind = ClipKind::Text;
    clip.text = std::move(t->text);
  } else {
    auto& i = std::get<ImageContent>(content);
    // The image is written before the entry joins the list, so a failed write leaves the list as
    // it was and no entry names a file that was never made.
    if (auto made = ensure_private_dir(history.dir); !made) return made.error();
    const std::string name = image_name(id);
    if (auto written = write_private_file(history.dir / name,
                                          std::string_view(reinterpret_cast<const char*>(i.png.data()), i.png.size()));
        !written)
      return written.error();
    clip.kind = ClipKind::Image;
    clip.image = name;
    clip.width = i.width;
    clip.height = i.height;
  }
  clips.insert(clips.begin(), std::move(clip));

  // The new entry stands in front, so the limits fall on the oldest. An image too many is dropped
  // alone, while texts behind it may stay: if kMaxImages were 2, the list image, text, image,
  // image, text would lose only its third image.
  std::vector<Clip> kept, dropped;
  std::size_t images = 0;
  for (Clip& c : clips) {
    const bool is_image = c.kind == ClipKind::Image;
    if (is_image) ++images;
    if (kept.size() >= kMaxEntries || (is_image && images > kMaxImages)) dropped.push_back(std::move(c));
    else kept.push_back(std::move(c));
  }
  clips = std::move(kept);
  for (const Clip& c : dropped) remove_entry_file(history, c);
  if (auto saved = save_history(history, clips); !saved) return saved.error();
  return true;
}

std::size_t clip_count(ClipboardHistory& history) {
  std::lock_guard lock(history.mu);
  return history.clips.size();
}

// Hands out a copy, so the caller can go on without the lock while the list changes.
std::optional<Clip> find_clip(ClipboardHistory& history, std::uint64_t id) {
  std::lock_guard lock(history.mu);
  for (const Clip& c : history.clips)
    if (c.id == id) return c;
  return std::nullopt;
}

// Reads without the lock, so the file may have gone since find_clip copied the entry. That case, a
// clip without an image and a failed read each come back as an error.
Result<std::vector<std::uint8_t>> read_entry_file(const ClipboardHistory& history, const Clip& clip) {
  if (!clip.image) return Error("not an image entry");
  auto bytes = atomic_file::read_stored_bytes(history.dir / *clip.image, kMaxImageBytes);
  if (!bytes) return bytes.error();
  if (!*bytes) return Error("no such file: " + *clip.image);
  return std::move(**bytes);
}

// Texts have no file and are passed over. A file that is already gone or cannot be removed is not
// reported, so deleting an entry does not fail because of it.
void remove_entry_file(const ClipboardHistory& history, const Clip& clip) {
  if (!clip.image) return;
  std::error_code ec;
  fs::remove(history.dir / *clip.image, ec);
}

// An unreadable history gives an empty list and no error. Otherwise the entries come back in file
// order, within the same limits record_clip keeps.
std::vector<Clip> load_history(const fs::path& clipboard_dir) {
  const fs::path file = clipboard_dir / "history.json";
  // The user's only copy of the history: one that cannot be read is kept aside before the next save replaces it.
  bool kept_aside = false;
  auto parsed = atomic_file::load_record(
      file, kHistoryLimit, [](std::string_view bytes) { return parse_history(bytes); }, &kept_aside);
  if (!parsed) {
    if (kept_aside) log::warn(kTarget, "clipboard history unreadable — starting empty", {{"path", file.string()}});
    return {};
  }
  // Cut as recording prunes, so that an older or damaged file longer than the store keeps costs nothing later.
  // Only images that could still be kept have their file looked up.
  std::vector<Clip> kept;
  std::size_t images = 0;
  // Set only when a limit drops an entry, for only then is the file rewritten. A full list ends
  // the loop, since nothing later can be kept; too many images skip just that entry, since a text
  // may follow.
  bool cut = false;
  for (Clip& c : *parsed) {
    if (kept.size() >= kMaxEntries) {
      cut = true;
      break;
    }
    if (c.kind == ClipKind::Image) {
      if (images >= kMaxImages) {
        cut = true;
        continue;
      }
      // The name comes from a file: only the entry's own "{id}.png" may be touched.
      std::error_code ec;
      // The name is compared before the disk is asked: entry 7 with "../a.png" fails against
      // "7.png", and that path is never looked up. Such entries are skipped without setting cut.
      if (!c.image || *c.image != image_name(c.id) || !fs::exists(clipboard_dir / *c.image, ec)) continue;
      ++images;
    }
    kept.push_back(std::move(c));
  }
  // The entries kept were moved out of the parsed list, but its size is still the number read.
  if (cut) save_trimmed(clipboard_dir, kept, parsed->size());
  return kept;
}

json::Value list_clips(ClipboardHistory& history, std::string_view query) {
  // Query and text are both lowered, so case does not matter. A query of white space alone becomes
  // empty and lists everything; any other query leaves out entries without text.
  const std::string q = unicode::lower(trim_white(query));
  json::Value rows = json::Value::array();
  std::set<std::uint64_t> listed;
  std::lock_guard lock(history.mu);
  for (const Clip& c : history.clips) {
    if (!q.empty() && (!c.text || unicode::lower(*c.text).find(q) == std::string::npos)) continue;
    json::Value row = json::Value::object();
    row["id"] = "c" + std::to_string(c.id);
    row["kind"] = c.kind == ClipKind::Image ? "image" : "text";
    if (c.text) row["preview"] = std::string(unicode::first_scalars(*c.text, kPreviewChars));
    // Counts the whole text, while the preview above stops at kPreviewChars characters.
    row["chars"] = c.text ? unicode::count_scalars(*c.text) : 0;
    if (c.kind == ClipKind::Image) {
      row["thumb"] = "vantu://localhost/__vantu/palette/clip?id=" + std::to_string(c.id);
      listed.insert(c.id);
    }
    row["width"] = c.width;
    row["height"] = c.height;
    if (c.source) row["source"] = *c.source;
    row["at"] = c.at;
    rows.push_back(std::move(row));
  }
  // Taken while history.mu is still held, in the same order as in clear_history; the opposite
  // order elsewhere could deadlock. The set is replaced and not added to, so it holds just the
  // images of the latest listing.
  std::lock_guard images(history.listed_images_mu);
  history.listed_images = std::move(listed);
  return rows;
}

// An unknown id is no error: the list is saved as it stands. The loop must end after erase, which
// invalidates its iterator.
Status delete_clip(ClipboardHistory& history, std::uint64_t id) {
  std::lock_guard lock(history.mu);
  for (auto it = history.clips.begin(); it != history.clips.end(); ++it) {
    if (it->id != id) continue;
    remove_entry_file(history, *it);
    history.clips.erase(it);
    break;
  }
  return save_history(history, history.clips);
}

Status clear_history(ClipboardHistory& history) {
  log::info(kTarget, "clipboard history cleared");
  std::lock_guard lock(history.mu);
  for (const Clip& c : history.clips) remove_entry_file(history, c);
  history.clips.clear();
  {
    std::lock_guard images(history.listed_images_mu);
    history.listed_images.clear();
  }
  std::error_code ec;
  // Sweeps up PNG files that no entry in the list names, such as those of entries cut by
  // save_trimmed. Removal has an error code of its own, so one file that will not go does not end
  // the walk; a folder that cannot be opened skips it.
  for (fs::directory_iterator it(history.dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code rm;
    if (it->path().extension() == ".png") fs::remove(it->path(), rm);
  }
  return save_history(history, history.clips);
}

// One match among the offered types is enough, and the names must be equal to the letter. An empty
// list is not skipped.
bool is_skipped_type(const std::vector<std::string>& types) {
  for (const std::string& t : types)
    for (std::string_view skipped : kSkippedTypes)
      if (t == skipped) return true;
  return false;
}

// A variable that is unset, empty or not UTF-8 counts as no name, and board then gives the general
// clipboard.
std::optional<std::string> debug_board_name() {
  const char* v = std::getenv("VANTU_DEBUG_CLIPBOARD_PASTEBOARD");
  if (v == nullptr || v[0] == '\0' || !text::is_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::shared_ptr<platform::Pasteboard> board(framework::App& app) {
  auto general = app.try_state<platform::Pasteboard>();
  if (!general) return nullptr;
  if (auto name = debug_board_name()) return general->named(*name);
  return general;
}

namespace {

// The remote mark is looked for first and wins over the window in front. Without a readable window
// or an application name there is no source, and record_clip then leaves a repeated entry's old
// one in place.
std::optional<std::string> clip_source(framework::App& app, const std::vector<std::string>& types) {
  for (const std::string& t : types)
    if (t == kRemoteCopyType) return std::string(kRemoteSource);
  auto front = app.try_state<platform::FrontmostWindow>();
  if (!front) return std::nullopt;
  auto window = front->read();
  if (!window || window->app_name.empty()) return std::nullopt;
  return window->app_name;
}

// A change the board tells of, while the palette's clipboard source is on: a look on the main thread. Any thread.
void on_change(framework::App& app) {
  auto state = app.try_state<state::AppState>();
  if (!state || !state::settings_snapshot(*state).gadget.palette.clipboard) return;
  app.run_on_main([&app] { watch_step(app); });
}

// A change that came while the step waited for the board's answers is looked at now: a board that tells of its
// changes tells only once. Main thread.
void end_step(framework::App& app, ClipboardHistory& history, platform::Pasteboard& source) {
  std::int64_t seen = 0;
  {
    std::lock_guard lock(history.watch_mu);
    // Cleared before the counts are compared, for a new step would return at once while it is set.
    // Every way out of the requests in watch_step must come through here, or no later change would
    // be taken.
    history.watch.stepping = false;
    seen = history.watch.count;
  }
  if (source.change_count() != seen) on_change(app);
}

// Main thread, once: where the board tells of each change, its notices stand in for the look every interval, and
// switching the clipboard source on takes the look the next tick would have taken.
bool follow_changes(framework::App& app) {
  auto source = board(app);
  auto state = app.try_state<state::AppState>();
  // False sends the caller back to looking at every interval: no board, no settings, or a board
  // that does not tell of changes.
  if (!source || !state || !source->notify_changes([&app] { on_change(app); })) return false;
  // Shared with the observer, which lives on after this function returns.
  auto was_on = std::make_shared<std::atomic<bool>>(state::settings_snapshot(*state).gadget.palette.clipboard);
  state::observe_settings(*state, [&app, was_on](const state::Settings& s) {
    const bool on = s.gadget.palette.clipboard;
    // The exchange runs first, so each new value is stored. Off to on yields false and takes a
    // look; on to on yields true and does nothing; on to off only stores.
    if (!was_on->exchange(on) && on) app.run_on_main([&app] { watch_step(app); });
  });
  log::debug(kTarget, "clipboard: the board tells of its changes");
  return true;
}

void keep(framework::App& app, ClipboardHistory& history, Content content, const std::vector<std::string>& types) {
  // Read before the content is moved into record_clip, for the log line below still needs it.
  // Content that was refused leaves no log line here.
  const bool image = std::holds_alternative<ImageContent>(content);
  auto recorded = record_clip(history, std::move(content), clip_source(app, types), now_millis());
  if (!recorded) log::warn(kTarget, "clipboard history: " + recorded.error().text());
  else if (*recorded)
    log::debug(kTarget, "clipboard kept", {{"kind", image ? "image" : "text"}, {"items", clip_count(history)}});
}

}  // namespace

void watch_step(framework::App& app) {
  if (!app.is_main_thread()) return;
  auto history = app.try_state<ClipboardHistory>();
  auto source = board(app);
  if (!history || !source) return;
  const std::int64_t count = source->change_count();
  {
    std::lock_guard lock(history->watch_mu);
    WatchMemory& w = history->watch;
    // The first look only remembers the count, so what was on the board before watching began is
    // not recorded.
    if (!w.seen) {
      w.seen = true;
      w.count = count;
      return;
    }
    // A step still waiting for the board's answers sees this change on a later tick.
    if (w.count == count || w.stepping) return;
    // Stored before the board is asked. If 5 is stored and the board reaches 6 while the answers
    // are awaited, end_step sees the difference and queues another look.
    w.count = count;
    w.stepping = true;
  }
  // The answers come back on the main thread, at once when this process owns the board.
  source->request_types([&app, history, source](std::vector<std::string> types) {
    // The types are judged before any content is requested, so a concealed entry is never read by
    // this step.
    if (is_skipped_type(types)) {
      log::info(kTarget, "clipboard skipped (concealed)");
      end_step(app, *history, *source);
      return;
    }
    // Text goes before images: a board that offers both is kept as text, and the image is
    // requested only when the text is missing or blank. The captured pointers keep the store and
    // the board alive until the answers arrive.
    source->request_text([&app, history, source, types](std::optional<std::string> text) {
      if (text && !blank(*text)) {
        keep(app, *history, TextContent{std::move(*text)}, types);
        end_step(app, *history, *source);
        return;
      }
      source->request_image([&app, history, source, types](std::optional<platform::Pasteboard::Image> image) {
        if (image && !image->png.empty())
          keep(app, *history, ImageContent{std::move(image->png), image->width, image->height}, types);
        end_step(app, *history, *source);
      });
    });
  });
}

void start_poll_thread(framework::App& app) {
  // One tick reads the switch and hands the step over; the next one is scheduled from there. The first one also
  // asks the board to tell of its changes: where it does, that first look is the last tick.
  struct Tick {
    static void schedule(framework::App& app, bool first) {
      app.after(kPollInterval, [&app, first] {
        auto state = app.try_state<state::AppState>();
        if (!state) return;
        const bool on = state::settings_snapshot(*state).gadget.palette.clipboard;
        // Whether the board tells of changes is asked even while the switch is off, since
        // follow_changes also watches for it being turned on. Ticks go on only when that fails.
        if (first) {
          app.run_on_main([&app, on] {
            if (!follow_changes(app)) schedule(app, false);
            if (on) watch_step(app);
          });
          return;
        }
        // While the switch is off the ticks continue but the remembered count stays, so the first
        // look after switching on can still notice a board that changed meanwhile.
        if (on) app.run_on_main([&app] { watch_step(app); });
        schedule(app, false);
      });
    }
  };
  Tick::schedule(app, true);
}

// Returns before any key is posted, and use_clip has answered "pasted" by then, so a failure in
// here reaches only the log. The front window is read after the delay, not when the entry was
// chosen.
void paste_to_front_app(framework::App& app) {
  // The scheduler's pool never waits: the keys, 24 ms of posting, go to the blocking pool.
  app.after(kPasteDelay, [&app] {
    app.spawn_blocking([&app] {
      auto front = app.try_state<platform::FrontmostWindow>();
      auto keys = app.try_state<platform::Accessibility>();
      if (!front || !keys || !front->read()) {
        log::debug(kTarget, "clipboard paste: no application in front");
        return;
      }
      if (!keys->post_paste()) {
        log::warn(kTarget, "clipboard paste: the keys could not be posted");
        return;
      }
      log::debug(kTarget, "clipboard paste keys posted");
    });
  });
}

namespace {

// Posted keys reach the program in front: on an X11 session always; under Wayland only when the desktop reported
// the window the palette came up over, i.e. an X11 program.
bool keys_reach_front(framework::App& app) {
  auto keys = app.try_state<platform::Accessibility>();
  if (keys && keys->keys_reach_every_program()) return true;
  auto contexts = app.try_state<context::Contexts>();
  return contexts && contexts->palette_front_known;
}

}  // namespace

// The entry is written to the board before pasting is considered, so "copied", "no-permission" and
// "pasted" all mean that it is there. Every failure up to that write is an error instead.
Result<std::string> use_clip(framework::App& app, std::string_view id, bool paste) {
  auto number = palette::parse_clip_id(id);
  if (!number) return number.error();
  auto history = app.try_state<ClipboardHistory>();
  if (!history) return Error("기록이 바뀌었어요. 다시 골라 주세요.");
  auto clip = find_clip(*history, *number);
  if (!clip) return Error("기록이 바뀌었어요. 다시 골라 주세요.");
  auto target = board(app);
  if (!target) return Error("클립보드에 쓰지 못했어요");
  const char* kind = clip->kind == ClipKind::Image ? "image" : "text";
  if (clip->kind == ClipKind::Image) {
    auto png = read_entry_file(*history, *clip);
    if (!png) return Error("그림 파일을 찾지 못했어요");
    if (!target->write_png(*png)) return Error("클립보드에 쓰지 못했어요");
  } else if (!target->write_text(clip->text.value_or(""))) {
    return Error("클립보드에 쓰지 못했어요");
  }
  if (!paste) {
    log::info(kTarget, "clipboard copied back", {{"kind", kind}, {"permission", true}});
    return std::string("copied");
  }
  // With a debug board the entry went to a named board, which is not what paste keys would bring
  // up in the front program, so none are posted.
  if (debug_board_name() || !selection::ax_trusted(app, false)) {
    log::info(kTarget, "clipboard copied back", {{"kind", kind}, {"permission", false}});
    return std::string("no-permission");
  }
  if (!keys_reach_front(app)) {
    // Keys would go nowhere: the entry is on the clipboard and the page says to paste it by hand.
    log::info(kTarget, "clipboard copied back", {{"kind", kind}, {"permission", true}});
    log::debug(kTarget, "clipboard paste: the program in front is no X11 program");
    return std::string("copied");
  }
  // The palette goes first, so that the keys posted after the delay are meant for the program
  // behind it.
  palette::hide_palette(app);
  paste_to_front_app(app);
  log::info(kTarget, "clipboard pasted", {{"kind", kind}});
  return std::string("pasted");
}

}  // namespace vantu::clipboard
