/*
 * Checks the standard and URL-safe Base64 encoders against fixed pairs, and that url_decode()
 * reverses the URL form and refuses malformed text.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace vantu {
namespace {

TEST(Base64Test, EncodesBothAlphabetsAtEveryRemainder) {
  struct Case {
    std::string bytes, standard, url;
  };
  // Lengths 0 to 3 cover each remainder modulo three. The explicit length 2 keeps the leading zero
  // byte, which would otherwise end the string.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string("\0\x01", 2), "AAE=", "AAE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::encode(c.bytes), c.standard);
    EXPECT_EQ(base64::url_encode(c.bytes), c.url);
    auto back = base64::url_decode(c.url);
    ASSERT_TRUE(back) << c.url;
    EXPECT_EQ(*back, c.bytes);
  }
}

TEST(Base64Test, UrlDecodingRefusesWhatTheEncoderNeverWrites) {
  // "Z" and "Zm9vZ" leave one digit over, and its 6 bits cannot fill a byte.
  for (const char* bad : {"Zg==", "Zm+v", "Zm/v", "Z", "Zm9vZ", "Zm 9"}) EXPECT_FALSE(base64::url_decode(bad)) << bad;
}

}  // namespace
}  // namespace vantu
