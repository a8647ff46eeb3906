// Test-only update packages: a minisign key pair made for the test and gzip tar archives, so that
// tests of the updater can publish signed packages on a loopback server.
//
// Public-key file (two lines):
//   untrusted comment: minisign public key <anything>
//   Base64( "Ed" | key id (8 bytes) | public key (32 bytes) )
// Signature file (four lines):
//   untrusted comment: <anything; not signed>
//   Base64( "ED" | key id (8) | signature (64) )   over the BLAKE2b-512 digest of the file
//   trusted comment: <text>
//   Base64( global signature (64) )               over signature (64) | text
// The program's settings and the manifest carry each file as Base64 of its whole text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <openssl/evp.h>

namespace tessary::testing {

class PackageSigner {
 public:
  PackageSigner();
  ~PackageSigner();
  PackageSigner(const PackageSigner&) = delete;
  PackageSigner& operator=(const PackageSigner&) = delete;

  // Base64 of the public-key file: the value of the updater's public-key setting.
  std::string public_key_file() const;
  // Base64 of a signature file for `data`: the value of a manifest's "signature".
  std::string sign_file(std::string_view data) const;

 private:
  std::string ed25519(std::string_view message) const;
  EVP_PKEY* key_ = nullptr;
  std::string public_key_;  // 32 raw bytes
  std::string key_id_;      // 8 random bytes
};

// A gzip tar archive of `files` (name -> (text, executable)), made with the system's tar.
std::string make_tarball(const std::map<std::string, std::pair<std::string, bool>>& files);

}  // namespace tessary::testing
