// Turns the shell's build output and artwork into the files the `setup` window loads and into the embedded
// asset table: names the glue script, the module and the style sheet by their content hash, writes the page
// with a sha384 integrity value for each, brotli-compresses every file and writes the table as C++ source.
//
// usage: vantu_shell_pack --template index.html.in --glue X.js --wasm X.wasm --css styles.css --art DIR
//                         --readme README.md --out-dir DIR --out-cpp FILE

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "vantu_shell_pack: " << what << "\n";
  std::exit(1);
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) fail("cannot write " + p.string());
}

// Writes only when the content differs, so unchanged output does not make dependants rebuild.
void write_if_changed(const fs::path& p, const std::string& text) {
  if (fs::exists(p)) {
    Bytes old = read_file(p);
    if (std::string(old.begin(), old.end()) == text) return;
  }
  write_file(p, Bytes(text.begin(), text.end()));
}

Bytes digest(const EVP_MD* md, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1) fail("digest failed");
  out.resize(len);
  return out;
}

std::string base64(const Bytes& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string hex16(const Bytes& d) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    out.push_back(kHex[d[i] >> 4]);
    out.push_back(kHex[d[i] & 15]);
  }
  return out;
}

std::string sri(const Bytes& data) { return "sha384-" + base64(digest(EVP_sha384(), data)); }

Bytes compress(const Bytes& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  Bytes out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(), data.data(),
                             &size, out.data())) {
    fail("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> arg;
  for (int i = 1; i + 1 < argc; i += 2) arg[argv[i]] = argv[i + 1];
  for (const char* k : {"--template", "--glue", "--wasm", "--css", "--art", "--readme", "--out-dir", "--out-cpp"}) {
    if (!arg.count(k)) fail(std::string("missing ") + k);
  }

  const Bytes glue = read_file(arg["--glue"]);
  const Bytes wasm = read_file(arg["--wasm"]);
  const Bytes css = read_file(arg["--css"]);
  const Bytes tmpl = read_file(arg["--template"]);
  const fs::path art = arg["--art"];

  // The glue script and the module share one hash, so a page never pairs a script with another build's module.
  Bytes both = glue;
  both.insert(both.end(), wasm.begin(), wasm.end());
  const std::string code_hash = hex16(digest(EVP_sha256(), both));
  const std::string glue_name = "vantu-desktop-ui-" + code_hash + ".js";
  const std::string wasm_name = "vantu-desktop-ui-" + code_hash + "_bg.wasm";
  const std::string css_name = "styles-" + hex16(digest(EVP_sha256(), css)) + ".css";

  std::string page(tmpl.begin(), tmpl.end());
  page = replace_all(page, "@CSS_SRI@", sri(css));
  page = replace_all(page, "@GLUE_SRI@", sri(glue));
  page = replace_all(page, "@WASM_SRI@", sri(wasm));
  page = replace_all(page, "@CSS@", css_name);
  page = replace_all(page, "@GLUE@", glue_name);
  page = replace_all(page, "@WASM@", wasm_name);
  const Bytes index(page.begin(), page.end());

  struct File {
    std::string key;
    Bytes data;
  };
  // Storage order of the table.
  const std::vector<File> files = {
      {"/assets/characters/lyra.webp", read_file(art / "characters/lyra.webp")},
      {"/assets/fonts/caveat-latin.woff2", read_file(art / "fonts/caveat-latin.woff2")},
      {"/assets/README.md", read_file(arg["--readme"])},
      {"/" + glue_name, glue},
      {"/assets/characters/wren.webp", read_file(art / "characters/wren.webp")},
      {"/" + css_name, css},
      {"/assets/characters/bix.webp", read_file(art / "characters/bix.webp")},
      {"/assets/vantu-symbol.svg", read_file(art / "vantu-symbol.svg")},
      {"/" + wasm_name, wasm},
      {"/assets/universe.webp", read_file(art / "universe.webp")},
      {"/assets/fonts/OFL-Caveat.txt", read_file(art / "fonts/OFL-Caveat.txt")},
      {"/index.html", index},
  };

  const fs::path out_dir = arg["--out-dir"];
  fs::remove_all(out_dir);
  for (const auto& f : files) write_file(out_dir / f.key.substr(1), f.data);

  std::vector<std::size_t> sorted(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](auto a, auto b) { return files[a].key < files[b].key; });

  std::ostringstream cpp;
  cpp << "// Generated by vantu_shell_pack from the shell's build output. Do not edit.\n"
      << "#include \"src/config/assets.hpp\"\n\nnamespace vantu::assets {\nnamespace {\n\n";
  std::size_t plain = 0, stored = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Bytes z = compress(files[i].data);
    plain += files[i].data.size();
    stored += z.size();
    cpp << "// " << files[i].key << ": " << files[i].data.size() << " bytes, " << z.size() << " stored\n";
    cpp << "const std::uint8_t kData" << i << "[] = {";
    for (std::size_t j = 0; j < z.size(); ++j) cpp << (j % 32 == 0 ? "\n" : "") << static_cast<int>(z[j]) << ',';
    cpp << "\n};\n\n";
  }
  cpp << "const AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) cpp << "    {\"" << files[i].key << "\", kData" << i << "},\n";
  cpp << "};\n\nconst std::uint16_t kSorted[] = {";
  for (auto i : sorted) cpp << i << ',';
  cpp << "};\n\n}  // namespace\n\n"
      << "AssetTable shell_assets() {\n  return AssetTable(kEntries, kSorted, \"'sha256-"
      << base64(digest(EVP_sha256(), glue)) << "'\");\n}\n\n}  // namespace vantu::assets\n";
  write_if_changed(arg["--out-cpp"], cpp.str());

  std::cout << "shell: " << files.size() << " files, " << plain << " bytes plain, " << stored << " stored ("
            << glue_name << ", " << css_name << ")\n";
  return 0;
}
