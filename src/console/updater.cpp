/*
 * Checks the published console manifest against the installed bundle and installs a new bundle
 * from it. A check runs from the manifest address in the settings through the transport rule, the
 * fetch and the strict parser to the version comparison. An install resolves the bundle's address
 * against the manifest's, applies the stricter source rule, downloads with retries, compares the
 * hash, unpacks into a staging folder and renames that into place. Only then is current.json
 * written, so the record does not name a folder still being filled. The record is the state both
 * paths share, and a process-wide lock serialises installs.
 */
#include "src/console/updater.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/semver.hpp"
#include "base/tar.hpp"
#include "base/text.hpp"
#include "src/app/state.hpp"
#include "src/config/app_config.hpp"
#include "src/config/url.hpp"
#include "src/console/console.hpp"

namespace vantu::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::updater";

bool plain_folder_name(const std::string& dir) {
  // The explicit length 3 puts the NUL byte into the searched set; built from the bare literal,
  // the view would end before it and a name with an embedded NUL would pass.
  return !dir.empty() && dir != "." && dir != ".." &&
         dir.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

Result<Installed> installed_from_json(json::Node node) {
  json::ObjectReader r(node, "struct Installed");
  Installed out{};
  r.required("version", out.version, json::as_string);
  r.required("dir", out.dir, json::as_string);
  r.required("installedAt", out.installed_at, json::as_int<std::uint64_t>);
  r.required("source", out.source, json::as_string);
  return r.finish(std::move(out));
}

std::string system_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// ---- transport ----

bool loopback_host(const std::string& host) {
  return host == "localhost" || host.ends_with(".localhost") || host == "[::1]" || host.starts_with("127.");
}

// Downloaded code runs with the console's grants, so it comes over https only; a loopback server and a local
// file are trusted as the machine itself.
Status check_transport(const std::string& url) {
  auto parsed = config::parse_url(url);
  if (!parsed) return parsed.error();
  // An empty Status means success, so each accepted case returns at once and whatever is left
  // falls through to the refusal. An address that does not parse has already returned its own
  // error.
  if (parsed->scheme == "https" || parsed->scheme == "file") return {};
  if (parsed->scheme == "http" && loopback_host(parsed->host)) return {};
  return Error("only https addresses are accepted: " + url);
}

// Downloaded code runs with the console's grants. Outside development a bundle comes from the manifest's own
// origin (over https, or the loopback service that published it), and a local file only beside a local
// manifest: a manifest that names another server or a file anyone could have left would run that code. A set
// development console (the developer's own machine) takes any address the transport allows.
Status check_bundle_source(const std::string& manifest, const std::string& bundle, bool development) {
  if (auto st = check_transport(bundle); !st) return st;
  if (development) return {};
  auto m = config::parse_url(manifest);
  auto b = config::parse_url(bundle);
  // Both addresses must parse before they can be compared; if either does not, control drops to
  // the refusal below. The same holds for mixed pairs: a file bundle named by an https manifest
  // matches neither case.
  if (m && b) {
    if (b->scheme == "file" && m->scheme == "file") return {};
    if (b->scheme != "file" && config::same_origin(*m, *b) && (b->scheme == "https" || loopback_host(b->host)))
      return {};
  }
  return Error("bundles come only from the manifest's own server: " + bundle);
}

// The local path of a file: URL; none when it names another host or no path.
std::optional<fs::path> file_path(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme_id() != boost::urls::scheme::file) return std::nullopt;
  // An empty host and "localhost" both mean this machine. Any other host would name a file
  // elsewhere, and opening only its path would read an unrelated local file.
  const std::string host = parsed->host();
  if (!host.empty() && host != "localhost") return std::nullopt;
  // path() returns the percent-decoded text, so "%20" is already a space here and "%00" a real
  // NUL. The NUL has to be refused because open() takes a C string and would stop at it, opening a
  // shorter path than the one checked.
  std::string path = parsed->path();
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(path);
}

Result<std::string> read_whole_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the fstat below
  // then turns away everything but a regular file before a byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error(path.string() + ": " + system_error_text(errno));
  // The descriptor sits in a heap int only because unique_ptr needs a pointer to own. The deleter
  // closes it on every return below, errors included.
  std::unique_ptr<int, void (*)(int*)> guard(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error(path.string() + ": " + system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return Error(path.string() + ": not a regular file");
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (true) {
    // A read into zero bytes of room returns 0 and would look like the end of the file, so a full
    // buffer grows before each read. A 10-byte file fills its 10 bytes, grows to 65546, reads 0
    // and is cut back to 10 after the loop.
    if (got == out.size()) out.resize(out.size() + 65536);  // grown meanwhile
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(path.string() + ": " + system_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// A SHA-256 digest is 32 bytes, so the result has 64 lowercase digits. Each byte gives its high
// half first: 0xAF becomes "af".
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The sizes must be compared first: this form of std::equal takes no end for the second range
  // and would read past a shorter b. Only A to Z are folded, whatever the locale.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

// ---- the manifest and the check ----

Result<Manifest> read_manifest(std::string_view bytes) {
  auto doc = json::parse(bytes);
  if (!doc) return doc.error();
  json::ObjectReader r(json::Node(*doc), "struct Manifest");
  Manifest m;
  r.required("version", m.version, json::as_string)
      .required("url", m.url, json::as_string)
      .required("sha256", m.sha256, json::as_string)
      .optional("minHostVersion", m.min_host_version, json::as_string)
      .optional("notes", m.notes, json::as_string);
  return r.finish(std::move(m));
}

json::Value to_json(const Manifest& m) {
  json::Value out = json::Value::object();
  out["version"] = m.version;
  out["url"] = m.url;
  out["sha256"] = m.sha256;
  out["minHostVersion"] = json::or_null(m.min_host_version);
  out["notes"] = json::or_null(m.notes);
  return out;
}

json::Value to_json(const UpdateCheck& c) {
  json::Value out = json::Value::object();
  out["current"] = json::or_null(c.current);
  out["latest"] = to_json(c.latest);
  out["updateAvailable"] = c.update_available;
  out["compatible"] = c.compatible;
  return out;
}

bool update_available(const std::optional<std::string>& installed, std::string_view offered) {
  if (!installed) return true;
  auto have = semver::parse(*installed);
  auto offer = semver::parse(offered);
  // When either text is not a semantic version there is no order to go by, so a different text
  // counts as an update even if it is meant as an older release.
  if (!have || !offer) return *installed != offered;
  // The offered version is the left operand, so a positive order means it is newer. With 1.2.0
  // installed, 1.3.0 gives true and 1.1.0 gives false, which keeps a check from offering a
  // downgrade.
  const auto order = semver::precedence(*offer, *have);
  if (order != 0) return order > 0;
  // Equal precedence leaves only the build metadata to tell rebuilds apart: 1.2.0+b over 1.2.0+a
  // is an update, 1.2.0+a over itself is not. Neither counts as newer; they only have to differ.
  return offer->build_text != have->build_text;
}

bool host_compatible(const std::optional<std::string>& min_host_version) {
  if (!min_host_version) return true;
  auto min = semver::parse(*min_host_version);
  auto app = semver::parse(config::kVersionText);
  if (!min || !app) return false;
  // An application exactly at the minimum qualifies.
  return semver::full_order(*app, *min) >= 0;
}

Result<std::string> manifest_url(const state::AppState& state) {
  const std::string stored = state::settings_snapshot(state).console_manifest_url;
  // Only the parser sees the trimmed text; the error message quotes the setting as stored, so
  // stray spaces stay visible in it.
  auto parsed = config::parse_absolute(text::trim(stored));
  if (!parsed) return Error("콘솔 매니페스트 주소가 올바르지 않아요: " + stored, parsed.error());
  return std::move(*parsed);
}

Result<std::string> fetch_bytes(const http::Client& client, const std::string& url) {
  // The scheme is matched without regard to case. Nothing here limits which addresses may be
  // fetched: callers run check_transport or check_bundle_source first, and a new caller has to do
  // the same.
  if (url.size() >= 5 && equal_ignoring_ascii_case(std::string_view(url).substr(0, 5), "file:")) {
    auto path = file_path(url);
    if (!path) return Error("파일 주소가 올바르지 않아요: " + url);
    return read_whole_file(*path);
  }
  auto response = client.send(http::Request{.url = url, .redirects = http::Redirects::HttpsOnly});
  if (!response) return response.error();
  // An HTTP error status arrives as an ordinary response, so it is turned into an error here.
  // Otherwise the body of an error page would go on to be parsed as a manifest or hashed as a
  // bundle.
  if (response->status >= 400 && response->status <= 599)
    return Error(fmt::format("HTTP status {} for url ({})", response->status, url));
  return std::move(response->body);
}

Result<UpdateCheck> check_console_update(const state::AppState& state) {
  auto url = manifest_url(state);
  if (!url) return url.error();
  Status allowed = check_transport(*url);
  // A refused address is put into the same Result as a failed fetch, so both leave through the
  // next line with the same context and nothing is fetched for a refused one.
  auto bytes = allowed ? fetch_bytes(state.http, *url) : Result<std::string>(allowed.error());
  if (!bytes) return bytes.error().context("콘솔 매니페스트를 가져오지 못했어요");
  auto manifest = read_manifest(*bytes);
  if (!manifest) return manifest.error().context("콘솔 매니페스트 형식이 올바르지 않아요");
  auto installed = read_installed(state.data_dir);
  UpdateCheck out;
  // No readable record counts as nothing installed, which update_available answers with true.
  out.current = installed ? std::optional<std::string>(installed->version) : std::nullopt;
  out.update_available = update_available(out.current, manifest->version);
  out.compatible = host_compatible(manifest->min_host_version);
  // The manifest is moved out last because the two lines above still read its version and minimum
  // host version.
  out.latest = std::move(*manifest);
  return out;
}

// ---- the install ----

std::string dir_name(std::string_view version) {
  std::string out;
  // One "_" a character, not a byte.
  for (std::size_t i = 0; i < version.size();) {
    const auto c = static_cast<unsigned char>(version[i]);
    // isalnum follows the C locale setting and may accept bytes above 0x7F, hence the separate c <
    // 0x80 test on the next line, which keeps the name pure ASCII.
    const bool keep = std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.' || c == '_';
    out.push_back(keep && c < 0x80 ? static_cast<char>(c) : '_');
    std::size_t len = 1;
    // The lead byte tells how many bytes the UTF-8 character takes, and the loop skips them
    // together. "é" is C3 A9, so len is 2 and one "_" comes out; "1.0/é" becomes "1.0__".
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    // The step is capped at the bytes left, so a character cut off at the end of the text cannot
    // carry i past the size.
    i += std::min(len, version.size() - i);
  }
  return out;
}

Result<http::Client> download_client() {
  static std::mutex mu;
  static std::optional<http::Client> client;
  // The lock is held while the client is built, so two first callers cannot each build one.
  std::lock_guard lock(mu);
  // Only a successful build is kept. A failed one returns before `client` is set, and the next
  // call tries again.
  if (client) return *client;
  http::ClientOptions options;
  options.user_agent = "vantu-desktop/" + std::string(config::kVersionText);
  options.timeout = std::chrono::milliseconds(0);
  options.connect_timeout = std::chrono::seconds(15);
  options.read_timeout = std::chrono::seconds(30);
  options.redirects = http::Redirects::HttpsOnly;
  auto built = http::Client::create(std::move(options));
  if (!built) return built.error();
  client = *built;
  return *client;
}

Status unpack_bundle(std::string_view bytes, const fs::path& staging) {
  if (auto st = tar::unpack_gz(bytes, staging, true); !st) return st.error().context("콘솔 번들 압축을 풀지 못했어요");
  return {};
}

void sleep_thread(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

json::Value to_json(const Installed& installed) {
  json::Value out = json::Value::object();
  out["version"] = installed.version;
  out["dir"] = installed.dir;
  out["installedAt"] = installed.installed_at;
  out["source"] = installed.source;
  return out;
}

std::string write_installed(const Installed& installed) { return json::dump_pretty(to_json(installed)); }

fs::path versions_dir(const fs::path& data_dir) { return data_dir / "console" / "versions"; }

std::optional<Installed> read_installed(const fs::path& data_dir) {
  return atomic_file::load_record(data_dir / "console" / "current.json", atomic_file::kRecordLimit,
                                  [](std::string_view bytes) -> Result<Installed> {
                                    auto doc = json::parse_document(bytes);
                                    if (!doc) return doc.error();
                                    auto installed = installed_from_json(json::Node(*doc));
                                    // The name is checked while the record is read, so callers
                                    // such as installed_bundle_dir can join it to the versions
                                    // folder without a check of their own. A bad name makes the
                                    // whole record count as absent.
                                    if (installed && !plain_folder_name(installed->dir))
                                      return Error("not a folder name: " + installed->dir);
                                    return installed;
                                  });
}

std::optional<fs::path> installed_bundle_dir(const fs::path& data_dir) {
  auto installed = read_installed(data_dir);
  if (!installed) return std::nullopt;
  auto dir = versions_dir(data_dir) / installed->dir;
  std::error_code ec;
  // The record alone is not enough, since the folder may have been deleted since. With the
  // error_code form, a path that cannot be examined gives none instead of an exception.
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

namespace {

// The bundle's bytes: one try for a local file, else up to three with waits of 2 s and 5 s between them.
Result<std::string> download_bundle(const std::string& url, const Sleeper& sleep) {
  static constexpr std::chrono::seconds kWaits[] = {std::chrono::seconds(2), std::chrono::seconds(5)};
  const bool local = url.starts_with("file:");
  Error last;
  for (std::size_t attempt = 1;; ++attempt) {
    auto client = download_client();
    // Failing to build the client ends the download at once; only failed fetches are retried.
    if (!client) return client.error();
    auto bytes = fetch_bytes(*client, url);
    if (bytes) return bytes;
    last = bytes.error();
    // attempt counts from 1 and kWaits has two entries. Attempts 1 and 2 therefore wait kWaits[0]
    // and kWaits[1], and a third failure returns before the index could run past the array. Every
    // fetch error is retried alike, HTTP error statuses included.
    if (local || attempt > std::size(kWaits)) return last;
    log::warn(kTarget, "console bundle download failed, retrying: " + last.text(), {{"attempt", attempt}});
    sleep(kWaits[attempt - 1]);
  }
}

Status io_status(const std::error_code& ec, const fs::path& path) {
  if (!ec) return {};
  return Error(path.string() + ": " + ec.message());
}

// Installs run one at a time: two of one version would share a staging folder, and one's pruning could
// remove the other's fresh folder.
std::mutex& install_lock() {
  static std::mutex mu;
  return mu;
}

}  // namespace

Result<Installed> install_console_bundle(const state::AppState& state, const Manifest& manifest, const Sleeper& sleep) {
  // Held to the end, through the download and its waits, so a second caller blocks until the first
  // install has finished or failed.
  std::lock_guard lock(install_lock());
  // 1. The application must be recent enough.
  if (!host_compatible(manifest.min_host_version))
    return Error(fmt::format("이 콘솔 버전은 앱 {} 이상이 필요해요 (현재 {}). 앱을 먼저 업데이트해 주세요",
                             manifest.min_host_version.value_or("?"), config::kVersionText));
  // A folder named "", "." or ".." is the versions folder or its parent, which the move into place would
  // delete; a leading "." would meet the staging folders.
  const std::string name = dir_name(manifest.version);
  // dir_name keeps dots and replaces separators, so "../x" arrives here as ".._x" and is refused
  // by its first character.
  if (name.empty() || name.starts_with('.')) return Error("콘솔 버전 이름이 올바르지 않아요");

  // 2. The bundle's address, relative to the manifest's.
  auto base = manifest_url(state);
  // A Manifest does not carry the address it was read from, so the address is taken from the
  // settings again. It is the base for a relative bundle URL and the origin the bundle is held to.
  if (!base) return base.error();
  auto source = config::resolve(*base, manifest.url);
  if (!source) return Error("번들 주소가 올바르지 않아요", source.error());

  // 3-4. Download and verify.
  Status allowed = check_bundle_source(*base, *source, console::dev_console_url(state).has_value());
  auto bytes = allowed ? download_bundle(*source, sleep) : Result<std::string>(allowed.error());
  if (!bytes) return bytes.error().context("콘솔 번들을 내려받지 못했어요");
  // The hash is compared before anything is unpacked, so bytes that do not match the manifest
  // never reach the staging folder.
  if (!equal_ignoring_ascii_case(sha256_hex(*bytes), text::trim(manifest.sha256)))
    return Error("콘솔 번들 검증에 실패했어요 (sha256 불일치)");

  // 5-6. A clean staging folder.
  const fs::path versions = versions_dir(state.data_dir);
  // One error_code serves all the steps below: each filesystem call clears it on success, so
  // io_status sees only the outcome of the call just before it.
  std::error_code ec;
  atomic_file::make_private_dir(versions, ec);
  if (auto st = io_status(ec, versions); !st) return st.error();
  // Staging lies beside the final folders so that the rename stays within one directory, as a
  // rename cannot cross file systems. Its leading "." cannot clash with a version, since such
  // names were refused above.
  const fs::path staging = versions / (".staging-" + name);
  // An earlier install of this version may have failed and left files here, which would otherwise
  // mix with the new ones.
  fs::remove_all(staging, ec);
  if (auto st = io_status(ec, staging); !st) return st.error();

  // 7-8. Unpack, and find the page the console starts from.
  if (auto st = unpack_bundle(*bytes, staging); !st) return st.error();
  bytes = std::string();
  // Either page is enough. A path that cannot be examined counts as not being there.
  if (!fs::is_regular_file(staging / "app.html", ec) && !fs::is_regular_file(staging / "index.html", ec)) {
    fs::remove_all(staging, ec);
    return Error("콘솔 번들에 app.html 이 없어요");
  }

  // 9. Into place.
  const fs::path target = versions / name;
  // A rename cannot replace a folder that has files in it, so a folder left from installing the
  // same version before has to go first.
  fs::remove_all(target, ec);
  if (auto st = io_status(ec, target); !st) return st.error();
  fs::rename(staging, target, ec);
  if (auto st = io_status(ec, target); !st) return st.error();

  // 10-12. The new record, through current.json.tmp.
  const auto previous = read_installed(state.data_dir);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // The version is stored as published and the folder name separately, since dir_name may have
  // changed characters. A clock set before 1970 gives a negative count, which is raised to 0
  // before the cast to unsigned.
  Installed installed{manifest.version, name,
                      static_cast<std::uint64_t>(std::max<std::int64_t>(
                          0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count())),
                      *source};
  if (auto st = atomic_file::write(state.data_dir / "console" / "current.json", write_installed(installed),
                                   {.temp_name = "current.json.tmp"});
      !st)
    return st.error();

  // 13. Only the new bundle and the one before it stay; failures here are left for the next install.
  for (auto it = fs::directory_iterator(versions, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // With 1.0 on disk and 1.1 current, installing 1.2 keeps 1.2 and 1.1 and removes 1.0. Staging
    // folders left by failed installs match neither name and go too. Reinstalling the current
    // version makes both names equal, so one folder stays.
    if (entry == name || (previous && entry == previous->dir)) continue;
    // A separate code, because an error stored in `ec` would end the loop and leave the remaining
    // folders unvisited.
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
  return installed;
}

}  // namespace vantu::updater
