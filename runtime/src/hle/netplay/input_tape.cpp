// The motion input tape and its solver comparison file.
#include "hle/netplay/input_tape.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hle/netplay/byte_order.h"
#include "hle/netplay/motion_codec.h"
#include "hle/netplay/motion_conventions.h"
#include "hle/netplay/tape_format.h"

namespace Quenbrisk::Netplay::InputTape {
namespace {
// Records motion batches to a tape or plays them back, with one solver hash per observed step in a
// second file. InitializeFromEnvironment fills the one shared TapeState, Record or Replay then
// advances its sequence batch by batch, and Finish closes both files. In playback a batch that
// does not match the run throws, while a differing solver hash is only counted and reported.
constexpr char kComparisonMagic[] = "QNBRCHK1";
// The array above holds nine bytes with its terminator; only the eight characters are written and
// compared.
constexpr size_t kMagicBytes = 8;

enum class Mode { None, Recording, Replay };

// Closes a file on error paths and drops the result of fclose. Finish uses Close instead, because
// there a failed close must be reported.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A non-null `tape` marks the state as initialised. `comparison` may be null during playback, when
// the recording has no solver file.
struct TapeState {
  Mode mode = Mode::None;
  File tape;
  File comparison;
  // The sequence the next batch must carry, and so also the number of batches handled so far,
  // which Finish prints.
  uint64_t nextSequence = 0;
  uint64_t differingBatches = 0;
};

TapeState& Tape() {
  static TapeState state;
  return state;
}

// An empty variable counts as unset, so callers need only test for null.
const char* PathVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The "x" in the mode makes fopen fail on an existing file, so a recording does not overwrite an
// earlier one. A missing file is an error when recording, but in playback it gives a null handle
// that the later functions test for.
File OpenComparison(const std::string& path, bool recording) {
  File comparison(std::fopen(path.c_str(), recording ? "wbx" : "rb"));
  if (recording) {
    if (!comparison) throw std::runtime_error("Cannot create MotionPlus comparison file");
    if (!TapeFormat::WriteExact(comparison.get(), kComparisonMagic, kMagicBytes)) {
      throw std::runtime_error("Cannot write MotionPlus comparison header");
    }
    return comparison;
  }
  if (!comparison) {
    std::fprintf(stderr, "[quenbrisk] older recording: no MotionPlus result comparisons available\n");
    return comparison;
  }
  char magic[kMagicBytes];
  if (!TapeFormat::ReadExact(comparison.get(), magic, sizeof magic) ||
      std::memcmp(magic, kComparisonMagic, kMagicBytes) != 0) {
    throw std::runtime_error("Invalid MotionPlus comparison header");
  }
  return comparison;
}

std::string DivergenceMessage(uint64_t sequence, const MotionBatch& recorded, uint64_t displayFrame, uint8_t mode) {
  return "Motion playback diverged at batch " + std::to_string(sequence) + ": expected display frame " +
         std::to_string(recorded.displayFrame) + ", observed " + std::to_string(displayFrame) +
         "; recorded/current MotionPlus mode " + std::to_string(recorded.motionPlusMode) + "/" +
         std::to_string(mode);
}

// Closes the file the handle held; false when closing reported a failure (unwritten data lost).
bool Close(File& file) { return std::fclose(file.release()) == 0; }
}  // namespace

void InitializeFromEnvironment() {
  const char* recordPath = PathVariable("TORVIK_INPUT_RECORD");
  const char* replayPath = PathVariable("TORVIK_INPUT_REPLAY");
  if (recordPath != nullptr && replayPath != nullptr) {
    throw std::invalid_argument("Choose motion recording OR playback");
  }
  if (recordPath == nullptr && replayPath == nullptr) return;
  TapeState& state = Tape();
  // Tested before any file is opened, since replacing the state would close the running tape.
  // After Finish the handle is null and a new tape may start.
  if (state.tape) throw std::logic_error("Motion tape already initialized");
  const bool recording = recordPath != nullptr;
  const std::string path = recording ? recordPath : replayPath;
  // Read before the tape is opened, so an exception here does not leave a new, empty recording
  // behind.
  const std::vector<uint8_t> conventions = TapeFormat::ConventionBytes(ReadMotionPlusConventions());

  // Both files stay in local handles until every header has been written or checked. An exception
  // on the way closes them and leaves the shared state as it was.
  File tape(std::fopen(path.c_str(), recording ? "wbx" : "rb"));
  if (!tape) {
    throw std::runtime_error(recording ? "Cannot create motion recording (choose a new file in an existing folder)"
                                       : "Cannot open motion recording for playback");
  }
  if (recording) {
    TapeFormat::WriteHeader(tape.get(), conventions);
  } else {
    TapeFormat::CheckHeader(tape.get(), conventions);
  }
  std::fprintf(stderr, "[quenbrisk] motion %s: %s (experimental; runtime time is still offline)\n",
               recording ? "recording" : "playback", path.c_str());
  File comparison = OpenComparison(path + ".solver", recording);

  // Starts from a fresh state so that the sequence and the count of differences begin at zero,
  // even after an earlier tape.
  state = TapeState{};
  state.mode = recording ? Mode::Recording : Mode::Replay;
  state.tape = std::move(tape);
  state.comparison = std::move(comparison);
}

bool Recording() { return Tape().mode == Mode::Recording; }
bool Replaying() { return Tape().mode == Mode::Replay; }

void Record(const MotionBatch& batch) {
  TapeState& state = Tape();
  if (state.mode != Mode::Recording) return;
  if (batch.sequence != state.nextSequence) throw std::logic_error("Motion recording sequence mismatch");
  std::FILE* tape = state.tape.get();
  // The batch is encoded, and so validated, before WriteRecord runs; an invalid batch throws
  // without adding bytes to the tape.
  TapeFormat::WriteRecord(tape, EncodeMotionBatch(batch));
  // Flushing after each batch hands it to the operating system, so finished records outlast a
  // crash of the process.
  if (std::fflush(tape) != 0) throw std::runtime_error("Cannot flush motion recording");
  // Advances only after the write and flush have succeeded.
  ++state.nextSequence;
}

std::optional<MotionBatch> Replay(uint64_t displayFrame, uint8_t motionPlusMode) {
  TapeState& state = Tape();
  if (state.mode != Mode::Replay) throw std::logic_error("Motion playback is not active");
  const std::optional<std::vector<uint8_t>> bytes = TapeFormat::ReadRecord(state.tape.get());
  if (!bytes) {
    // Both files must end together. The hash of the last batch therefore has to be observed before
    // the Replay call that finds the end of the tape, or its record counts as trailing data.
    if (state.comparison && !TapeFormat::AtCleanEnd(state.comparison.get())) {
      throw std::runtime_error("MotionPlus comparison has unexpected trailing data");
    }
    return std::nullopt;
  }
  MotionBatch batch = DecodeMotionBatch(*bytes);
  // Playback holds only if the run asks for the same batch at the same point. After three batches
  // the next record must carry sequence 3, channel 0, and the caller's display frame and mode.
  if (batch.channel != 0 || batch.sequence != state.nextSequence || batch.displayFrame != displayFrame ||
      batch.motionPlusMode != motionPlusMode) {
    throw std::runtime_error(DivergenceMessage(state.nextSequence, batch, displayFrame, motionPlusMode));
  }
  ++state.nextSequence;
  return batch;
}

void ObserveSolverResult(uint64_t sequence, uint64_t solverHash) {
  TapeState& state = Tape();
  std::FILE* comparison = state.comparison.get();
  // Covers both a run without a tape and the playback of a recording that has no solver file.
  if (comparison == nullptr) return;
  if (state.mode == Mode::Recording) {
    if (!TapeFormat::WriteBigEndian(comparison, sequence, 8) ||
        !TapeFormat::WriteBigEndian(comparison, solverHash, 8) ||
        std::fflush(comparison) != 0) {
      throw std::runtime_error("Could not write MotionPlus comparison");
    }
    return;
  }
  // One record is the sequence in bytes 0 to 7 and the hash in bytes 8 to 15. Records are read
  // strictly in order, so this must be called for the same steps as during recording.
  uint8_t record[16];
  if (!TapeFormat::ReadExact(comparison, record, sizeof record)) {
    throw std::runtime_error("Incomplete MotionPlus comparison file");
  }
  if (BigEndian::Load(record, 8) != sequence) throw std::runtime_error("MotionPlus comparison sequence mismatch");
  // The counter is reached only when the hashes differ, and its old value is zero only the first
  // time. Three differing batches print one line here and a total of 3 in Finish.
  if (BigEndian::Load(record + 8, 8) != solverHash && state.differingBatches++ == 0) {
    std::fprintf(stderr, "[quenbrisk] first MotionPlus solver output difference at batch %llu\n",
                 static_cast<unsigned long long>(sequence));
  }
}

void Finish() {
  TapeState& state = Tape();
  // Also makes a call after a completed Finish do nothing, because closing the tape empties its
  // handle.
  if (!state.tape) return;
  const bool recording = state.mode == Mode::Recording;
  // The marker has to go in while the tape is still open, after the last record.
  if (recording) TapeFormat::WriteEndMarker(state.tape.get());
  if (state.comparison) {
    if (!Close(state.comparison)) throw std::runtime_error("Could not close MotionPlus comparison file");
    if (recording) {
      std::fprintf(stderr, "[quenbrisk] MotionPlus result checkpoints saved\n");
    } else {
      std::fprintf(stderr, "[quenbrisk] MotionPlus comparison: %llu differing batches\n",
                   static_cast<unsigned long long>(state.differingBatches));
    }
  }
  // Cleared before the tape is closed, so Recording and Replaying answer false even if that close
  // fails.
  state.mode = Mode::None;
  if (!Close(state.tape)) throw std::runtime_error("Could not close motion recording");
  std::fprintf(stderr, "[quenbrisk] motion tape closed after %llu batches\n",
               static_cast<unsigned long long>(state.nextSequence));
}

bool FinishForExit() {
  try {
    Finish();
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[quenbrisk] motion tape close failed: %s\n", error.what());
    std::fflush(stderr);
    return false;
  }
}
}  // namespace Quenbrisk::Netplay::InputTape
