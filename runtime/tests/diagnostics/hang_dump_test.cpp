// Hang dumps: the header lines, the thread walk with its limits, unreadable memory, and the real guest reads.
#include "diagnostics/hang_dump.h"

#include <gtest/gtest.h>

#include <map>

#include "cpu/cpu_context.h"
#include "memory/deferred_reads.h"
#include "memory/memory.h"
#include "memory/memory_peek.h"
#include "memory/memory_regions.h"

namespace {
using HangDump::Sources;

// Builds hang dumps from a fake guest and compares them with complete expected texts. Each test
// fills the maps of a FakeGuest, turns it into Sources with Make, and passes these to
// HangDump::Build with dump number 3, the number the shared header text contains. The fixture
// tests at the end use initialised guest memory instead, to check that the peek functions read
// what was written and refuse the rest quietly.
constexpr uint32_t kThreadA = 0x80300000;
constexpr uint32_t kThreadB = 0x80310000;

// Guest memory as a map of readable big-endian values; anything else cannot be read.
struct FakeGuest {
  // Lookups match the exact key in one map: a value stored here is not visible to peek16, nor at
  // an address two bytes further on.
  std::map<uint32_t, uint32_t> words;
  std::map<uint32_t, uint16_t> halves;
  std::map<uint32_t, Fiber::GuestFiber> fibers;

  // Fills the four fields the walk reads, with the state as 16 bits and the others as 32. A thread
  // address never passed here stays unreadable, which is how a broken link is made.
  void Thread(uint32_t thread, uint16_t state, uint32_t priority, uint32_t waitQueue, uint32_t next) {
    halves[thread + HangDump::kThreadStateOffset] = state;
    words[thread + HangDump::kThreadPriorityOffset] = priority;
    words[thread + HangDump::kThreadWaitQueueOffset] = waitQueue;
    words[thread + HangDump::kThreadNextActiveOffset] = next;
  }

  // The lambdas keep a pointer to this FakeGuest, so it must outlive the Sources. Map entries
  // added after the call are still seen.
  Sources Make() {
    Sources sources;
    sources.currentTranslatedAddress = [] { return 0x80012340u; };
    sources.currentGuestThread = [] { return kThreadB; };
    sources.peek16 = [this](uint32_t at) -> std::optional<uint16_t> {
      const auto found = halves.find(at);
      if (found == halves.end()) return std::nullopt;
      return found->second;
    };
    sources.peek32 = [this](uint32_t at) -> std::optional<uint32_t> {
      const auto found = words.find(at);
      if (found == words.end()) return std::nullopt;
      return found->second;
    };
    sources.fiberOf = [this](uint32_t thread) -> std::optional<Fiber::GuestFiber> {
      const auto found = fibers.find(thread);
      if (found == fibers.end()) return std::nullopt;
      return found->second;
    };
    // Prints one register in place of the full CPU state, so the expected texts don't depend on
    // the real register layout.
    sources.dumpCpuState = [](std::string& out, const CpuContext& context) {
      out += "  [cpu r1=" + std::to_string(context.r[1]) + "]\n";
    };
    return sources;
  }
};

constexpr const char* kHeader =
    "\n===== [hang-dump #3] =====\n"
    "[hang-dump] current translated target: 0x80012340  current guest thread: 0x80310000\n";

// With no entries at all, even the queue head cannot be read. That differs from a readable head of
// zero, which means an empty list.
TEST(HangDump, UnreadableQueueHeadGivesTheShortDump) {
  FakeGuest guest;
  EXPECT_EQ(HangDump::Build(3, guest.Make()), std::string(kHeader) + "[hang-dump] cannot read __OSActiveThreadQueue\n");
}

TEST(HangDump, EmptyQueueGivesTheTwoHeaderLines) {
  FakeGuest guest;
  guest.words[HangDump::kActiveThreadQueueAddress] = 0;
  EXPECT_EQ(HangDump::Build(3, guest.Make()), kHeader);
}

TEST(HangDump, ListsThreadsWithTheirFibers) {
  FakeGuest guest;
  guest.words[HangDump::kActiveThreadQueueAddress] = kThreadA;
  guest.Thread(kThreadA, 4, 16, 0x80400000, kThreadB);
  // Priority is printed unsigned, so 0xFFFFFFFF appears as 4294967295. The next link of 0 ends the
  // list without a further message.
  guest.Thread(kThreadB, 2, 0xFFFFFFFF, 0, 0);
  Fiber::GuestFiber fiber;
  fiber.entry = 0x80006310;
  // The 77 must come back as r1=77, which shows that the fiber's saved context is the one handed
  // to dumpCpuState.
  fiber.savedContext.r[1] = 77;
  fiber.terminated = true;
  guest.fibers[kThreadB] = fiber;
  EXPECT_EQ(HangDump::Build(3, guest.Make()),
            std::string(kHeader) +
                "--- thread 0x80300000 state=WAITING prio=16 waitQueue=0x80400000\n"
                "    (no host fiber: main thread or not yet started)\n"
                "--- thread 0x80310000 state=RUNNING prio=4294967295 waitQueue=0x0\n"
                "    fiber entry=0x80006310 (terminated)\n"
                "  [cpu r1=77]\n");
}

TEST(HangDump, StateNames) {
  // 3 and 0xFFFF give "?", so a state is matched as a whole value and not as a combination of bits
  // 1 and 2.
  const std::pair<uint16_t, const char*> names[] = {{0, "EXITED/NONE"}, {1, "READY"}, {2, "RUNNING"}, {3, "?"},
                                                    {4, "WAITING"},     {8, "MORIBUND"}, {0xFFFF, "?"}};
  for (const auto& [state, name] : names) EXPECT_STREQ(HangDump::ThreadStateName(state), name);
}

TEST(HangDump, BrokenListEndsTheWalk) {
  FakeGuest guest;
  guest.words[HangDump::kActiveThreadQueueAddress] = kThreadA;
  // Nothing is stored at 0x90000000, so the walk prints this thread in full and then names the
  // address it could not follow.
  guest.Thread(kThreadA, 1, 10, 0, 0x90000000);
  EXPECT_EQ(HangDump::Build(3, guest.Make()),
            std::string(kHeader) +
                "--- thread 0x80300000 state=READY prio=10 waitQueue=0x0\n"
                "    (no host fiber: main thread or not yet started)\n"
                "[hang-dump] thread list broken at 0x90000000\n");
}

// The two threads link to each other, so no zero link ever ends the walk; only the limit on listed
// threads does.
TEST(HangDump, CycleStopsAfterSixtyFourThreads) {
  FakeGuest guest;
  guest.words[HangDump::kActiveThreadQueueAddress] = kThreadA;
  guest.Thread(kThreadA, 1, 10, 0, kThreadB);
  guest.Thread(kThreadB, 1, 11, 0, kThreadA);
  const std::string dump = HangDump::Build(3, guest.Make());
  size_t lines = 0;
  // Searching on from at + 1 steps past the current match, so each thread line is counted once.
  for (size_t at = dump.find("--- thread"); at != std::string::npos; at = dump.find("--- thread", at + 1)) ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(HangDump::kMaxListedThreads));
}

class HangDumpGuestMemory : public testing::Test {
 protected:
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
  // Drops the registration a test made, so that it does not reach into the next one.
  void TearDown() override { Memory::ClearDeferredReads(); }
};

TEST_F(HangDumpGuestMemory, ReadsTheGuestsThreadRecords) {
  Memory::Write32(HangDump::kActiveThreadQueueAddress, kThreadA);
  Memory::Write16(kThreadA + HangDump::kThreadStateOffset, 8);
  Memory::Write32(kThreadA + HangDump::kThreadPriorityOffset, 31);
  Memory::Write32(kThreadA + HangDump::kThreadWaitQueueOffset, 0x80001230);
  Memory::Write32(kThreadA + HangDump::kThreadNextActiveOffset, 0);
  FakeGuest fake;
  // Only the two peeks are replaced. The header values and the missing fiber still come from the
  // fake, so kHeader remains the expected start.
  Sources sources = fake.Make();
  sources.peek16 = &Memory::Peek16;
  sources.peek32 = &Memory::Peek32;
  EXPECT_EQ(HangDump::Build(3, sources), std::string(kHeader) +
                                             "--- thread 0x80300000 state=MORIBUND prio=31 waitQueue=0x80001230\n"
                                             "    (no host fiber: main thread or not yet started)\n");
}

// Lives outside the test so that the callback, a lambda without captures, can set it.
bool g_materialized = false;

TEST_F(HangDumpGuestMemory, PeekNeverFaultsNorMaterialisesDeferredReads) {
  g_materialized = false;
  // Covers 0x80500000 up to 0x805FFFFF, so the peek at 0x80500010 falls inside a range whose data
  // is still pending. The callback sets the flag if anything triggers it.
  ASSERT_NE(Memory::RegisterDeferredRead(
                0x80500000, 0x100000, [](void*) { return g_materialized = true; }, nullptr),
            0u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Memory::Peek32(0x80500010), std::nullopt);
  EXPECT_EQ(Memory::Peek32(0x20000000), std::nullopt);
  EXPECT_EQ(Memory::Peek32(0xCC000000), std::nullopt);
  // Four bytes from 0xFFFFFFFE would run past the end of the 32-bit address space, so the peek
  // must refuse instead of wrapping to address 0.
  EXPECT_EQ(Memory::Peek32(0xFFFFFFFE), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(g_materialized);

  Memory::Write32(0x800FFFFE, 0x11223344);  // straddles two MiBs
  EXPECT_EQ(Memory::Peek32(0x800FFFFE), 0x11223344u);
  // The write put 0x11 and 0x22 below 0x80100000 and 0x33 and 0x44 from there on, so this reads
  // its second half.
  EXPECT_EQ(Memory::Peek16(0x80100000), 0x3344u);
}
}  // namespace
