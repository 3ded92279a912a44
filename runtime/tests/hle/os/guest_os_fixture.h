// A clean guest memory and interrupt level per test, and helpers that lay out guest thread records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "cpu/cpu_context.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_records.h"
#include "hle/os/thread_queues.h"
#include "memory/memory_regions.h"

class GuestOsTest : public ::testing::Test {
 public:
  static constexpr uint32_t kThreadA = 0x80100000;
  static constexpr uint32_t kThreadB = 0x80101000;
  static constexpr uint32_t kThreadC = 0x80102000;
  static constexpr uint32_t kThreadD = 0x80103000;
  static constexpr uint32_t kWaitQueue = 0x80110000;
  static constexpr uint32_t kStackTop = 0x80400000;

  void SetUp() override {
    Memory::Init(Memory::Config::WiiDefaults());
    OsHleInternal::g_interrupts_enabled = true;
    OsHleInternal::g_interrupt_mask = 0;
    ctx_ = CpuContext{};
    ctx_.r[1] = kStackTop;
    ctx_.r[13] = GuestOs::kGuestSmallDataBase;
  }

  // A thread record with the given state and priority, linked on nothing.
  static void MakeThread(uint32_t thread, uint16_t state, int32_t priority) {
    GuestOs::SetState(thread, state);
    GuestOs::SetPriority(thread, priority);
    GuestOs::SetSignedWord(thread + GuestOs::ThreadField::kBase, priority);
  }
  // A ready thread on its run queue with its ready bit.
  static void MakeReady(uint32_t thread, int32_t priority) {
    MakeThread(thread, GuestOs::ThreadState::kReady, priority);
    OsHleInternal::LinkThreadOnRunQueue(thread, static_cast<uint32_t>(priority));
    GuestOs::SetReadyBitmap(GuestOs::ReadyBitmap() | GuestOs::ReadyBit(static_cast<uint32_t>(priority)));
  }
  // The running thread: current thread and current context.
  static void MakeRunning(uint32_t thread, int32_t priority) {
    MakeThread(thread, GuestOs::ThreadState::kRunning, priority);
    GuestOs::SetCurrentThread(thread);
    GuestOs::SetWord(GuestOs::kCurrentContext, thread);
  }

  CpuContext ctx_{};
};
