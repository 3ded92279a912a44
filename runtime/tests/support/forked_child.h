// Forks a child that runs a function and ends itself; the caller waits for it. Meant for the inside of a
// thread-safe death test, whose fresh process holds no thread that an earlier test left.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace test_support {
// The child's wait status, or -1 when it could not be forked or waited for. A `child` that returns ends with 0.
template <typename Child>
int RunInForkedChild(Child&& child) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    child();
    std::exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}
}  // namespace test_support
