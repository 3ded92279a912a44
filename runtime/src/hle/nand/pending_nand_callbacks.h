// Completions that the guest expects asynchronously, queued by the NAND, IOS, network and Wii Remote
// replacements and run by the alarm pump on the guest thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

struct CpuContext;

struct PendingNandCallback {
  uint32_t callback;  // guest address of the completion routine
  int32_t result;     // r3
  uint32_t argument;  // r4
};

// First in, first out; producers and the drain hold the mutex only to move one entry, never while a
// callback runs, so a callback can queue more.
class PendingNandCallbackQueue {
 public:
  void Push(const PendingNandCallback& entry);
  std::optional<PendingNandCallback> TakeFront();
  size_t Size();

 private:
  std::mutex mutex_;
  std::deque<PendingNandCallback> entries_;
};

PendingNandCallbackQueue& PendingNandCallbacks();

// A callback of 0 is dropped.
void NandQueueIosCallback(uint32_t callback, int32_t result, uint32_t argument);
// Runs up to max(budget, 64) entries (none for a budget of 0 or less) on copies of ctx, or on the persistent
// context when ctx is null; true when an entry was taken. A drain entered from one of its own callbacks
// does nothing.
bool NandProcessPendingCallbacks(CpuContext* ctx, int32_t budget);
