/*
 * Converts bytes to Base64 text and back by shifting bits through a 32-bit integer. Both public
 * encoders share one routine and differ only in alphabet and padding, while the decoder builds its
 * lookup table from the URL alphabet, so the two directions cannot drift apart.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace vantu::base64 {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Three bytes become four characters: "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives
// "TWFu". A lone "M" gives "TQ", plus "==" when padded.
std::string encode_with(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // char may be signed; without the casts a byte from 0x80 up would spread ones over the higher
    // bits.
    const std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(n >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
  if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
  out.push_back(alphabet[(n >> 18) & 63]);
  out.push_back(alphabet[(n >> 12) & 63]);
  if (rest == 2) out.push_back(alphabet[(n >> 6) & 63]);
  if (pad) out.append(rest == 1 ? "==" : "=");
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) { return encode_with(bytes, kStandard, true); }

std::string url_encode(std::string_view bytes) { return encode_with(bytes, kUrl, false); }

Result<std::string> url_decode(std::string_view text) {
  static const std::array<int, 256> kValues = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    for (std::size_t i = 0; i < kUrl.size(); ++i) v[static_cast<unsigned char>(kUrl[i])] = static_cast<int>(i);
    return v;
  }();
  // One character left over carries fewer than eight bits: no encoder writes that.
  if (text.size() % 4 == 1) return Error("invalid base64url length");
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  // Only the lowest `bits` bits of acc are still pending; older ones shift out of the top
  // harmlessly.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = kValues[static_cast<unsigned char>(c)];
    if (v < 0) return Error("invalid base64url character");
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // For "TQ", 19 and 16 make 1232 with 12 bits pending; shifting right by 4 yields 77, "M". The
    // 4 bits left at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace vantu::base64
