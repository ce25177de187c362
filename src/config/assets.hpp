#pragma once
// The embedded files of the `setup` window's shell: one brotli stream per file, keyed by path, served by the
// framework's application scheme. The table is static data; every lookup decompresses into its own buffer,
// so it may run on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::assets {

struct AssetEntry {
  std::string_view key;                // a path beginning with "/"
  std::span<const std::uint8_t> data;  // one complete brotli stream of the file
};

class AssetTable {
 public:
  AssetTable() = default;
  // `sorted` lists the entry indices in byte order of their keys; `script_hash` is the content-security
  // hash of the glue script, "'sha256-<base64>'".
  AssetTable(std::span<const AssetEntry> entries, std::span<const std::uint16_t> sorted, std::string_view script_hash)
      : entries_(entries), sorted_(sorted), script_hash_(script_hash) {}

  // The file's plain bytes when `key` matches an entry exactly and its stream decompresses whole.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // Each key with its stored, still compressed bytes, in storage order.
  std::span<const AssetEntry> entries() const { return entries_; }
  // The page-independent hash, then the page's own (there are none).
  std::vector<std::string> csp_hashes(std::string_view page_key) const;
  // Called once when the application is built; the table needs nothing.
  void setup() const {}

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::uint16_t> sorted_;
  std::string_view script_hash_;
};

// The shell as built with this executable (generated from the shell's build output).
AssetTable shell_assets();

// Decompresses one complete brotli stream; none on any decoder error, a truncated stream included.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream);

// The content type of a file by its extension (any letter case); application/octet-stream when unknown. HTML is
// exactly "text/html", without a charset.
std::string_view content_type(std::string_view key);

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers a request of the `setup` window for `path` (query and fragment allowed, and ignored): the empty
// path and "/" give "/index.html"; a key that is not in the table is tried with ".html", then with
// "/index.html" appended, then "/index.html" itself is answered, so the window always shows the shell.
Response serve(const AssetTable& table, std::string_view path);

}  // namespace vantu::assets
