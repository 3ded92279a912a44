// Fuzz target: a motion tape read from memory: header, then records until the end marker or a refusal.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "hle/netplay/motion_codec.h"
#include "hle/netplay/tape_format.h"

namespace {
// Reads the input as a tape through a memory stream, checks the header first, then takes records
// one by one and decodes each as a motion batch.
struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  // The stream reads from bytes, which is declared first and so outlives it.
  const std::unique_ptr<FILE, FileCloser> tape(fmemopen(bytes.data(), bytes.size(), "rb"));
  if (!tape) return 0;
  namespace TapeFormat = Quenbrisk::Netplay::TapeFormat;
  try {
    TapeFormat::CheckHeader(tape.get(), TapeFormat::ConventionBytes({}));
    while (const auto record = TapeFormat::ReadRecord(tape.get())) {
      if (record->empty() || record->size() > Quenbrisk::Netplay::kMaxBatchBytes) __builtin_trap();
      // Caught per record, because invalid_argument is not a runtime_error and would escape the
      // outer handler.
      try {
        Quenbrisk::Netplay::DecodeMotionBatch(*record);
      } catch (const std::invalid_argument&) {
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
