// The console's socket results and the translation of host error numbers into them.
#pragma once

#include <cstdint>

namespace NetworkHle {
inline constexpr int32_t kWouldBlock = -6;
inline constexpr int32_t kBadSocket = -8;
inline constexpr int32_t kInProgress = -26;
inline constexpr int32_t kInvalidArgument = -28;
inline constexpr int32_t kSocketTableFull = -33;
inline constexpr int32_t kAddressRefused = -2;
inline constexpr int32_t kNameResolutionFailed = -305;

// A host error number (errno) as the console's result; would-block is -6 on receive and send paths
// (dataPath), -26 elsewhere; unknown errors are -1.
int32_t TranslateSocketError(int error, bool dataPath);
bool IsWouldBlockError(int error);
// A failed connect's error: "invalid argument" reported as "already in progress".
int NormalizeConnectError(int error);
}  // namespace NetworkHle
