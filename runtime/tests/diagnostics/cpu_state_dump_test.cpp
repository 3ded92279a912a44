// The register dump and annotated values: symbol and registration names, text annotations, the stack sections
// and their stops, the crash heuristics and the snapshot sizes.
#include "diagnostics/cpu_state_dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>

#include "cpu/cpu_context.h"
#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "diagnostics/guest_map_symbols.h"
#include "diagnostics/host_stack_trace.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "platform/stack_trace.h"
#include "support/write_record.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

// Registered as the body of 0x80DD0000. The tests use its host address and do not need to run it.
void DumpTestFunction(CpuContext* ctx) { ctx->r[3] += 1; }
}  // namespace

// Declared outside the unnamed namespace so that it keeps external linkage and can be exported.
// The registration below needs its address before the definition at the end.
extern "C" void HostTraceExportedFunction(CpuContext* ctx);

namespace {

// The constructor does the registering, so both entries exist before main starts.
struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({0x80DD0000, "func_80DD0000", 0, 0, 0,
                                          reinterpret_cast<const void*>(&DumpTestFunction), &DumpTestFunction, 0,
                                          TranslatedFunctionKind::kBase});
    TranslatedFunctionRegistry::Register({0x80EE0000, "func_80EE0000", 0, 0, 0,
                                          reinterpret_cast<const void*>(&HostTraceExportedFunction),
                                          &HostTraceExportedFunction, 0, TranslatedFunctionKind::kBase});
  }
};
// Fixes when this constructor runs relative to other static objects, whose order across source
// files is otherwise unspecified.
__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration))) Registration g_registration;

// The two arrays are parallel: a name belongs to the address at the same index. 0x80DD0000 is also
// a registered function, under a different name, while 0x80DE0000 is a symbol only.
constexpr uint32_t kSymbolAddresses[] = {0x80DD0000, 0x80DE0000};
constexpr const char* kSymbolNames[] = {"Game_Update", "s_lonelySymbol"};
// The leading count has to match the length of both arrays.
constexpr GuestMapSymbolTable kSymbols{2, kSymbolAddresses, kSymbolNames};

class CpuStateDumpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Memory::Init(Memory::Config::WiiDefaults());
    RegisterGuestMapSymbols(&kSymbols);
  }
  // The table is registered for the whole process, so it is taken out again before other suites
  // run.
  static void TearDownTestSuite() { RegisterGuestMapSymbols(nullptr); }
  // Clears the 64 KiB that hold the tests' strings and frames. Leftovers would appear as extra
  // text, code references or back chain links.
  void SetUp() override { std::memset(Memory::GetPointer(0x81000000, 0x10000), 0, 0x10000); }

  static std::string Annotated(uint32_t value) {
    std::ostringstream out;
    PrintGuestValue(out, "v", value);
    return out.str();
  }
  // The terminating zero is copied too, as it marks the end of the text for the annotation.
  static void PutString(uint32_t guestAddr, const char* text) {
    std::memcpy(Memory::GetPointer(guestAddr, std::strlen(text) + 1), text, std::strlen(text) + 1);
  }
};

// A value of four printable bytes is shown as characters. An address is shown with the text it
// points to, cut after 48 characters; the two letters of "ab" are too few. 0x80DE0000 lies 0x10000
// past the registration at 0x80DD0000, one more than the 0xFFFF reach, so its symbol is written
// with an offset even though that is zero.
TEST_F(CpuStateDumpTest, ValuesAreAnnotatedWithSymbolsRegistrationsAndText) {
  PutString(0x81000100, "ab");
  PutString(0x81000200, "A string the guest keeps in its data section, longer than 48");
  PutString(0x81000300, "Hello");
  const struct {
    uint32_t value;
    const char* expected;
  } cases[] = {
      {0x41424344, " v=0x41424344('ABCD')"},
      {0x81000100, " v=0x81000100"},
      {0x81000200, " v=0x81000200(\"A string the guest keeps in its data section, lo...\")"},
      {0x81000300, " v=0x81000300(\"Hello\")"},
      {0x80DD0000, " v=0x80DD0000<Game_Update>"},            // symbol at the registration
      {0x80DD0010, " v=0x80DD0010<Game_Update+0x10>"},       // inside the registration's function
      {0x80DE0000, " v=0x80DE0000<s_lonelySymbol+0x0>"},     // no registration near: the offset is written
      {0x80F00000, " v=0x80F00000"},                          // nothing within 0xFFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Annotated(c.value), c.expected) << std::hex << c.value;
}

TEST_F(CpuStateDumpTest, NullContextGivesOneLine) {
  std::ostringstream out;
  SystemBridge::DumpCpuState(out, nullptr);
  EXPECT_EQ(out.str(), "[runtime] CPU context unavailable; registers could not be dumped.\n");
}

// A zero r1 leaves out every stack section, while the registers are still printed, eight to a
// line.
TEST_F(CpuStateDumpTest, ZeroStackPointerHasNoStackSections) {
  CpuContext ctx{};
  ctx.r[5] = 7;
  std::ostringstream out;
  SystemBridge::DumpCpuState(out, &ctx);
  EXPECT_THAT(out.str(), Not(HasSubstr("Stack")));
  EXPECT_THAT(out.str(), HasSubstr("[runtime] GPR00-07: r00=0x00000000 r01=0x00000000 r02=0x00000000 r03=0x00000000 "
                                   "r04=0x00000000 r05=0x00000007 r06=0x00000000 r07=0x00000000\n"));
}

// The word at a frame's stack pointer links to the previous frame, and the saved LR is read four
// bytes into that one: 0x81000040 + 4. The size is the distance between the two, 0x40. Frame #1
// holds the zero left by SetUp, so its link is shown as unmapped and the walk ends. Offsets in the
// code reference list are hexadecimal and count from r1.
TEST_F(CpuStateDumpTest, BackChainFollowsFramesAndStopsAtZero) {
  CpuContext ctx{};
  ctx.r[1] = 0x81000000;
  Memory::Write32(0x81000000, 0x81000040);  // frame #0 -> #1
  Memory::Write32(0x81000008, 0x80DD0008);  // a code reference on the stack
  Memory::Write32(0x81000044, 0x80DD0000);  // saved LR of frame #1
  std::ostringstream out;
  SystemBridge::DumpCpuState(out, &ctx);
  EXPECT_THAT(out.str(), HasSubstr("[runtime] Stack code refs: +8: 0x80DD0008<Game_Update+0x8> +44: 0x80DD0000<Game_Update>\n"));
  EXPECT_THAT(out.str(), HasSubstr("[runtime]   #0 sp=0x81000000 prev=0x81000040 size=0x40 savedLR=0x80DD0000"
                                   "<Game_Update> tail:"));
  EXPECT_THAT(out.str(), HasSubstr("[runtime]   #1 sp=0x81000040 prev=(unmapped)\n"));
}

// On standard error each line of the dump is a write of its own, so another thread's line never lands inside one.
TEST_F(CpuStateDumpTest, EachLineOfTheDumpOnStandardErrorIsOneWrite) {
  CpuContext ctx{};
  ctx.r[1] = 0x81000000;
  Memory::Write32(0x81000000, 0x81000040);
  Memory::Write32(0x81000008, 0x80DD0008);
  std::ostringstream expected;
  // The stream overload supplies the expected text, so the test also requires both overloads to
  // print the same dump.
  SystemBridge::DumpCpuState(expected, &ctx);
  const std::vector<std::string> writes = test_support::WritesOf(stderr, [&ctx] { SystemBridge::DumpCpuState(&ctx); });
  std::string joined;
  for (const std::string& write : writes) {
    // The first newline must be the last character, so a write can hold neither two lines nor an
    // unfinished one.
    EXPECT_EQ(write.find('\n'), write.size() - 1) << write;
    joined += write;
  }
  EXPECT_EQ(joined, expected.str());
  // Guards against a dump so short that the checks above would prove little.
  EXPECT_GT(writes.size(), 10u);
}

// A link to a lower address cannot be a caller's frame on a stack that grows downward. The frame
// is printed with the wrapped difference, 0x80 - 0x100 = 0xFFFFFF80, without a saved LR, and the
// walk stops, which also rules out endless loops.
TEST_F(CpuStateDumpTest, DownwardBackChainEndsAfterOneFrame) {
  CpuContext ctx{};
  ctx.r[1] = 0x81000100;
  Memory::Write32(0x81000100, 0x81000080);
  std::ostringstream out;
  SystemBridge::DumpCpuState(out, &ctx);
  EXPECT_THAT(out.str(), HasSubstr("#0 sp=0x81000100 prev=0x81000080 size=0xFFFFFF80\n"));
  EXPECT_THAT(out.str(), Not(HasSubstr("#1 ")));
}

TEST_F(CpuStateDumpTest, StackWordsStopAtTheFirstUnreadableWord) {
  CpuContext ctx{};
  // Two words fit before the end of the region; the third would be at 0x81A00000, which is
  // unmapped, so the line ends there without an error.
  ctx.r[1] = 0x819FFFF8;  // the overlay region ends at 0x81A00000
  std::ostringstream out;
  SystemBridge::DumpCpuState(out, &ctx);
  EXPECT_THAT(out.str(), HasSubstr("[runtime] Stack words: +00=0x00000000 +04=0x00000000\n"));
}

// The last argument points to the jump target, and null means that there is none, so nothing is
// printed. For a target of 0, the hint about 'this' is added only when r3 is zero as well.
TEST_F(CpuStateDumpTest, HeuristicsForAJumpToZero) {
  CpuContext ctx{};
  const uint32_t zero = 0;
  ctx.r[3] = 1;
  std::ostringstream withThis;
  SystemBridge::DumpCrashHeuristics(withThis, &ctx, &zero);
  EXPECT_THAT(withThis.str(), HasSubstr("jumped to address 0"));
  EXPECT_THAT(withThis.str(), Not(HasSubstr("'this' pointer")));
  ctx.r[3] = 0;
  std::ostringstream nullThis;
  SystemBridge::DumpCrashHeuristics(nullThis, &ctx, &zero);
  EXPECT_THAT(nullThis.str(), HasSubstr("r3 (the C++ 'this' pointer) is NULL at the call."));
  std::ostringstream none;
  SystemBridge::DumpCrashHeuristics(none, &ctx, nullptr);
  EXPECT_EQ(none.str(), "");
}

// The function is in an unnamed namespace, so its name comes from the registry entry with the same
// host address, along with the guest address. The frame number is padded to two digits.
TEST(HostStackTraceTest, FramesInTranslatedCodeAreNamedThroughTheRegistry) {
  const auto* start = reinterpret_cast<const unsigned char*>(&DumpTestFunction);
  const std::string line = FormatHostStackFrame(3, start + 4);
  EXPECT_THAT(line, HasSubstr("  [03] "));
  EXPECT_THAT(line, HasSubstr("!func_80DD0000 + 0x4 (0x"));
  EXPECT_THAT(line, HasSubstr(", module+0x"));
  EXPECT_THAT(line, HasSubstr(", PPC:0x80DD0000)\n"));
  EXPECT_THAT(FormatHostStackTrace(), HasSubstr("[runtime] host stack trace (most recent call first):\n  [00] "));
}

// The exported function's size is known, so a host address can be tested against its end. An
// address inside takes the exported name; the first byte past it must not be credited to the
// registry entry, though that entry is the closest one before it.
TEST(HostStackTraceTest, HostCodePastAnExportedTranslatedFunctionIsNotNamedAfterIt) {
  const auto* start = reinterpret_cast<const unsigned char*>(&HostTraceExportedFunction);
  const std::optional<size_t> bytes = platform::FunctionByteCount(start);
  // The size is dereferenced below, so the test has to stop here if the platform cannot supply it.
  ASSERT_TRUE(bytes) << "runtime_tests exports HostTraceExportedFunction";
  EXPECT_THAT(FormatHostStackFrame(0, start + 2), HasSubstr("!HostTraceExportedFunction + 0x2 (0x"));
  const std::string past = FormatHostStackFrame(0, start + *bytes);
  EXPECT_THAT(past, Not(HasSubstr("func_80EE0000"))) << past;
  EXPECT_THAT(past, Not(HasSubstr("PPC:0x80EE0000"))) << past;
}
}  // namespace

// Exported from the test binary (see runtime/CMakeLists.txt), so that its size is known as a game's is.
extern "C" void HostTraceExportedFunction(CpuContext* ctx) { ctx->r[4] += 2; }
