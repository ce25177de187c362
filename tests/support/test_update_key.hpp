#pragma once
// The key pair of the switch-on test build: the public half is compiled into that build (VANTU_UPDATE_PUBLIC_KEY),
// the private half signs the packages its tests offer. Link OpenSSL's crypto library.

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace vantu::testing {

inline constexpr std::string_view kTestUpdatePublicKey = "lBtwk2P7XanoyknePKINuMUSLncMNmLfv8bOw45MI3w=";
inline constexpr std::string_view kTestUpdatePrivateKey = "+4mZdXnpCE1e8ogMP6nurMEOVz4RMRsUNBPTSPckco0=";

inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The Ed25519 signature of `bytes` with the private key (its 32-byte seed as base64), as base64.
inline std::string sign_update(std::string_view bytes, std::string_view private_key = kTestUpdatePrivateKey) {
  std::string seed(48, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(seed.data()),
                      reinterpret_cast<const unsigned char*>(private_key.data()), static_cast<int>(private_key.size()));
  seed.resize(static_cast<std::size_t>(n) - (private_key.ends_with('=') ? 1 : 0));
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()),
                                   seed.size()),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string sig(64, '\0');
  std::size_t len = sig.size();
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    return {};
  sig.resize(len);
  return base64(sig);
}

}  // namespace vantu::testing
