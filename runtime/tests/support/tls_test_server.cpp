// The test TLS server.
#include "support/tls_test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/loopback_echo.h"

namespace test_support {
namespace {
// Runs openssl as a child process and watches it through a file. The constructor makes the
// certificates, picks a port, forks the server with its output sent to output.txt, and returns
// once that file shows it is accepting. WaitForOutput polls the same file, while Pause, Resume and
// the destructor steer the child by signals.
constexpr const char* kOpenssl = "/usr/bin/openssl";

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A P-256 authority, and a server key and certificate it signs for the name.
void MakeCertificates(const std::filesystem::path& folder, const std::string& name) {
  // Opens a single quote that each use closes after the file name, so a folder with spaces stays
  // one shell word.
  const std::string at = "'" + folder.string() + "/";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  Run(std::string(kOpenssl) + " req -x509" + key + " -keyout " + at + "ca.key' -out " + at +
      "ca.pem' -days 2 -subj '/CN=Brackenhold Test Authority'");
  Run(std::string(kOpenssl) + " req" + key + " -keyout " + at + "server.key' -out " + at + "server.csr' -subj '/CN=" +
      name + "'");
  // x509 -req reads the certificate's extensions from this file; clients match the host name
  // against subjectAltName.
  WriteFile(folder / "server.ext", "subjectAltName=DNS:" + name + "\nbasicConstraints=CA:FALSE\n");
  Run(std::string(kOpenssl) + " x509 -req -in " + at + "server.csr' -CA " + at + "ca.pem' -CAkey " + at +
      "ca.key' -CAcreateserial -days 2 -out " + at + "server.pem' -extfile " + at + "server.ext'");
}
}  // namespace

TlsTestServer::TlsTestServer(const std::string& certificateName, const std::vector<std::string>& mode) {
  MakeCertificates(folder_.path(), certificateName);
  port_ = RefusedLoopbackPort();
  const std::string accept = "127.0.0.1:" + std::to_string(port_);
  const std::string cert = (folder_ / "server.pem").string();
  const std::string key = (folder_ / "server.key").string();
  const std::string output = (folder_ / "output.txt").string();
  std::vector<std::string> arguments = {"openssl", "s_server", "-accept", accept, "-cert", cert, "-key", key, "-ign_eof"};
  arguments.insert(arguments.end(), mode.begin(), mode.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of arguments, which must not change from here on. The
  // array is built before the fork, leaving the child only system calls to make.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The server's input stays open while it runs: at its end the server would stop.
  int input[2] = {-1, -1};
  // O_CLOEXEC closes the child's copies of both ends at exec; the dup2 copy on descriptor 0 lacks
  // the flag and survives.
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  input_ = input[1];
  server_ = fork();
  if (server_ == 0) {
    const int in = input[0];
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(kOpenssl, argv.data());
    // Reached only when exec fails; _exit keeps the child from running the test process's exit
    // handlers.
    _exit(127);
  }
  close(input[0]);
  // A child that failed to exec also ends up here, after the default wait of 10 seconds.
  if (server_ < 0 || !WaitForOutput("ACCEPT")) throw std::runtime_error("openssl s_server did not start");
}

TlsTestServer::~TlsTestServer() {
  if (input_ >= 0) close(input_);
  // kill with 0 or -1 would signal a whole process group or every process it may reach.
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  kill(server_, SIGCONT);  // a paused server takes the termination only once it runs again
  waitpid(server_, nullptr, 0);
}

void TlsTestServer::Pause() {
  if (kill(server_, SIGSTOP) != 0) throw std::runtime_error("the server could not be stopped");
  int status = 0;
  pid_t changed = -1;
  do {
    // kill returns before the stop takes effect. WUNTRACED makes waitpid report the stop; an exit
    // would be reported too, which WIFSTOPPED rules out. A signal that interrupts the wait only
    // repeats it.
    changed = waitpid(server_, &status, WUNTRACED);
  } while (changed == -1 && errno == EINTR);
  if (changed != server_ || !WIFSTOPPED(status)) throw std::runtime_error("the server did not stop");
}

void TlsTestServer::Resume() { kill(server_, SIGCONT); }

std::string TlsTestServer::Output() const { return ReadFile(folder_ / "output.txt"); }

bool TlsTestServer::WaitForOutput(const std::string& text, std::chrono::seconds within) const {
  const auto end = std::chrono::steady_clock::now() + within;
  while (Output().find(text) == std::string::npos) {
    // Checked after the search, so even a wait of zero looks at the output once.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
}  // namespace test_support
