// Fake web servers for tests: cpp-httplib on 127.0.0.1, plain HTTP or HTTPS with a certificate
// authority generated when the server is made (no key is stored in the repository).
//
// A test adds its routes, starts the server and points a client at base_url(), trusting
// ca_file(). The server binds loopback only and stops, joining its thread, when it goes away.
//
//   testing::FakeServer server;
//   server.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content("hi", "text/plain");
//   });
//   server.start();
//   http::Request req{.url = server.base_url() + "/x", .ca_file = server.ca_file()};
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tessary::testing {

// PEM texts of a certificate authority and of a server certificate it signed for the names
// "127.0.0.1" and "localhost". Throws std::runtime_error when OpenSSL fails.
struct TestCertificates {
  std::string ca_cert_pem;      // the authority's self-signed certificate
  std::string server_cert_pem;  // the server's certificate, signed by the authority
  std::string server_key_pem;   // the server's private key (PKCS #8)

  static TestCertificates generate();
};

class FakeServer {
 public:
  enum class Scheme { Http, Https };

  explicit FakeServer(Scheme scheme = Scheme::Https);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // The server, to add routes to before start().
  httplib::Server& routes() { return *server_; }
  // Binds a free port on 127.0.0.1 and serves on a thread; returns once requests are answered.
  void start();

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" (or "http://..."), without a trailing "/".
  std::string base_url() const;
  // The authority's certificate as a PEM file; empty for a plain HTTP server.
  const std::string& ca_file() const { return ca_file_; }

 private:
  TempDir dir_;                              // holds ca_file_
  std::string ca_file_;                      // empty for Scheme::Http
  Scheme scheme_;                            // constant after construction
  std::unique_ptr<httplib::Server> server_;  // httplib::SSLServer for https
  std::thread thread_;                       // runs listen_after_bind()
  int port_ = 0;                             // set by start()
};

}  // namespace tessary::testing
