// Host error numbers as the console's socket results.
#include "hle/net/socket_errors.h"

#include <system_error>

namespace NetworkHle {
namespace {
// Host error numbers are cast to std::errc, whose values are those of the errno constants, and
// looked up in a table of pairs. Would-block errors are handled before the table, because their
// result depends on the kind of call.
struct ErrorCode {
  std::errc error;
  int32_t result;
};
constexpr ErrorCode kErrorCodes[] = {
    {std::errc::permission_denied, -2},
    {std::errc::operation_in_progress, -26},
    {std::errc::connection_already_in_progress, -7},
    {std::errc::not_a_socket, -8},
    {std::errc::bad_file_descriptor, -8},
    {std::errc::address_in_use, -3},
    {std::errc::network_unreachable, -40},
    {std::errc::network_reset, -39},
    {std::errc::connection_reset, -15},
    {std::errc::no_buffer_space, -49},
    {std::errc::already_connected, -30},
    {std::errc::not_connected, -56},
    {std::errc::connection_refused, -14},
    {std::errc::host_unreachable, -23},
    {std::errc::broken_pipe, -15},
};
}  // namespace

// Also covers a connect under way, so callers can treat all four codes as a reason to wait.
bool IsWouldBlockError(int error) {
  const auto code = static_cast<std::errc>(error);
  return code == std::errc::operation_would_block || code == std::errc::resource_unavailable_try_again ||
         code == std::errc::operation_in_progress || code == std::errc::connection_already_in_progress;
}

int NormalizeConnectError(int error) {
  return static_cast<std::errc>(error) == std::errc::invalid_argument
             ? static_cast<int>(std::errc::connection_already_in_progress)
             : error;
}

int32_t TranslateSocketError(int error, bool dataPath) {
  const auto code = static_cast<std::errc>(error);
  // Both names are tested because a platform may give them different numbers.
  if (code == std::errc::operation_would_block || code == std::errc::resource_unavailable_try_again) {
    return dataPath ? kWouldBlock : kInProgress;
  }
  for (const ErrorCode& entry : kErrorCodes) {
    if (entry.error == code) return entry.result;
  }
  // Any unlisted number ends here, even 0, so call this only after a failure.
  return -1;
}
}  // namespace NetworkHle
