/*
 * Checks an asset table that holds brotli streams, and the function that answers paths from it,
 * first with the shell's real assets and then with a small table that includes damaged streams. A
 * path goes through serve, which works out a key, and on to the table's lookup, which hands back
 * decompressed bytes or nothing. Since a miss is answered with the page and status 200, the tests
 * tell a hit from a miss by content type and body. Digests are recomputed from the decompressed
 * bytes and compared with what the page and the table declare.
 */
#include "src/config/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <string>

namespace vantu::assets {
namespace {

std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::string base64_digest(const EVP_MD* md, const std::vector<std::uint8_t>& data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), d, &len, md, nullptr);
  // Base64 needs 4 characters per started group of 3 bytes, and EVP_EncodeBlock also writes a
  // closing NUL, hence the extra 1. For SHA-384, 48 bytes give 4 * (50 / 3) = 64, so 65 are
  // reserved; the returned length leaves out the NUL and the resize drops it.
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  out.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d, static_cast<int>(len))));
  return out;
}

// Compares names with exact case and returns the first match. A missing header reads as an empty
// string, so comparing with a non-empty value also proves that the header is there.
std::string header(const Response& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "";
}

TEST(ShellAssetsTest, ServesThePageForTheBareOriginSlashAndIndex) {
  const AssetTable table = shell_assets();
  for (const char* path : {"", "/", "/index.html"}) {
    Response r = serve(table, path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.headers.size(), 1u) << "only the content type: no policy, no extra headers";
    EXPECT_EQ(header(r, "Content-Type"), "text/html") << path;
    EXPECT_NE(as_text(r.body).find("<html lang=\"ko\">"), std::string::npos) << path;
  }
}

TEST(ShellAssetsTest, ServesFilesByKeyIgnoringQueryAndFragment) {
  const AssetTable table = shell_assets();
  Response pic = serve(table, "/assets/characters/bix.webp?x#y");
  EXPECT_EQ(header(pic, "Content-Type"), "image/webp");
  // Has to stop the test on failure, because substr(8, 4) below throws on a body shorter than 8
  // bytes. A WebP file starts with "RIFF", then four size bytes, then "WEBP" at offset 8.
  ASSERT_GT(pic.body.size(), 12u);
  EXPECT_EQ(as_text(pic.body).substr(0, 4), "RIFF");
  EXPECT_EQ(as_text(pic.body).substr(8, 4), "WEBP");
  EXPECT_EQ(serve(table, "/assets/characters/%62ix.webp").body, pic.body);  // percent-decoded before the lookup

  EXPECT_EQ(header(serve(table, "/assets/vantu-symbol.svg"), "Content-Type"), "image/svg+xml");
  EXPECT_EQ(header(serve(table, "/assets/fonts/caveat-latin.woff2"), "Content-Type"), "font/woff2");
}

TEST(ShellAssetsTest, UnknownPathsFallBackToThePage) {
  const AssetTable table = shell_assets();
  const auto page = serve(table, "/").body;
  for (const char* path : {"/nope", "/assets/", "/ASSETS/characters/bix.webp", "/index", "/../index.html"}) {
    Response r = serve(table, path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(header(r, "Content-Type"), "text/html") << path;
    EXPECT_EQ(r.body, page) << path;
  }
}

// The page must name the files the table holds, with integrity values of exactly the bytes served, or the web
// view refuses them and the window stays blank.
TEST(ShellAssetsTest, PageNamesWhatItLoadsWithMatchingIntegrity) {
  const AssetTable table = shell_assets();
  // Read from the table and not through serve, whose fallback would hide a missing key.
  const std::string page = as_text(*table.get("/index.html"));
  // Group 1 is the key and group 2 the base64 digest. Integrity must follow href after a single
  // space; a link written in another order is not matched and the count below fails.
  const std::regex link(R"re(href="(/[^"]+)" integrity="sha384-([^"]+)")re");
  int checked = 0;
  std::string glue, wasm;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1];
    auto plain = table.get(key);
    ASSERT_TRUE(plain) << key;
    EXPECT_EQ(base64_digest(EVP_sha384(), *plain), (*it)[2].str()) << key;
    const std::string type(content_type(key));
    if (type == "text/javascript") glue = key;
    if (type == "application/wasm") wasm = key;
    ++checked;
  }
  // Without this count a page with no matching link would pass, since the loop body would never
  // run.
  EXPECT_EQ(checked, 3);
  EXPECT_TRUE(std::regex_match(glue, std::regex("/vantu-desktop-ui-[0-9a-f]{16}\\.js")));
  // The 3 is the length of ".js", which "_bg.wasm" replaces. Should glue be empty, the subtraction
  // wraps and substr still returns an empty string, so the check fails without throwing.
  EXPECT_EQ(wasm, glue.substr(0, glue.size() - 3) + "_bg.wasm");
  EXPECT_NE(page.find("import init, * as bindings from '" + glue + "'"), std::string::npos);
  EXPECT_NE(page.find("await init('" + wasm + "')"), std::string::npos);
  EXPECT_EQ(header(serve(table, wasm), "Content-Type"), "application/wasm");
  EXPECT_EQ(header(serve(table, glue), "Content-Type"), "text/javascript");

  // The one content-security hash is the glue script's.
  const auto hashes = table.csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], "'sha256-" + base64_digest(EVP_sha256(), *table.get(glue)) + "'");
}

TEST(ShellAssetsTest, IteratesTwelveCompressedEntriesInStorageOrder) {
  const AssetTable table = shell_assets();
  const auto entries = table.entries();
  ASSERT_EQ(entries.size(), 12u);
  EXPECT_EQ(entries[0].key, "/assets/characters/lyra.webp");
  // In byte order "R" comes before "c", so this key would precede the characters if entries were
  // listed by key. Its place here shows that storage order is kept.
  EXPECT_EQ(entries[2].key, "/assets/README.md");
  EXPECT_EQ(entries[11].key, "/index.html");
  for (const auto& e : entries) {
    auto plain = table.get(e.key);
    ASSERT_TRUE(plain) << e.key;
    EXPECT_EQ(decompress(e.data), plain) << e.key;
    EXPECT_NE(std::vector<std::uint8_t>(e.data.begin(), e.data.end()), *plain) << e.key;
  }
}

// A small table of its own, to see lookups refuse what is not exactly a key or not a whole stream.
struct FixtureTable {
  static std::vector<std::uint8_t> brotli(const std::string& text) {
    // The encoder takes size as the capacity of the buffer and overwrites it with the number of
    // bytes written, which is why the buffer is trimmed to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    BrotliEncoderCompress(9, 22, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                          &size, out.data());
    out.resize(size);
    return out;
  }
  // Members initialise in declaration order: big reads long_text, entries reads the four streams,
  // and table takes entries and sorted. Moving one above what it reads would use it before it is
  // built.
  std::string long_text = std::string(20000, 'a') + "end";
  std::vector<std::uint8_t> page = brotli("<p>shell</p>");
  std::vector<std::uint8_t> big = brotli(long_text);
  // Without its last two bytes the stream has no end, so a decoder runs out of input.
  std::vector<std::uint8_t> cut = [] {
    auto b = brotli("<p>cut short</p>");
    b.resize(b.size() - 2);
    return b;
  }();
  // The stream itself is complete, but one byte is left over after it.
  std::vector<std::uint8_t> trailing = [] {
    auto b = brotli("x");
    b.push_back(0);
    return b;
  }();
  AssetEntry entries[4] = {{"/index.html", page}, {"/big.txt", big}, {"/cut.html", cut}, {"/trailing.txt", trailing}};
  // Positions in entries, ordered by key: /big.txt (1), /cut.html (2), /index.html (0),
  // /trailing.txt (3). A new entry needs its position put in at the right place here.
  std::uint16_t sorted[4] = {1, 2, 0, 3};
  AssetTable table{entries, sorted, ""};
};

TEST(AssetTableTest, LookupIsByExactKeyAndWholeStreamsOnly) {
  FixtureTable f;
  EXPECT_EQ(as_text(*f.table.get("/index.html")), "<p>shell</p>");
  EXPECT_EQ(as_text(*f.table.get("/big.txt")), f.long_text);  // more than one working buffer
  EXPECT_FALSE(f.table.get("index.html"));
  EXPECT_FALSE(f.table.get("/Index.html"));
  EXPECT_FALSE(f.table.get("/index.html "));
  EXPECT_FALSE(f.table.get("/cut.html"));
  EXPECT_FALSE(f.table.get("/trailing.txt"));
  EXPECT_TRUE(f.table.csp_hashes("/index.html").empty());

  // A stream that does not decompress is answered like a missing key: the page instead of an error.
  Response r = serve(f.table, "/cut");
  EXPECT_EQ(header(r, "Content-Type"), "text/html");
  EXPECT_EQ(as_text(r.body), "<p>shell</p>");
  EXPECT_EQ(as_text(serve(f.table, "/big").body), "<p>shell</p>");  // ".html" is tried, not ".txt"
}

}  // namespace
}  // namespace vantu::assets
