// The motion input tape: a golden one-step tape and solver file, the faults derived from them, the start-up
// rules and the summary lines.
#include "hle/netplay/input_tape.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/motion_batches.h"
#include "support/tape_environment.h"
#include "support/temp_folder.h"

namespace {
namespace Tape = Quenbrisk::Netplay::InputTape;
using Quenbrisk::Netplay::MotionBatch;
using test_support::ScopedEnvironment;

// Replay compares this mode with the one stored in the batch, so it has to stay equal to the 03 in
// kBatch; otherwise the replay tests fail with the divergence message.
constexpr uint8_t kMode = 3;
constexpr uint64_t kHash = 0x1122334455667788;

// Reads two digits at a time, so "3ff0" becomes the bytes 3f f0. The i + 1 bound drops a lone last
// digit. push_back keeps zero bytes, which the golden data is full of.
std::string Hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Sixteen hex digits make eight zero bytes, which serve both as a 64-bit zero and as the double
// 0.0. The constants here are initialized in order of definition, so kZero and kOne must stay
// above kBatch.
const std::string kZero = std::string(16, '0');
const std::string kOne = "3ff0000000000000";
// Step 0: sequence 0, display frame 0, channel 0, mode 3, one neutral sample.
const std::string kBatch = Hex("00000001" + kZero + kZero + "00030001" "00000000" + kOne + kZero + kZero + kZero +
                               kOne + kZero + kZero + kZero + kOne + kZero + kZero + kZero + kZero + kZero + kZero +
                               kZero + "bff0000000000000" + kZero + "3f747ae147ae147b" + kZero + kZero + kZero + "00");
// Eight magic bytes, a four-byte version and four doubles of 1.0 make 8 + 4 + 32 = 44 bytes. The
// first three doubles are the signs; the fourth, at offset 36, is the direction sign.
const std::string kHeader = "QNBRINP1" + Hex("00000001" + kOne + kOne + kOne + kOne);
const std::string kRecord = Hex("000000cd" "b2c16ed6") + kBatch;  // length 205, FNV-1a of the batch
// Has the shape of a record's length and checksum with both at zero. A batch has at least its
// header, so a zero length cannot be mistaken for a record.
const std::string kEndMarker(8, '\0');
const std::string kGoldenTape = kHeader + kRecord + kEndMarker;
// After the magic comes one 16-byte record: the batch's sequence, then its hash, both with the
// high byte first.
const std::string kGoldenSolver = "QNBRCHK1" + Hex(kZero + "1122334455667788");

// The in-memory counterpart of kBatch. Sequence, display frame, channel and reset are not set
// here, so the golden comparisons rely on their defaults being zero.
MotionBatch StepZero() {
  MotionBatch batch;
  batch.motionPlusMode = kMode;
  batch.samples.push_back(Quenbrisk::Netplay::NeutralMotionSample());
  return batch;
}

// A run that leaves no tape open behind it, whatever it throws.
std::string MessageOf(const std::function<void()>& run) {
  std::string message = "no error";
  try {
    run();
  } catch (const std::exception& error) {
    message = error.what();
  }
  // Stands after the catch so that it runs on both paths. The open tape outlives a single call,
  // and one left open would make the next InitializeFromEnvironment throw. An exception from
  // Finish itself is not turned into a message.
  Tape::Finish();
  return message;
}

// googletest builds a new fixture for each test, so files from one test do not reach the next.
// noTape_ exists before the test body runs, so the ScopedEnvironment objects in a body are set
// after it and destroyed before it.
class InputTapeTest : public ::testing::Test {
 protected:
  std::string TapePath() const { return (folder_ / "step.tape").string(); }
  void WriteTape(const std::string& tape, const std::optional<std::string>& solver) {
    test_support::WriteFile(TapePath(), tape);
    if (solver) test_support::WriteFile(TapePath() + ".solver", *solver);
  }
  // Replays the one-step tape as recorded: step 0, its solver hash, then the end.
  static void ReplayStepZero() {
    Tape::InitializeFromEnvironment();
    ASSERT_TRUE(Tape::Replaying());
    const std::optional<MotionBatch> batch = Tape::Replay(0, kMode);
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(*batch, StepZero());
    Tape::ObserveSolverResult(0, kHash);
    // The tape holds one batch, so this second request must find the clean end and return an empty
    // optional. Faults behind the first batch have to surface by this call, because MessageOf
    // catches only what is thrown in here.
    EXPECT_FALSE(Tape::Replay(1, kMode).has_value());
  }

  test_support::TempFolder folder_;
  test_support::NoTapeEnvironment noTape_;
};

// The capture spans start-up to Finish because both print part of the expected text. The whole
// text is compared, so an extra or reordered line fails too.
TEST_F(InputTapeTest, RecordsTheGoldenTapeAndSolverFile) {
  ScopedEnvironment record("TORVIK_INPUT_RECORD", TapePath());
  testing::internal::CaptureStderr();
  Tape::InitializeFromEnvironment();
  EXPECT_TRUE(Tape::Recording());
  Tape::Record(StepZero());
  Tape::ObserveSolverResult(0, kHash);
  Tape::Finish();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quenbrisk] motion recording: " + TapePath() + " (experimental; runtime time is still offline)\n"
            "[quenbrisk] MotionPlus result checkpoints saved\n"
            "[quenbrisk] motion tape closed after 1 batches\n");
  EXPECT_FALSE(Tape::Recording());
  EXPECT_EQ(test_support::ReadFile(TapePath()), kGoldenTape);
  EXPECT_EQ(test_support::ReadFile(TapePath() + ".solver"), kGoldenSolver);
}

TEST_F(InputTapeTest, ReplaysTheGoldenTapeAndComparesItsHashes) {
  WriteTape(kGoldenTape, kGoldenSolver);
  ScopedEnvironment record("TORVIK_INPUT_RECORD", "");
  ScopedEnvironment replay("TORVIK_INPUT_REPLAY", TapePath());
  testing::internal::CaptureStderr();
  ReplayStepZero();
  Tape::Finish();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quenbrisk] motion playback: " + TapePath() + " (experimental; runtime time is still offline)\n"
            "[quenbrisk] MotionPlus comparison: 0 differing batches\n"
            "[quenbrisk] motion tape closed after 1 batches\n");
  EXPECT_THROW(Tape::Replay(0, kMode), std::logic_error);
  Tape::Record(StepZero());  // no tape: nothing happens
  Tape::ObserveSolverResult(0, kHash);
}

TEST_F(InputTapeTest, DifferingHashesAreCountedAndTheFirstIsNamed) {
  WriteTape(kGoldenTape, kGoldenSolver);
  ScopedEnvironment replay("TORVIK_INPUT_REPLAY", TapePath());
  testing::internal::CaptureStderr();
  Tape::InitializeFromEnvironment();
  ASSERT_TRUE(Tape::Replay(0, kMode).has_value());
  // A hash that is off by one does not stop the playback: the next Replay still reaches the end,
  // and the difference shows up only in the output.
  Tape::ObserveSolverResult(0, kHash + 1);
  EXPECT_FALSE(Tape::Replay(1, kMode).has_value());
  Tape::Finish();
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("[quenbrisk] first MotionPlus solver output difference at batch 0\n"), std::string::npos);
  EXPECT_NE(output.find("[quenbrisk] MotionPlus comparison: 1 differing batches\n"), std::string::npos);
}

TEST_F(InputTapeTest, ReplayWithoutSolverFileComparesNothing) {
  WriteTape(kGoldenTape, std::nullopt);
  ScopedEnvironment replay("TORVIK_INPUT_REPLAY", TapePath());
  testing::internal::CaptureStderr();
  // MessageOf also finishes the tape inside the capture, so the summary line found missing below
  // is really absent and not just still to be printed.
  EXPECT_EQ(MessageOf(ReplayStepZero), "no error");
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("[quenbrisk] older recording: no MotionPlus result comparisons available\n"), std::string::npos);
  EXPECT_EQ(output.find("MotionPlus comparison:"), std::string::npos);
}

TEST_F(InputTapeTest, DamagedTapesAndSolverFilesFailWithTheirMessages) {
  // This is offset 44. The record's length and checksum fill bytes 44 to 51, and the batch starts
  // at 52.
  const size_t recordStart = kHeader.size();
  const size_t batchStart = recordStart + 8;
  struct Case {
    const char* name;
    std::string tape;
    std::optional<std::string> solver;
    const char* message;
  };
  // Takes the bytes by value, so each call damages its own copy and the shared golden strings stay
  // as they are.
  auto changed = [](std::string bytes, const std::function<void(std::string&)>& change) {
    change(bytes);
    return bytes;
  };
  // In the tape, b[7] is the last magic byte, b[11] the low byte of the version, and b[36] the
  // first byte of the fourth double, where 3f to bf turns 1.0 into -1.0. In the solver file, b[15]
  // is the low byte of the sequence. The oversized length 0x5a99 is 23193, one more than the
  // largest batch of 24 + 181 * 128 = 23192 bytes. A zero length with a checksum of 1 is neither a
  // record nor the end marker.
  const Case cases[] = {
      {"a flipped bit", changed(kGoldenTape, [&](std::string& b) { b[batchStart + 40] ^= 0x10; }), kGoldenSolver,
       "Motion recording checksum mismatch"},
      {"a flipped checksum bit", changed(kGoldenTape, [&](std::string& b) { b[recordStart + 7] ^= 1; }), kGoldenSolver,
       "Motion recording checksum mismatch"},
      {"cut inside the record", kGoldenTape.substr(0, batchStart + 100), kGoldenSolver,
       "Incomplete motion recording: missing data or clean end marker"},
      {"no end marker", kHeader + kRecord, kGoldenSolver,
       "Incomplete motion recording: missing data or clean end marker"},
      {"cut inside the end marker", kHeader + kRecord + "\0\0\0\0", kGoldenSolver,
       "Incomplete motion recording: missing data or clean end marker"},
      {"an extra byte", kGoldenTape + "x", kGoldenSolver, "Invalid motion recording end marker"},
      {"a checksum in the end marker", kHeader + kRecord + Hex("0000000000000001"), kGoldenSolver,
       "Invalid motion recording end marker"},
      {"an oversized record", kHeader + Hex("00005a99" "00000000") + kBatch + kEndMarker, kGoldenSolver,
       "Motion recording packet exceeds size limit"},
      {"another magic", changed(kGoldenTape, [](std::string& b) { b[7] = '2'; }), kGoldenSolver,
       "Incompatible motion recording version"},
      {"version 2", changed(kGoldenTape, [](std::string& b) { b[11] = 2; }), kGoldenSolver,
       "Incompatible motion recording version"},
      {"cut in the conventions", kHeader.substr(0, 30), kGoldenSolver,
       "Incomplete motion recording: missing data or clean end marker"},
      {"direction sign -1", changed(kGoldenTape, [](std::string& b) { b[36] = char(0xBF); }), kGoldenSolver,
       "MotionPlus conventions differ from the recording"},
      {"extra solver records", kGoldenTape, kGoldenSolver + std::string(16, '\0'),
       "MotionPlus comparison has unexpected trailing data"},
      {"a bad solver header", kGoldenTape, "QNBRCHK2" + kGoldenSolver.substr(8), "Invalid MotionPlus comparison header"},
      {"a short solver record", kGoldenTape, kGoldenSolver.substr(0, 20), "Incomplete MotionPlus comparison file"},
      {"another solver sequence", kGoldenTape, changed(kGoldenSolver, [](std::string& b) { b[15] = 1; }),
       "MotionPlus comparison sequence mismatch"},
  };
  ScopedEnvironment replay("TORVIK_INPUT_REPLAY", TapePath());
  for (const Case& c : cases) {
    WriteTape(c.tape, c.solver);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageOf(ReplayStepZero), c.message) << c.name;
    // Ends the capture and drops its text. googletest allows one stderr capture at a time, so
    // without this the next round's CaptureStderr would abort.
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(InputTapeTest, ReplayAtAnotherFrameOrModeNamesBothValues) {
  WriteTape(kGoldenTape, kGoldenSolver);
  ScopedEnvironment replay("TORVIK_INPUT_REPLAY", TapePath());
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageOf([] {
              Tape::InitializeFromEnvironment();
              Tape::Replay(7, 2);
            }),
            "Motion playback diverged at batch 0: expected display frame 0, observed 7; "
            "recorded/current MotionPlus mode 3/2");
  testing::internal::GetCapturedStderr();
}

TEST_F(InputTapeTest, ConventionsMustMatchTheRecording) {
  WriteTape(kGoldenTape, kGoldenSolver);
  ScopedEnvironment replay("TORVIK_INPUT_REPLAY", TapePath());
  struct Case {
    std::optional<std::string> signs;
    std::optional<std::string> direction;
    const char* message;
  };
  // The tape holds +1 for all four conventions, so "no error" means that the value was refused or
  // came to +1. "-1,1,1abc" tells the two apart: read up to the letters, it would give -1 and a
  // mismatch. Leading spaces are accepted, and a direction of "0" passes as +1.
  const Case cases[] = {
      {"1,1,1", std::nullopt, "no error"},
      {"1,1", std::nullopt, "no error"},            // not three numbers: the defaults
      {"1,1,1,1", std::nullopt, "no error"},
      {"-1,1,1abc", std::nullopt, "no error"},      // trailing text is refused, not read as -1,1,1
      {"nan,1,1", std::nullopt, "no error"},
      {"-1,1,1", std::nullopt, "MotionPlus conventions differ from the recording"},
      {" 1, 1,-2", std::nullopt, "MotionPlus conventions differ from the recording"},
      {std::nullopt, "0", "no error"},
      {std::nullopt, "junk", "no error"},
      {std::nullopt, "-1x", "no error"},
      {std::nullopt, "-0.5", "MotionPlus conventions differ from the recording"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment signs("TORVIK_MPLS_SIGNS", c.signs);
    ScopedEnvironment direction("TORVIK_MPLS_DIRSIGN", c.direction);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageOf(ReplayStepZero), c.message) << c.signs.value_or("-") << " " << c.direction.value_or("-");
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(InputTapeTest, RefusedConventionValuesAreReported) {
  ScopedEnvironment record("TORVIK_INPUT_RECORD", TapePath());
  ScopedEnvironment signs("TORVIK_MPLS_SIGNS", "1,1,nan");
  // The trailing space alone gets this refused. Had it been read as -1, the last double of the
  // header compared below would start with bf instead of 3f.
  ScopedEnvironment direction("TORVIK_MPLS_DIRSIGN", "-1 ");
  testing::internal::CaptureStderr();
  Tape::InitializeFromEnvironment();
  Tape::Finish();
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("[quenbrisk] TORVIK_MPLS_SIGNS is not three numbers; the signs stay 1,1,1\n"), std::string::npos);
  EXPECT_NE(output.find("[quenbrisk] TORVIK_MPLS_DIRSIGN is not a number; the direction sign stays +1\n"),
            std::string::npos);
  // A recording without batches is still a complete tape: the header with its default conventions,
  // then the end marker.
  EXPECT_EQ(test_support::ReadFile(TapePath()), kHeader + kEndMarker);
}

TEST_F(InputTapeTest, StartUpRefusals) {
  test_support::WriteFile(TapePath(), "keep");
  struct Case {
    std::optional<std::string> record;
    std::optional<std::string> replay;
    const char* message;
  };
  // In the row that sets both variables the path already exists, and recording to it alone gives
  // "Cannot create". Getting the "OR playback" message instead shows that the conflict is noticed
  // before a file is opened for recording.
  const Case cases[] = {
      {TapePath(), std::nullopt, "Cannot create motion recording (choose a new file in an existing folder)"},
      {(folder_ / "missing" / "new.tape").string(), std::nullopt,
       "Cannot create motion recording (choose a new file in an existing folder)"},
      {std::nullopt, (folder_ / "absent.tape").string(), "Cannot open motion recording for playback"},
      {TapePath(), TapePath(), "Choose motion recording OR playback"},
      {"", "", "no error"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment record("TORVIK_INPUT_RECORD", c.record);
    ScopedEnvironment replay("TORVIK_INPUT_REPLAY", c.replay);
    EXPECT_EQ(MessageOf(Tape::InitializeFromEnvironment), c.message);
    EXPECT_FALSE(Tape::Recording() || Tape::Replaying());
  }
  EXPECT_EQ(test_support::ReadFile(TapePath()), "keep");
}

TEST_F(InputTapeTest, ExistingSolverFileIsNotOverwritten) {
  test_support::WriteFile(TapePath() + ".solver", "keep");
  ScopedEnvironment record("TORVIK_INPUT_RECORD", TapePath());
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageOf(Tape::InitializeFromEnvironment), "Cannot create MotionPlus comparison file");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_support::ReadFile(TapePath() + ".solver"), "keep");
}

TEST_F(InputTapeTest, SecondStartUpWhileOpenIsRefused) {
  ScopedEnvironment record("TORVIK_INPUT_RECORD", TapePath());
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageOf([] {
              Tape::InitializeFromEnvironment();
              Tape::InitializeFromEnvironment();
            }),
            "Motion tape already initialized");
  testing::internal::GetCapturedStderr();
}

TEST_F(InputTapeTest, OutOfOrderRecordWritesNothing) {
  ScopedEnvironment record("TORVIK_INPUT_RECORD", TapePath());
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageOf([] {
              Tape::InitializeFromEnvironment();
              MotionBatch skipped = StepZero();
              skipped.sequence = 1;
              Tape::Record(skipped);
            }),
            "Motion recording sequence mismatch");
  testing::internal::GetCapturedStderr();
  // The refusal came before any part of the record was written, and MessageOf's Finish then closed
  // the tape normally, so a valid tape without batches remains.
  EXPECT_EQ(test_support::ReadFile(TapePath()), kHeader + kEndMarker);
}
}  // namespace
