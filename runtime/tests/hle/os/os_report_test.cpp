// OSReport: arguments from registers, the stack and FPRs, repeat folding, blank reports and capped CPU dumps.
#include "hle/os/os_report.h"

#include <gmock/gmock.h>

#include <cstring>

#include "guest_os_fixture.h"
#include "memory/memory.h"
#include "support/write_record.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

// Loads guest registers and guest memory by hand, has a printer format a report from them, and
// compares the captured host output. The fixture keeps one printer for a whole test, so what a
// report prints can depend on the reports before it, and the order of calls is part of each
// folding, blank or dump case. The printer takes its format as a host pointer, while the
// replacement in the last test takes a guest address in r3.
constexpr uint32_t kFormat = 0x80300000;
constexpr uint32_t kText = 0x80300800;

// The NUL goes right behind the text, so a shorter string written over a longer one still ends at
// its own length.
void PutString(uint32_t guestAddr, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) Memory::Write8(guestAddr + static_cast<uint32_t>(i), text[i]);
  Memory::Write8(guestAddr + static_cast<uint32_t>(text.size()), 0);
}

class OsReports : public GuestOsTest {
 protected:
  // One report on a fresh printer's state kept by the fixture; returns standard output.
  std::string Report(const char* format) {
    // gtest allows one stdout capture at a time, so neither helper may be called while the test
    // itself is capturing stdout. Capturing stderr around them works.
    testing::internal::CaptureStdout();
    printer_.Report(&ctx_, format);
    return testing::internal::GetCapturedStdout();
  }
  // One capture spans all the formats. A repeat still pending after the last format has printed
  // nothing yet, so its line turns up in the result of the next call.
  std::string Reports(std::initializer_list<const char*> formats) {
    testing::internal::CaptureStdout();
    for (const char* format : formats) printer_.Report(&ctx_, format);
    return testing::internal::GetCapturedStdout();
  }

  OsReport::OsReportPrinter printer_;
};

TEST_F(OsReports, IntegerArgumentsComeFromR4ToR10ThenTheStack) {
  for (uint32_t i = 0; i < 7; ++i) ctx_.r[4 + i] = i + 1;
  // The format owns r3, which leaves r4 to r10 for seven values. The PowerPC convention reserves
  // the first two words at r1 for linkage, so the eighth argument is at r1 + 8 and the ninth at r1
  // + 12.
  Memory::Write32(ctx_.r[1] + 8, 8);
  Memory::Write32(ctx_.r[1] + 12, 9);
  EXPECT_EQ(Report("%d %d %d %d %d %d %d %d %d"), "[OSReport] 1 2 3 4 5 6 7 8 9\n");
}

TEST_F(OsReports, ASixtyFourBitArgumentStartsAtAnOddRegister) {
  // This register has to be skipped: the value is the pair r5:r6 with the high word first, (1 <<
  // 32) | 2 = 0x100000002. A pair starting at r4 would print bad00000001 instead.
  ctx_.r[4] = 0xBAD;
  ctx_.r[5] = 0x1;
  ctx_.r[6] = 0x2;
  ctx_.r[7] = 42;
  EXPECT_EQ(Report("%llx %d"), "[OSReport] 100000002 42\n");
}

TEST_F(OsReports, DoublesComeFromFpr1ToFpr8ThenZero) {
  for (int i = 1; i <= 8; ++i) ctx_.f[i].f64 = i + 0.5;
  EXPECT_EQ(Report("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f"),
            "[OSReport] 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 0.0\n");
}

TEST_F(OsReports, StringsAreReadFromGuestMemoryAndNullPrintsNull) {
  PutString(kText, "lantern");
  ctx_.r[4] = kText;
  ctx_.r[5] = 0;
  EXPECT_EQ(Report("<%s> <%s>"), "[OSReport] <lantern> <(null)>\n");
}

TEST_F(OsReports, AStringWithoutItsNulIsCutAt4096Bytes) {
  // 5000 bytes exceed the limit, so the length found below comes from the cut and not from the end
  // of the text.
  for (uint32_t i = 0; i < 5000; ++i) Memory::Write8(kText + i, 'x');
  const std::optional<std::string> text = OsReport::GetGuestString(kText);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 4096u);
  EXPECT_FALSE(OsReport::GetGuestString(0));
}

// Another thread's line never lands inside a report, also when the guest's text has no newline of its own.
TEST_F(OsReports, EachReportLineIsOneWrite) {
  ctx_.r[4] = 7;
  using Writes = std::vector<std::string>;
  EXPECT_EQ(test_support::WritesOf(stdout, [this] { printer_.Report(&ctx_, "hello %d"); }),
            Writes{"[OSReport] hello 7\n"});
  EXPECT_EQ(test_support::WritesOf(stdout, [this] { printer_.Report(&ctx_, "two\nlines\n"); }),
            Writes{"[OSReport] two\nlines\n"});
}

TEST_F(OsReports, IdenticalReportsFoldIntoOneRepeatLine) {
  // The second and third reports are only counted. The different text that follows first prints
  // the count of 2 and then its own line.
  EXPECT_EQ(Reports({"same\n", "same\n", "same\n", "other"}),
            "[OSReport] same\n[OSReport] previous message repeated 2 time(s)\n[OSReport] other\n");
}

TEST_F(OsReports, ALineFeedIsAddedOnlyWhenMissing) {
  EXPECT_EQ(Reports({"with\n", "without"}), "[OSReport] with\n[OSReport] without\n");
}

TEST_F(OsReports, BlankReportsAreSwallowedWhileARepeatIsPendingAndNeverRemembered) {
  // The second "a" makes a repeat pending, the blank is dropped, and the last "a" still matches
  // the first, so two repeats are pending when this call returns.
  EXPECT_EQ(Reports({"a", "a", " \t", "a"}), "[OSReport] a\n");
  // Printed otherwise, without becoming the last message.
  EXPECT_EQ(Reports({"b", "\n", "b"}),
            "[OSReport] previous message repeated 2 time(s)\n[OSReport] b\n[OSReport] \n");
}

TEST_F(OsReports, ANullFormatPrintsItsLine) {
  EXPECT_EQ(Report(nullptr), "[OSReport] (null fmt)\n");
}

TEST_F(OsReports, AWarningDumpsTheCpuStateOncePerDistinctText) {
  testing::internal::CaptureStderr();
  // "other" keeps the second warning from folding, so only the memory of its text can stop another
  // dump. The last text is new, yet it must not add a dump either.
  Reports({"loader Warning: slow", "other", "loader Warning: slow", "Warning: at the start"});
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string marker = "[runtime] SP(r1)=";
  size_t dumps = 0;
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) ++dumps;
  EXPECT_EQ(dumps, 1u) << log;
}

TEST_F(OsReports, DumpsAreCappedAtEight) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Ten different texts, so that neither folding nor the once-per-text rule hides one before the
  // cap does.
  for (int i = 0; i < 10; ++i) {
    const std::string text = "game Panic: " + std::to_string(i);
    printer_.Report(&ctx_, text.c_str());
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, HasSubstr("[OSReport] game Panic: 9\n"));
  const std::string cap =
      "[runtime] guest warning context dumps capped at 8; further warnings log the message only.\n";
  EXPECT_THAT(log, HasSubstr(cap));
  // First and last match at the same place means the cap line appears once, although two reports
  // exceed the cap.
  EXPECT_EQ(log.find(cap), log.rfind(cap));
}

TEST_F(OsReports, TheReplacementLeavesEveryRegisterAsTheCallerHadIt) {
  // The replacement prints on the thread's own printer, which folds a report equal to the one before it (an
  // earlier run of this test): another report comes first.
  PutString(kText, "before the replacement\n");
  ctx_.r[3] = kText;
  testing::internal::CaptureStdout();
  OS__Report_80235fe8(&ctx_);
  testing::internal::GetCapturedStdout();
  PutString(kFormat, "boot %d\n");
  ctx_.r[3] = kFormat;
  ctx_.r[4] = 7;
  // Copied after the arguments are set, so any difference found later was made by the call.
  const CpuContext before = ctx_;
  testing::internal::CaptureStdout();
  OS__Report_80235fe8(&ctx_);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("[OSReport] boot 7\n"));
  EXPECT_EQ(std::memcmp(&before, &ctx_, sizeof(CpuContext)), 0);
}
}  // namespace
