// "openssl s_server" on 127.0.0.1 at a free port, with a test certificate authority and a server certificate
// for one host name made in a temporary folder at start. The destructor stops the server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace test_support {
class TlsTestServer {
 public:
  // mode: the s_server options that pick its behaviour ("-www" answers "GET /" with a status page; none
  // prints what it receives).
  TlsTestServer(const std::string& certificateName, const std::vector<std::string>& mode);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  uint16_t Port() const { return port_; }
  // The authority that signed the server's certificate (PEM).
  std::filesystem::path AuthorityFile() const { return folder_ / "ca.pem"; }
  // Everything the server printed so far.
  std::string Output() const;
  // Waits up to `within` for the server's output to contain text.
  bool WaitForOutput(const std::string& text, std::chrono::seconds within = std::chrono::seconds(10)) const;
  // Stops the server process (it reads nothing until resumed); returns once it has stopped.
  void Pause();
  void Resume();

 private:
  TempFolder folder_;
  uint16_t port_ = 0;
  pid_t server_ = -1;
  int input_ = -1;  // the write end of the server's standard input
};
}  // namespace test_support
