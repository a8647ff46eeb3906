#include "tests/support/update_package.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace tessary::testing {
namespace {

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string blake2b(std::string_view data) {
  unsigned char out[64];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

PackageSigner::PackageSigner() {
  key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key_ == nullptr) throw std::runtime_error("test signer: no Ed25519 key");
  unsigned char pk[32];
  size_t len = sizeof pk;
  EVP_PKEY_get_raw_public_key(key_, pk, &len);
  public_key_.assign(reinterpret_cast<char*>(pk), len);
  key_id_.resize(8);
  RAND_bytes(reinterpret_cast<unsigned char*>(key_id_.data()), 8);
}

PackageSigner::~PackageSigner() { EVP_PKEY_free(key_); }

std::string PackageSigner::public_key_file() const {
  return base64("untrusted comment: minisign public key test\n" + base64("Ed" + key_id_ + public_key_) + "\n");
}

std::string PackageSigner::sign_file(std::string_view data) const {
  const std::string trusted = "timestamp:1700000000\tfile:package.tar.gz";
  std::string signature = ed25519(blake2b(data));
  std::string global = ed25519(signature + trusted);
  return base64("untrusted comment: signature from test key\n" + base64("ED" + key_id_ + signature) + "\n" +
                "trusted comment: " + trusted + "\n" + base64(global) + "\n");
}

std::string PackageSigner::ed25519(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  size_t len = sizeof sig;
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
  EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(sig), len);
}

std::string make_tarball(const std::map<std::string, std::pair<std::string, bool>>& files) {
  namespace fs = std::filesystem;
  TempDir staging;
  fs::create_directory(staging.path() / "content");
  for (const auto& [name, file] : files) {
    fs::path path = staging.path() / "content" / name;
    std::ofstream(path) << file.first;
    if (file.second) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  }
  const std::string archive = staging.file("package.tar.gz");
  const std::string command = "tar -czf '" + archive + "' -C '" + (staging.path() / "content").string() + "' .";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("test package: tar failed");
  std::ifstream in(archive, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tessary::testing
