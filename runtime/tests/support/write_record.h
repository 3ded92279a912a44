// The writes a call makes to standard output or error, each kept apart: the stream goes to a packet socket for the
// call, so that every write(2) arrives as one packet.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace test_support {
// `stream` is stdout or stderr; it is unbuffered during the call, as the program's transcript makes both.
inline std::vector<std::string> WritesOf(std::FILE* stream, const std::function<void()>& call) {
  const int descriptor = fileno(stream);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return {"socketpair failed"};
  std::fflush(stream);
  const int saved = dup(descriptor);
  dup2(ends[1], descriptor);
  std::setvbuf(stream, nullptr, _IONBF, 0);
  call();
  std::fflush(stream);
  dup2(saved, descriptor);
  close(saved);
  close(ends[1]);
  if (stream == stdout) std::setvbuf(stream, nullptr, isatty(descriptor) ? _IOLBF : _IOFBF, BUFSIZ);
  std::vector<std::string> writes;
  char packet[65536];
  for (ssize_t got; (got = recv(ends[0], packet, sizeof packet, 0)) > 0;) writes.emplace_back(packet, got);
  close(ends[0]);
  return writes;
}
}  // namespace test_support
