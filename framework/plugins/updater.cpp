/*
 * Runs a self-update in three separate steps: check turns the endpoint's JSON answer into a
 * Release, download fetches its package and verifies the signature, and install unpacks a package
 * over the installed prefix. The caller carries the Release and the package bytes from one step to
 * the next, since the object holds nothing but its options. A missing public key stops each of
 * these steps before it fetches or touches files. Failures come back as errors, while nothing on
 * offer is an empty success.
 */
#include "framework/plugins/updater.hpp"

#include <openssl/evp.h>

#include <memory>
#include <system_error>

#include "base/json.hpp"
#include "base/tar.hpp"
#include "base/tree.hpp"

namespace vantu::framework::plugins {

namespace fs = std::filesystem;

namespace {

Error disabled() { return Error(std::string(Updater::kDisabled)); }

// Each four characters give three bytes, so the buffer is sized from the text and the padding is
// cut afterwards. A 32-byte key is 44 characters ending in one "=": 44 / 4 * 3 = 33, less 1 gives
// 32. A 64-byte signature is 88 characters ending in "==": 66 less 2.
Result<std::string> base64_decode(std::string_view text, std::string_view what) {
  if (text.empty() || text.size() % 4 != 0) return Error(std::string(what) + " is not base64");
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return Error(std::string(what) + " is not base64");
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t len = static_cast<std::size_t>(n);
  if (text.ends_with("==")) len -= 2;
  else if (text.ends_with('=')) len -= 1;
  out.resize(len);
  return out;
}

// Resumes after the inserted text, so a replacement that contains the placeholder is not expanded
// again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

Result<Release> release_from_json(std::string_view body) {
  auto doc = json::parse_document(body);
  if (!doc) return doc.error();
  json::ObjectReader r(json::Node(*doc), "struct Release");
  Release out;
  std::optional<std::string> notes, signature;
  r.required("version", out.version, json::as_string)
      .required("url", out.url, json::as_string)
      .optional("notes", notes, json::as_string)
      .optional("signature", signature, json::as_string);
  auto read = r.finish(std::move(out));
  if (!read) return read.error();
  read->notes = notes.value_or("");
  // A missing signature becomes an empty string, which check lets through and verify_signature
  // later refuses as unsigned.
  read->signature = signature.value_or("");
  return read;
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version) {
  std::string out(endpoint);
  replace_all(out, "{{target}}", "linux");
  replace_all(out, "{{arch}}", "x86_64");
  replace_all(out, "{{current_version}}", current_version);
  return out;
}

Status verify_signature(std::string_view public_key, std::string_view signature, std::string_view bytes) {
  if (signature.empty()) return Error("the update package is not signed");
  auto key = base64_decode(public_key, "the update public key");
  if (!key) return key.error();
  auto sig = base64_decode(signature, "the update signature");
  if (!sig) return sig.error();
  // OpenSSL refuses a raw key of the wrong length here, so the decoded size needs no check of its
  // own.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                  key->size()),
      &EVP_PKEY_free);
  if (!pkey) return Error("the update public key is not an Ed25519 key");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 hashes the message itself, so no digest is named and the bytes go in with a single
  // call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return Error("the update signature cannot be checked");
  const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // A mismatch gives 0 and other failures can give negative values, so only 1 counts as verified.
  if (ok != 1) return Error("the update package's signature does not verify");
  return {};
}

Result<fs::path> application_bundle(const fs::path& executable, std::string_view identifier) {
  std::error_code ec;
  // Resolves links first, so /proc/self/exe becomes the real path: /opt/demo/bin/app gives the
  // prefix /opt/demo, provided the marker file exists there.
  const fs::path exe = fs::canonical(executable, ec);
  const auto outside = [&] {
    return Error("the application is not an installed one: " + executable.string() + " lies in no prefix");
  };
  if (ec || exe.parent_path().filename() != "bin") return outside();
  const fs::path prefix = exe.parent_path().parent_path();
  if (!fs::is_regular_file(prefix / "share" / std::string(identifier) / "installed", ec)) return outside();
  return prefix;
}

SignedUpdater::SignedUpdater(UpdaterOptions options) : options_(std::move(options)) {}

Result<std::optional<Release>> SignedUpdater::check(const Fetch& fetch, std::string_view endpoint,
                                                    std::string_view current_version, const VersionRule& rule) const {
  if (!enabled()) return disabled();
  auto body = fetch(fill_endpoint(endpoint, current_version));
  if (!body) return body.error();
  if (body->empty()) return std::optional<Release>();
  auto release = release_from_json(*body);
  if (!release) return release.error().context("the update endpoint's answer is not a release");
  if (!rule(current_version, release->version)) return std::optional<Release>();
  return std::optional<Release>(std::move(*release));
}

Result<std::vector<std::uint8_t>> SignedUpdater::download(const Fetch& fetch, const Release& release) const {
  if (!enabled()) return disabled();
  auto body = fetch(release.url);
  if (!body) return body.error();
  // Checks the body exactly as fetched, before the caller gets hold of it.
  if (auto st = verify_signature(options_.public_key, release.signature, *body); !st) return st.error();
  return std::vector<std::uint8_t>(body->begin(), body->end());
}

Result<fs::path> SignedUpdater::bundle() const { return application_bundle(options_.executable, options_.identifier); }

fs::path SignedUpdater::program_in_bundle() const {
  std::error_code ec;
  const fs::path exe = fs::canonical(options_.executable, ec);
  // When the path cannot be resolved, the name falls back to vantu.
  return fs::path("bin") / (ec ? fs::path("vantu") : exe.filename());
}

Status SignedUpdater::install(const Release&, const std::vector<std::uint8_t>& package) const {
  if (!enabled()) return disabled();
  // The prefix is resolved first, so a program running outside an installed prefix gets an error
  // before anything is replaced.
  auto prefix = bundle();
  if (!prefix) return prefix.error();
  const std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
  return tree::replace(*prefix, [&](const fs::path& staging) { return tar::unpack_gz(bytes, staging); });
}

}  // namespace vantu::framework::plugins
