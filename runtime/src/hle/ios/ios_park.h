// Synchronous network requests whose work the network layer defers: the calling guest thread sleeps on a
// thread queue in a 64-byte frame carved below its stack pointer until the completion pump wakes it.
#pragma once

#include <cstdint>
#include <functional>

#include "hle/net/network_devices.h"

struct CpuContext;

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
// after parking until the result arrives, or from `ordinary` when the layer does not defer it. A thread that
// cannot park, or wakes before its result is stored, keeps pumping completions until it is.
int32_t RunParkableNetworkRequest(CpuContext* ctx, const std::function<NetworkSyncStart(uint32_t)>& start,
                                  const std::function<int32_t()>& ordinary);
