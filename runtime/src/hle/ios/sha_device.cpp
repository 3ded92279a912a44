// The hashing device: SHA-1 from Crypto++, the running state kept on the host.
#include "hle/ios/sha_device.h"

#include <array>
#include <string>

#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_result_codes.h"
#include "memory/big_endian_bytes.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Hashes guest data with one Crypto++ SHA-1 object per descriptor. ShaHandles holds the open
// contexts, and Ioctlv looks one up and passes it to HandleShaIoctlv, which checks the buffers,
// feeds the data and then writes the digest and a context picture. The guest's context buffer is
// only ever written: the running state lives in ShaHandle, so changing or copying that buffer does
// not affect the hash.
constexpr uint32_t kContextBytes = 28;
constexpr uint32_t kDigestBytes = CryptoPP::SHA1::DIGESTSIZE;
constexpr std::array<uint32_t, 5> kInitialChaining = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

void PutBig(uint8_t* out, uint32_t value) { BigEndian::Store(out, value, 4); }

bool Owns(int32_t fd) { return ShaHandles().Find(fd) != nullptr; }
int32_t Open(const std::string&, uint32_t) { return ShaHandles().Open(); }
int32_t Close(int32_t fd) { return ShaHandles().Close(fd) ? 0 : kIosInvalid; }
int32_t Ioctl(int32_t, uint32_t command, uint32_t, uint32_t, uint32_t, uint32_t) {
  return RefuseScalarIoctl("/dev/sha", command);
}
int32_t Ioctlv(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  // Owns must have accepted the descriptor first, because the pointer from Find is dereferenced
  // directly.
  return HandleShaIoctlv(*ShaHandles().Find(fd), command, numIn, numOut, vectors);
}
}  // namespace

int32_t ShaHandleTable::Open() {
  std::lock_guard lock(mutex);
  // Close erases the context but does not hand its number back, so a descriptor closed earlier is
  // not given to a new context.
  const std::optional<int32_t> fd = numbers.Take();
  if (!fd) {
    if (numbers.FirstRefusal()) {
      LogNandError("IOS_Open", "/dev/sha FAILED: every hashing descriptor number of this run has been used");
    }
    return kIosHostFailure;
  }
  handles.try_emplace(*fd);
  return *fd;
}

// False for a descriptor that was never opened or is already closed; the device row turns that
// into kIosInvalid.
bool ShaHandleTable::Close(int32_t fd) {
  std::lock_guard lock(mutex);
  return handles.erase(fd) != 0;
}

// Map nodes do not move, so the returned pointer survives opening or closing other descriptors and
// ends only when its own is closed.
ShaHandle* ShaHandleTable::Find(int32_t fd) {
  const auto found = handles.find(fd);
  return found == handles.end() ? nullptr : &found->second;
}

ShaHandleTable& ShaHandles() {
  static ShaHandleTable table;
  return table;
}

void ShaContextPicture(uint64_t byteCount, uint8_t out[28]) {
  for (size_t i = 0; i < kInitialChaining.size(); ++i) PutBig(out + 4 * i, kInitialChaining[i]);
  // The shift by 29 gives the upper 32 bits of byteCount times 8. Three bytes give the words 0 and
  // 24; 0x20000000 bytes give 1 and 0.
  PutBig(out + 20, static_cast<uint32_t>(byteCount >> 29));
  PutBig(out + 24, static_cast<uint32_t>(byteCount * 8));
}

bool WriteShaOutputs(ShaHandle& handle, const RuntimeHle::IoVector& context, const RuntimeHle::IoVector& digest) {
  // Final ends a computation and resets its object, so it runs on a copy; the original can then
  // take more data from a later command 1.
  CryptoPP::SHA1 copy(handle.sha);
  uint8_t hash[kDigestBytes];
  copy.Final(hash);
  if (!WriteGuestBytes(digest.address, digest.length, hash, sizeof(hash))) return false;
  uint8_t picture[kContextBytes];
  ShaContextPicture(handle.byteCount, picture);
  return WriteGuestBytes(context.address, context.length, picture, sizeof(picture));
}

int32_t HandleShaIoctlv(ShaHandle& handle, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  if (!IosVectorTableMapped(vectors, numIn, numOut)) return kIosInvalid;
  if (numIn != 1 || numOut != 2) {
    LogNandWarning("IOS_Ioctlv", "/dev/sha unsupported vector shape cmd=%u numIn=%u numOut=%u", command, numIn,
                   numOut);
    return kIosInvalid;
  }
  const RuntimeHle::IoVector data = ReadIosVector(vectors, 0);
  const RuntimeHle::IoVector context = ReadIosVector(vectors, 1);
  const RuntimeHle::IoVector digest = ReadIosVector(vectors, 2);
  // All three buffers are checked before the hash is touched, so a request refused here leaves the
  // running state as it was.
  if (!InputReadable(data) || !OutputFits(context, kContextBytes) || !OutputFits(digest, kDigestBytes)) {
    LogNandWarning("IOS_Ioctlv", "/dev/sha invalid buffers cmd=%u in=0x%08X/%u ctx=0x%08X/%u hash=0x%08X/%u",
                   command, data.address, data.length, context.address, context.length, digest.address,
                   digest.length);
    return kIosInvalid;
  }
  if (command > 2) {
    LogNandWarning("IOS_Ioctlv", "/dev/sha unsupported cmd=%u", command);
    return kIosInvalid;
  }
  // Start drops whatever an unfinished computation had gathered; data sent with the same request
  // already belongs to the new message.
  if (command == 0) {
    handle.sha.Restart();
    handle.byteCount = 0;
  }
  // An empty input skips the pointer lookup, and the outputs below are still written: command 0
  // without data yields the digest of the empty message.
  if (data.length != 0) {
    handle.sha.Update(Memory::GetPointer(data.address, data.length), data.length);
    handle.byteCount += data.length;
  }
  if (!WriteShaOutputs(handle, context, digest)) return kIosInvalid;
  // The reset waits until the outputs are written, since they are made from this state. A command
  // 1 that follows then begins a fresh message.
  if (command == 2) {
    handle.sha.Restart();
    handle.byteCount = 0;
  }
  return 0;
}

const IosDevice& ShaDevice() {
  static constexpr IosDevice device{.path = "/dev/sha",
                                    .match = IosPathMatch::Exact,
                                    .ownsFd = &Owns,
                                    .open = &Open,
                                    .close = &Close,
                                    .ioctl = &Ioctl,
                                    .ioctlv = &Ioctlv};
  return device;
}
