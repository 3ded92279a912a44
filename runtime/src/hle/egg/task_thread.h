// The engine's task-thread loop (EGG::TaskThread::Run) in native form: receive a job, run it, call its
// completion callback, post its reply. Not registered: bound to 0x801C2BE4 only when a build chooses it.
#pragma once

#include <cstdint>

struct CpuContext;

namespace TaskThreadGuest {
inline constexpr uint32_t kReceiveMessage = 0x8004B830;
inline constexpr uint32_t kSendMessage = 0x8004B760;
inline constexpr uint32_t kMoviePrepareJob = 0x80529D68;
inline constexpr uint32_t kMoviePrepareAttempt = 0x80550CC0;
inline constexpr uint32_t kMovieRecover = 0x80551658;
inline constexpr uint32_t kMovieRecoverFinish = 0x80550F48;
inline constexpr uint32_t kMovieOpen = 0x80551D38;
inline constexpr uint32_t kMovieOpenResult = 0x80550F9C;
inline constexpr uint32_t kMovieSetSource = 0x80551054;
inline constexpr uint32_t kMovieStart = 0x80551378;
inline constexpr uint32_t kMovieStateWord = 0x809BECF0;
inline constexpr uint32_t kMovieRetryWord = 0x809BEBA0;
inline constexpr uint32_t kMovieTable = 0x8088FDB8;
}  // namespace TaskThreadGuest

extern "C" {
// r3 = the task thread object; returns only for an object or guest stack it cannot use.
void TaskThread_run_HLE_801c2be4(CpuContext* ctx);
}
// The movie manager's prepare job, with one retry after the guest's recovery routines; r3 = the result.
void RunMovieManagerPrepareAsync(uint32_t movie, CpuContext* ctx);
