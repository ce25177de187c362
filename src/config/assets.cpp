/*
 * Answers requests for the embedded shell from a table of brotli-compressed files. A request path
 * is turned into a key, a few candidate keys are looked up in order, and the first one found is
 * decompressed and sent with a content type chosen by its extension. Lookups change nothing in the
 * table, and each builds its own decoder and output. A damaged stream looks the same as a missing
 * key, so serving moves on to the next candidate.
 */
#include "src/config/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "base/text.hpp"

namespace vantu::assets {
namespace {

constexpr std::size_t kChunk = 4096;

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
  // The deleter releases the decoder on each of the return paths below.
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::uint8_t buffer[kChunk];
  std::size_t offset = 0;
  for (;;) {
    // Feed at most one working buffer of input at a time.
    const std::size_t take = std::min(kChunk, stream.size() - offset);
    std::size_t available_in = take;
    const std::uint8_t* next_in = stream.data() + offset;
    BrotliDecoderResult result;
    // One piece of input can expand to far more than the buffer holds, so output is drained until
    // the decoder stops asking for room.
    do {
      std::size_t available_out = kChunk;
      std::uint8_t* next_out = buffer;
      result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
      out.insert(out.end(), buffer, next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    offset += take - available_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean it was not one complete stream.
      if (offset != stream.size()) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // The decoder wants more input and none is left. This also ends the loop for an empty stream,
    // which gives no result.
    if (offset >= stream.size()) return std::nullopt;  // the stream ended early
  }
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  // The search runs over indices, not entries, so `sorted_` must follow the byte order of the keys
  // or existing files will not be found. lower_bound may stop at a neighbouring key, hence the
  // equality test after it.
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                             [this](std::uint16_t i, std::string_view k) { return entries_[i].key < k; });
  if (it == sorted_.end() || entries_[*it].key != key) return std::nullopt;
  return decompress(entries_[*it].data);
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view) const {
  std::vector<std::string> out;
  // A default-constructed table has no hash and gives an empty list rather than a list with an
  // empty item.
  if (!script_hash_.empty()) out.emplace_back(script_hash_);
  return out;
}

std::string_view content_type(std::string_view key) {
  const auto dot = key.rfind('.');
  const auto slash = key.rfind('/');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(key.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  struct Type {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"}, {"wasm", "application/wasm"}, {"txt", "text/plain"},
      {"md", "text/markdown"},     {"xml", "application/xml"},   {"svg", "image/svg+xml"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},       {"avif", "image/avif"},
      {"ico", "image/x-icon"},     {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},         {"otf", "font/otf"},          {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},        {"ogg", "audio/ogg"},         {"mp4", "video/mp4"},
      {"webm", "video/webm"},      {"pdf", "application/pdf"},
  };
  for (const auto& t : kTypes) {
    if (t.ext == ext) return t.type;
  }
  return "application/octet-stream";
}

Response serve(const AssetTable& table, std::string_view path) {
  // Cut before decoding, so that a "?" or "#" produced by the decoding stays part of the key.
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded = text::percent_decode(path);
  std::string_view rest = decoded;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  const std::string key = rest.empty() ? std::string("/index.html") : "/" + std::string(rest);

  // For "/about" the order is "/about", "/about.html", "/about/index.html", "/index.html". The
  // type follows the candidate that was found, so an unknown "/x.png" is answered as HTML with
  // status 200.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto body = table.get(candidate)) {
      Response r;
      r.headers.emplace_back("Content-Type", std::string(content_type(candidate)));
      r.body = std::move(*body);
      return r;
    }
  }
  // Reached only when "/index.html" itself is absent or does not decompress, as with an empty
  // table.
  Response missing;
  missing.status = 404;
  missing.headers.emplace_back("Content-Type", "text/plain");
  return missing;
}

}  // namespace vantu::assets
