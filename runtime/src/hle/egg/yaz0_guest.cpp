// The guest's decodeSZS over guest memory; a malformed stream is fatal.
#include <cstdio>

#include "fatal/runtime_crash.h"
#include "hle/egg/yaz0.h"
#include "memory/memory.h"

namespace {
struct GuestSource {
  uint32_t base;
  uint8_t Byte(uint64_t offset) const { return Memory::Read8(static_cast<uint32_t>(base + offset)); }
};

struct GuestOutput {
  uint32_t base;
  void Write(uint32_t offset, uint8_t value) const { Memory::Write8(base + offset, value); }
  uint8_t Read(uint32_t offset) const { return Memory::Read8(base + offset); }
};

[[noreturn]] void MalformedStream(uint32_t source, const Yaz0::Result& result) {
  if (result.status == Yaz0::Status::BackReferenceBeforeOutput) {
    std::fprintf(stderr, "[hle] decodeSZS: malformed stream from 0x%x, back-reference before output\n", source);
  } else {
    std::fprintf(stderr, "[hle] decodeSZS: malformed stream from 0x%x, output overran %u bytes\n", source,
                 result.size);
  }
  std::fflush(stderr);
  RuntimeCrash::AbortAfterFatalReport("corrupt compressed file", "The game stopped decoding a malformed Yaz0 file.");
}
}  // namespace

uint32_t EGG_Decomp_decodeSZS_80218c2c(uint32_t source, uint32_t destination) {
  GuestSource in{source};
  GuestOutput out{destination};
  const Yaz0::Result result = Yaz0::Decode(in, out);
  if (result.status != Yaz0::Status::Ok) MalformedStream(source, result);
  return result.size;
}
