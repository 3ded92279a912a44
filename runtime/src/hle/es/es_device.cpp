// The ES device over WiiEsCrypto.
#include "hle/es/es_device.h"

#include <exception>

#include "hle/es/wii_es_crypto.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
constexpr uint32_t kGetDeviceId = 7;
constexpr uint32_t kGetDeviceCertificate = 30;
constexpr uint32_t kGetTitleId = 32;
constexpr uint32_t kSign = 48;

bool Shape(uint32_t numIn, uint32_t numOut, uint32_t wantIn, uint32_t wantOut) {
  return numIn == wantIn && numOut == wantOut;
}

int32_t Sign(uint32_t vectors) {
  const RuntimeHle::IoVector data = ReadIosVector(vectors, 0);
  const RuntimeHle::IoVector signatureOut = ReadIosVector(vectors, 1);
  const RuntimeHle::IoVector certificateOut = ReadIosVector(vectors, 2);
  if (data.address == 0 || (data.length != 0 && !Memory::Contains(data.address, data.length))) return kIosInvalid;
  WiiEsCrypto::SignatureBytes signature;
  WiiEsCrypto::Certificate certificate;
  try {
    const uint8_t* bytes = data.length == 0 ? nullptr : Memory::GetPointer(data.address, data.length);
    WiiEsCrypto::Sign(CurrentQzrTitleId(), bytes, data.length, signature, certificate);
  } catch (const std::exception&) {
    LogNandError("IOS_Ioctlv", "/dev/es signing failed");
    return kIosInvalid;
  }
  if (!WriteGuestBytes(signatureOut.address, signatureOut.length, signature.data(), signature.size())) {
    return kIosInvalid;
  }
  if (!WriteGuestBytes(certificateOut.address, certificateOut.length, certificate.data(), certificate.size())) {
    return kIosInvalid;
  }
  return 0;
}

int32_t DeviceCertificate(const RuntimeHle::IoVector& out) {
  if (!OutputFits(out, sizeof(WiiEsCrypto::Certificate))) return kIosInvalid;
  try {
    const WiiEsCrypto::Certificate certificate = WiiEsCrypto::GetDeviceCertificate(WiiEsCrypto::CurrentIdentity());
    return WriteGuestBytes(out.address, out.length, certificate.data(), certificate.size()) ? 0 : kIosInvalid;
  } catch (const std::exception&) {
    LogNandError("IOS_Ioctlv", "/dev/es device certificate failed");
    return kIosInvalid;
  }
}
}  // namespace

uint64_t CurrentQzrTitleId() { return uint64_t{kQzrTitleIdHigh} << 32 | CurrentQzrTitleIdLo(); }

int32_t HandleEsIoctlv(uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  if (!IosVectorTableMapped(vectors, numIn, numOut)) return kIosInvalid;
  switch (command) {
    case kGetDeviceId:
      if (!Shape(numIn, numOut, 0, 1)) return kIosInvalid;
      return WriteGuestWord(ReadIosVector(vectors, 0).address, ReadIosVector(vectors, 0).length,
                            WiiEsCrypto::CurrentIdentity().deviceId)
                 ? 0
                 : kIosInvalid;
    case kGetDeviceCertificate:
      if (!Shape(numIn, numOut, 0, 1)) return kIosInvalid;
      return DeviceCertificate(ReadIosVector(vectors, 0));
    case kGetTitleId: {
      if (!Shape(numIn, numOut, 0, 1)) return kIosInvalid;
      const RuntimeHle::IoVector out = ReadIosVector(vectors, 0);
      if (!OutputFits(out, 8)) return kIosInvalid;
      WriteGuestWord(out.address, out.length, kQzrTitleIdHigh);
      WriteGuestWord(out.address + 4, out.length - 4, CurrentQzrTitleIdLo());
      return 0;
    }
    case kSign:
      if (!Shape(numIn, numOut, 1, 2)) return kIosInvalid;
      return Sign(vectors);
    default:
      LogNandWarning("IOS_Ioctlv", "unsupported /dev/es cmd=%u", command);
      return kIosInvalid;
  }
}

namespace {
int32_t Ioctlv(int32_t, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  return HandleEsIoctlv(command, numIn, numOut, vectors);
}
}  // namespace

std::span<const IosDevice> EsIosDevices() {
  static constexpr IosDevice rows[] = {FixedIosDevice<kIosEsFd>("/dev/es", nullptr, &Ioctlv)};
  return rows;
}
