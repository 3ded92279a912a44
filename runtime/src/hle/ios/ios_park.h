// Synchronous requests whose work a device defers: the calling guest thread sleeps on a thread queue in a
// 64-byte frame carved below its stack pointer until the completion pump wakes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

struct CpuContext;

// How a synchronous request went: kind 2 finished with result; kind 1 deferred, the result comes later under
// token and the wait queue is woken; kind 0 not deferrable, the caller makes the ordinary call.
struct NetworkSyncStart {
  uint8_t kind;
  int32_t result;
  uint64_t token;
};
inline constexpr uint8_t kNetworkSyncOrdinary = 0;
inline constexpr uint8_t kNetworkSyncDeferred = 1;
inline constexpr uint8_t kNetworkSyncFinished = 2;

// What a device that defers requests gives the IOS layer (a row's `deferral`, see ios_device_table.h).
struct IosDeferral {
  // Start a request that would wait on waitQueue (0 when no frame could be carved).
  NetworkSyncStart (*startIoctl)(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                                 uint32_t outLength, uint32_t waitQueue) = nullptr;
  NetworkSyncStart (*startIoctlv)(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors,
                                  uint32_t waitQueue) = nullptr;
  // True and the stored result, which is removed; false while none is stored under the token.
  bool (*takeResult)(uint64_t token, int32_t* result) = nullptr;
  // Whether the request under the token is still at work.
  bool (*isPending)(uint64_t token) = nullptr;
  // Settles finished requests and wakes their waiters; true when it completed anything.
  bool (*settle)(CpuContext* ctx) = nullptr;
  // How long a caller that cannot park may hold up every guest thread waiting on the host for its result.
  std::chrono::milliseconds hostWaitLimit = std::chrono::seconds(10);
  // Start an asynchronous request whose result goes to the guest callback: a deferred start queues the
  // callback later itself (its token is 0).
  NetworkSyncStart (*startIoctlAsync)(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                                      uint32_t outLength, uint32_t callback, uint32_t argument) = nullptr;
  NetworkSyncStart (*startIoctlvAsync)(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut,
                                       uint32_t vectors, uint32_t callback, uint32_t argument) = nullptr;
};

inline constexpr uint32_t kIosWaitFrameBytes = 64;
inline constexpr uint32_t kIosWaitQueueOffset = 48;

struct IosWaitQueueFrame {
  bool valid = false;
  uint32_t callerSp = 0;
  uint32_t frameSp = 0;
  uint32_t queue = 0;
};

// Writes the back chain, a zero word and an empty queue when the 64 bytes below callerSp are guest memory.
void InitializeIosWaitQueueFrame(IosWaitQueueFrame& frame, uint32_t callerSp);

// Starts the request with the frame's queue (0 when no frame could be carved) and returns its result: at once,
// after parking until the result arrives, or from `ordinary` when the device does not defer it. A thread that
// cannot park, or wakes before its result is stored, keeps settling completions until it is, waiting on the host
// for at most the deferral's hostWaitLimit; past it the request answers -101.
int32_t RunParkableNetworkRequest(CpuContext* ctx, const IosDeferral& deferral,
                                  const std::function<NetworkSyncStart(uint32_t)>& start,
                                  const std::function<int32_t()>& ordinary);
