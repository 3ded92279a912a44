// "/dev/sha": one SHA-1 computation per open descriptor, numbered in the hashing family's range from 65537 up,
// fed and read through ioctlv.
#pragma once

#include <cryptopp/sha.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "hle/ios/io_vector.h"
#include "hle/nand/ios_descriptor_ranges.h"

struct IosDevice;

struct ShaHandle {
  CryptoPP::SHA1 sha;
  uint64_t byteCount = 0;
};

// The open hashing contexts. The mutex guards inserts and erases; lookups run on the guest thread.
struct ShaHandleTable {
  std::mutex mutex;
  std::map<int32_t, ShaHandle> handles;
  IosDescriptorCounter numbers{kShaDescriptors};

  // A new context's descriptor; -114 once every hashing number of the run is used (printed once).
  int32_t Open();
  bool Close(int32_t fd);
  ShaHandle* Find(int32_t fd);
};

ShaHandleTable& ShaHandles();
const IosDevice& ShaDevice();

// The 28-byte context picture: SHA-1's initial chaining words, then the bit count, high word first.
void ShaContextPicture(uint64_t byteCount, uint8_t out[28]);
// Writes the digest of everything fed so far and the context picture; false when the digest is unusable.
bool WriteShaOutputs(ShaHandle& handle, const RuntimeHle::IoVector& context, const RuntimeHle::IoVector& digest);
// Commands 0 (start), 1 (continue), 2 (finish) on one context.
int32_t HandleShaIoctlv(ShaHandle& handle, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors);
