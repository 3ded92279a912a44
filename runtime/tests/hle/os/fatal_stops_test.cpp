// Guest strings of the fatal stops, and OSFatal with a message it cannot read.
#include "hle/os/fatal_stops.h"

#include <gtest/gtest.h>

#include <string>

#include "guest_os_fixture.h"
#include "support/death_test_style.h"

namespace {
using OsHleInternal::ReadGuestCStringLimited;
using OsHleInternal::ReadGuestStringSafe;

constexpr uint32_t kText = 0x80200000;
constexpr uint32_t kUnmapped = 0x7F000000;

class FatalStops : public GuestOsTest {
 protected:
  // Threads of earlier tests may hold locks that a forked child would need.
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};
  // Writes just the bytes of the text and no terminator, so a caller that wants a terminated guest
  // string has to append the zero itself.
  static void Store(uint32_t address, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) Memory::Write8(address + static_cast<uint32_t>(i), text[i]);
  }
};

TEST_F(FatalStops, GuestStringsAreCutAndBadPointersShownAsPlaceholders) {
  Store(kText, std::string("heap corrupted") + '\0');
  // Longer than both limits, so each reader stops at its own limit and not at a terminator.
  Store(kText + 0x100, std::string(5000, 'x'));
  struct Case {
    const char* name;
    uint32_t address;
    std::string limited;
    std::string safe;
  };
  // The two readers treat null and overlong strings differently. The limited one shows a
  // placeholder for null and marks a cut at 4096 characters, while the safe one gives an empty
  // string and cuts at 512 without a mark.
  const Case cases[] = {
      {"null", 0, "<null>", ""},
      {"terminated", kText, "heap corrupted", "heap corrupted"},
      {"longer than the limits", kText + 0x100, std::string(4096, 'x') + "<unterminated>", std::string(512, 'x')},
      {"unmapped", kUnmapped, "<invalid_guest_ptr>", "<invalid_guest_ptr>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadGuestCStringLimited(c.address), c.limited);
    EXPECT_EQ(ReadGuestStringSafe(c.address), c.safe);
  }
}

TEST_F(FatalStops, OSFatalWithAnUnreadableMessageStillEndsThroughItsOwnReport) {
  // The message pointer is passed in r5. Reading it fails, but the placeholder takes its place and
  // the report goes on to the usual exit with code 1.
  ctx_.r[5] = kUnmapped;
  EXPECT_EXIT(OSFatal_HLE_800493a0(&ctx_), testing::ExitedWithCode(1),
              "OS::Fatal called fg=0x0 bg=0x0 message=0x7f000000 '<invalid_guest_ptr>'(.|\n)*"
              "The game stopped because the guest operating system reported a fatal error");
}

TEST_F(FatalStops, ExitStatusBecomesTheExitCode) {
  // The system keeps only the low eight bits of an exit status, so -2 is seen as 254, while the
  // log still shows the signed value.
  EXPECT_EXIT(Exit_80052460(-2), testing::ExitedWithCode(254),
              "exit\\(status=-2\\) called via 0x80052460(.|\n)*Cobbleknot called exit\\(-2\\)\\.");
}

void ReportWhetherGuestMemoryIsThere() {
  // Runs in the child process of the death test, where stderr is the output that the parent
  // compares.
  std::fputs(Memory::Contains(0x80000000, 4) ? "worker stopped before the memory reset\n" : "too late\n", stderr);
}

TEST_F(FatalStops, ResetStopsTheWorkersBeforeGuestMemoryGoes) {
  // The closing $ also requires that nothing is printed after the worker's line.
  EXPECT_EXIT(
      {
        OsHleInternal::InstallResetWorkerStops({{&ReportWhetherGuestMemoryIsThere}});
        OSResetSystem();
      },
      testing::ExitedWithCode(0),
              "OSResetSystem: simulating console reset\nworker stopped before the memory reset\n$");
}

TEST_F(FatalStops, UnmappedEntryPointsNameThemselvesAndAbort) {
  struct Case {
    void (*stub)();
    const char* line;
  };
  const Case cases[] = {
      {&func_801D8D30, "called unmapped QZR function 0x801D8D30 \\(NHTTPStartup\\)"},
      {&func_801D9E94, "called unmapped QZR function 0x801D9E94 \\(NHTTPi_GetSystemInfoP\\)"},
      {&func_8055531C, "called unmapped QZR function 0x8055531C \\(RelProlog\\)"},
  };
  // Each stub ends its process, so every case gets a child of its own and the loop can go on.
  for (const Case& c : cases) EXPECT_DEATH(c.stub(), std::string("\\[brackenhold\\] ") + c.line);
}
}  // namespace
