// The mix worker: the hand-off of a copied command list, the worker loop, the join that writes the staged aux
// uploads back, and the worker's stop.
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "hle/audio/aram_window.h"
#include "hle/audio/ax_state.h"
#include "hle/audio/mix_worker.h"
#include "hle/audio/mix_memory.h"

namespace AxDspHle {
namespace {
// Runs command lists on one long-lived thread, one list at a time. RunCommandList fills the job
// fields and then raises jobReady under workerMutex; WorkerLoop trades jobReady for busy, executes
// the list and clears busy. JoinMix waits for both flags to drop and writes the staged aux outputs
// to guest memory on its own caller's thread. The job fields are written without the lock, so the
// previous list must be joined before the next is handed over.
void WorkerLoop(AXWii& state) {
  t_onMixWorker = true;
  for (;;) {
    {
      std::unique_lock lock(state.workerMutex);
      state.workAvailable.wait(lock, [&] { return state.stop || state.jobReady; });
      // A job that is ready when the stop arrives still runs first.
      if (!state.jobReady) return;
      // Both flags change under one lock, so JoinMix cannot see a moment between queued and
      // running and return early.
      state.jobReady = false;
      state.busy = true;
    }
    try {
      state.ExecuteCommandList(state.jobLayout, state.jobWords);
    } catch (const std::exception& error) {
      // An exception leaving the thread function would end the process; caught here, it lets busy
      // be cleared and JoinMix wake.
      state.ReportMixWorkerFailure(error.what());
    } catch (...) {
      state.ReportMixWorkerFailure("unknown exception");
    }
    {
      std::lock_guard lock(state.workerMutex);
      state.busy = false;
    }
    state.workDone.notify_all();
  }
}
}  // namespace

bool AXWii::EnsureMixWorker() {
  if (worker.joinable()) return true;
  if (g_mixMem1 == nullptr) return false;
  std::fputs("[audio] starting the AX/DSP mix worker thread\n", stderr);
  std::fflush(stderr);
  // A stop leaves this flag true, and a new thread would then exit at once. No worker exists yet,
  // so no lock is needed.
  stop = false;
  jobReady = false;
  busy = false;
  try {
    worker = std::thread(WorkerLoop, std::ref(*this));
  } catch (const std::system_error&) {
    std::fputs("[audio] failed to start the mix worker; mixing inline\n", stderr);
    std::fflush(stderr);
    return false;
  }
  return true;
}

void AXWii::RunCommandList(AXCommandLayout layout, const CommandListScan& scan) {
  jobLayout = layout;
  jobWords = commandListWords;
  auxInputCount = 0;
  if (!mixWorkerEnabled || !EnsureMixWorker()) {
    mixJobDeferred = false;
    ExecuteCommandList(layout, commandListWords);
    return;
  }
  mixJobDeferred = true;
  // Aux inputs are read on the calling thread before the job is published; buffers past
  // kAuxStagingCapacity are not staged.
  for (uint32_t e = 0; e < scan.auxBufferCount && e < kAuxStagingCapacity; ++e) {
    AuxBlock& block = auxInput[e];
    block.guestAddr = scan.addresses[e];
    ReadGuestS32Buffer(block.guestAddr, block.samples.data(), kMixSamples);
    auxInputCount = e + 1;
  }
  {
    std::lock_guard lock(workerMutex);
    jobReady = true;
  }
  workAvailable.notify_one();
}

void AXWii::JoinMix() {
  if (worker.joinable()) {
    std::unique_lock lock(workerMutex);
    workDone.wait(lock, [&] { return !jobReady && !busy; });
  }
  // Taking the count and zeroing it keeps a second join from writing the same blocks again.
  const uint32_t staged = std::exchange(auxOutputCount, 0);
  for (uint32_t e = 0; e < staged; ++e) {
    WriteGuestS32Buffer(auxOutput[e].guestAddr, auxOutput[e].samples.data(), kMixSamples);
  }
}

void AXWii::StopMixWorker() {
  if (!worker.joinable()) return;
  {
    std::lock_guard lock(workerMutex);
    stop = true;
  }
  workAvailable.notify_all();
  worker.join();
  worker = std::thread();
}

AXWii::~AXWii() { StopMixWorker(); }

void AXWii::ReportMixWorkerFailure(const char* text) {
  if (!workerFailureLog.Allows(1)) return;
  std::fprintf(stderr, "[audio] worker aborted a command list: %s\n", text);
  std::fflush(stderr);
}

void JoinMixWorker() { Instance().JoinMix(); }

void ShutdownMixWorker() { Instance().StopMixWorker(); }

void SetMixWorkerEnabled(bool enabled) {
  AXWii& state = Instance();
  std::lock_guard lock(state.mutex);
  state.mixWorkerEnabled = enabled;
}
}  // namespace AxDspHle
