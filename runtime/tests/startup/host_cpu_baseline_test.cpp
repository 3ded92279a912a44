// The processor check decides on faked cpuid and XCR0 answers, and reports what is missing.
#include "startup/host_cpu_baseline.h"
#include "support/death_test_style.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {
using HostCpuBaseline::CpuidRegisters;
using HostCpuBaseline::CpuProbe;
using HostCpuBaseline::TextBuffer;

// Drives the processor check with a faked processor, so that hosts lacking a feature can be tested
// on a machine that has it. The constants hold the feature bits of a processor that passes;
// FakeProcessor::V3 puts them in a leaf table, a test removes bits or lowers limits, and Probe
// hands the result to FindMissingFeatures. The fake also logs the leaves and XCR0 reads requested,
// which lets tests check what was not touched. The remaining tests use the real host, the text
// buffer, and the message and exit of the failure report.
constexpr uint32_t kLeaf1Ecx = (1u << 0) | (1u << 9) | (1u << 12) | (1u << 13) | (1u << 19) | (1u << 20) |
                               (1u << 22) | (1u << 23) | (1u << 27) | (1u << 28) | (1u << 29);
constexpr uint32_t kLeaf7Ebx = (1u << 3) | (1u << 5) | (1u << 8);
constexpr uint32_t kExtendedEcx = (1u << 0) | (1u << 5);
constexpr uint64_t kXcr0SseAvx = 0x7;

// A processor given as a table of cpuid answers; records every leaf it was asked for.
struct FakeProcessor {
  std::map<uint32_t, CpuidRegisters> leaves;
  // Bits 1 and 2 are the SSE and AVX register states that the operating system has enabled.
  uint64_t xcr0 = kXcr0SseAvx;
  std::vector<uint32_t> executedLeaves;
  int xcr0Reads = 0;

  // Leaves 0 and 0x80000000 carry in eax the highest basic and extended leaf that may be asked
  // for; the other entries carry feature bits.
  static FakeProcessor V3() {
    FakeProcessor cpu;
    cpu.leaves[0] = {7, 0, 0, 0};
    cpu.leaves[1] = {0, 0, kLeaf1Ecx, 0};
    cpu.leaves[7] = {0, kLeaf7Ebx, 0, 0};
    cpu.leaves[0x80000000] = {0x80000008, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, kExtendedEcx, 0};
    return cpu;
  }

  // The callbacks capture nothing and reach this object through the user pointer, so it must stay
  // alive and in place for as long as the probe is used.
  CpuProbe Probe() {
    return CpuProbe{[](uint32_t leaf, uint32_t, void* user) {
                      auto* self = static_cast<FakeProcessor*>(user);
                      // Logged before the lookup, so a request for a leaf that the table lacks is
                      // recorded as well.
                      self->executedLeaves.push_back(leaf);
                      const auto found = self->leaves.find(leaf);
                      return found == self->leaves.end() ? CpuidRegisters{} : found->second;
                    },
                    [](void* user) {
                      auto* self = static_cast<FakeProcessor*>(user);
                      ++self->xcr0Reads;
                      return self->xcr0;
                    },
                    this};
  }
};

// The clear masks name bits to take away from the full V3 processor; 0 leaves a register as it is.
struct BaselineCase {
  const char* label;
  uint32_t clearLeaf1Ecx;
  uint32_t clearLeaf7Ebx;
  uint32_t clearExtendedEcx;
  uint32_t highestBasic;
  uint64_t xcr0;
  const char* missing;  // empty: the host qualifies
};

// In the "no leaf 7" row the leaf's bits stay in the table, but the limit of 6 makes its three
// features count as missing. XCR0 values 0x3 and 0x5 each lack one of the two needed states and
// give the same text. With AVX itself missing, 0x3 adds nothing to the list.
const BaselineCase kCases[] = {
    {"full x86-64-v3", 0, 0, 0, 7, kXcr0SseAvx, ""},
    {"no leaf 7", 0, 0, 0, 6, kXcr0SseAvx, "BMI1, AVX2, BMI2"},
    {"Sandy Bridge-like", (1u << 12) | (1u << 22) | (1u << 29), kLeaf7Ebx, 1u << 5, 7, kXcr0SseAvx,
     "FMA, MOVBE, F16C, BMI1, AVX2, BMI2, LZCNT"},
    {"XCR0 without AVX state", 0, 0, 0, 7, 0x3, HostCpuBaseline::kMissingOsAvxState},
    {"XCR0 without SSE state", 0, 0, 0, 7, 0x5, HostCpuBaseline::kMissingOsAvxState},
    {"no AVX and no OS state", 1u << 28, 0, 0, 7, 0x3, "AVX"},
    {"no OSXSAVE", 1u << 27, 0, 0, 7, 0x0, "OSXSAVE"},
    {"no LAHF-SAHF", 0, 0, 1u << 0, 7, kXcr0SseAvx, "LAHF-SAHF"},
};

class HostCpuBaselineDecision : public testing::TestWithParam<BaselineCase> {};

TEST_P(HostCpuBaselineDecision, ListsMissingFeaturesInTableOrder) {
  const BaselineCase& c = GetParam();
  FakeProcessor cpu = FakeProcessor::V3();
  cpu.leaves[0].eax = c.highestBasic;
  cpu.leaves[1].ecx &= ~c.clearLeaf1Ecx;
  cpu.leaves[7].ebx &= ~c.clearLeaf7Ebx;
  cpu.leaves[0x80000001].ecx &= ~c.clearExtendedEcx;
  cpu.xcr0 = c.xcr0;

  TextBuffer missing;
  const bool qualifies = HostCpuBaseline::FindMissingFeatures(cpu.Probe(), missing);

  // The result and the list must agree: the host qualifies exactly when the list is empty.
  EXPECT_EQ(qualifies, c.missing[0] == '\0');
  EXPECT_STREQ(missing.text, c.missing);
  EXPECT_EQ(missing.length, std::string(c.missing).size());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCpuBaselineDecision, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BaselineCase>& info) {
                           std::string name;
                           for (const char* c = info.param.label; *c != '\0'; ++c) {
                             // gtest names take no spaces or hyphens, so "no LAHF-SAHF" becomes
                             // "noLAHFSAHF". The cast is needed because isalnum is undefined for
                             // negative char values.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST(HostCpuBaseline, UnavailableLeavesAreNeverExecuted) {
  FakeProcessor cpu = FakeProcessor::V3();
  // Both limits now end just below the feature leaves, whose bits remain in the table. Ignoring a
  // limit would therefore shorten the list as well as show up in the log.
  cpu.leaves[0].eax = 1;
  cpu.leaves[0x80000000].eax = 0x80000000;
  TextBuffer missing;
  EXPECT_FALSE(HostCpuBaseline::FindMissingFeatures(cpu.Probe(), missing));
  EXPECT_STREQ(missing.text, "BMI1, AVX2, BMI2, LAHF-SAHF, LZCNT");
  for (const uint32_t leaf : cpu.executedLeaves) {
    EXPECT_NE(leaf, 7u);
    EXPECT_NE(leaf, 0x80000001u);
  }
}

TEST(HostCpuBaseline, XcrIsReadOnlyWhenNothingIsMissing) {
  FakeProcessor cpu = FakeProcessor::V3();
  // Only AVX is taken away; that one gap must already keep XCR0 unread. The order matters on real
  // hardware, where reading XCR0 without OSXSAVE faults.
  cpu.leaves[1].ecx &= ~(1u << 28);
  TextBuffer missing;
  HostCpuBaseline::FindMissingFeatures(cpu.Probe(), missing);
  EXPECT_EQ(cpu.xcr0Reads, 0);
}

// Asks the real processor, so this passes only on a machine that meets the baseline.
TEST(HostCpuBaseline, ThisHostQualifies) {
  TextBuffer missing;
  EXPECT_TRUE(HostCpuBaseline::FindMissingFeatures(HostCpuBaseline::HostProbe(), missing)) << missing.text;
  EXPECT_EQ(QzrHostCpuBaselineInit(), nullptr);
}

TEST(HostCpuBaselineText, AppendCutsAtCapacityAndIgnoresNull) {
  TextBuffer buffer;
  buffer.Append(nullptr);
  EXPECT_EQ(buffer.length, 0u);
  const std::string long_text(2000, 'x');
  buffer.Append("ab");
  buffer.Append(long_text.c_str());
  // 2 plus 2000 characters exceed the buffer, so the text is cut to leave the last place for the
  // terminating zero. A further append changes nothing.
  EXPECT_EQ(buffer.length, TextBuffer::kCapacity - 1);
  EXPECT_EQ(buffer.text[TextBuffer::kCapacity - 1], '\0');
  buffer.Append("more");
  EXPECT_EQ(buffer.length, TextBuffer::kCapacity - 1);
}

TEST(HostCpuBaselineText, MessageNamesTheMissingFeatures) {
  TextBuffer message;
  HostCpuBaseline::BuildUnsupportedCpuMessage("FMA, AVX2", message);
  EXPECT_STREQ(message.text,
               "This build needs a processor that supports AVX2 and the rest of the x86-64-v3 instruction set.\n\n"
               "Missing on this machine: FMA, AVX2\n\n"
               "x86-64-v3 covers Intel Core processors from Haswell (4th generation, 2013) onward and AMD "
               "processors from Excavator (2015) onward.");
}

TEST(HostCpuBaselineDeathTest, ReportWritesTheMessageAndExitsWithOne) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // Even with a display the dialog stays away here.
  setenv("BRACKENHOLD_HEADLESS", "1", 1);
  // The statement runs in a child process, and the pattern is matched against what that child
  // writes to stderr.
  EXPECT_EXIT(HostCpuBaseline::ReportUnsupportedCpu("FMA, BMI1"), testing::ExitedWithCode(1),
              "^\\[runtime\\] This build needs a processor.*\n\nMissing on this machine: FMA, BMI1\n\n.*"
              "Excavator \\(2015\\) onward\\.\n$");
}
}  // namespace
