// ios: the file-system device (folder, file, attributes, listing), a NAND file through IOS, the hashing device on
// "abc" and the ES device's id, certificate and signature; the read of an optional NAND file.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
constexpr uint32_t kStrings = 0x80560000;   // path texts, 0x40 apart
constexpr uint32_t kRecord = 0x80560200;    // 128-byte ISFS request record
constexpr uint32_t kVectors = 0x80560300;   // ioctlv vector table
constexpr uint32_t kBuffer = 0x80560400;    // 0x400 bytes of request data and answers
constexpr uint32_t kLookUp = 0x80560800;    // the device name and the attribute answer of a look-up
constexpr uint32_t kIosNotFound = static_cast<uint32_t>(-106);
constexpr char kFsDevice[] = "/dev/fs";
constexpr char kShaDevice[] = "/dev/sha";
constexpr char kEsDevice[] = "/dev/es";
constexpr char kFolder[] = "/tmp/demo";
constexpr char kFile[] = "/tmp/demo/ios.bin";
}  // namespace

// Demo_IosFileSystem: makes /tmp/demo, (re)creates ios.bin in it, checks its attributes and the folder listing,
// writes "wii!" through an IOS descriptor and reads it back; r3 = one bit per failed step, 0 when all passed.
void func_80007100(CpuContext* ctx) {
  uint32_t failed = 0;
  StoreText(kStrings, kFsDevice);
  const uint32_t fs = IosOpen(ctx, kStrings, 0, 0x80007108);
  failed |= FailBit(fs == 1, 0);
  // ISFS_CreateDir: the 76-byte record with the path at +6.
  for (uint32_t i = 0; i < 128; i += 4) PpcStoreDirect<uint32_t>(kRecord + i, 0);
  StoreText(kRecord + 6, kFolder);
  failed |= FailBit(IosIoctl(ctx, fs, 3, kRecord, 76, 0, 0, 0x80007118) == 0, 1);
  // ISFS_Delete of a file left by an earlier run, then ISFS_CreateFile.
  StoreText(kStrings + 0x40, kFile);
  IosIoctl(ctx, fs, 7, kStrings + 0x40, 64, 0, 0, 0x80007120);
  StoreText(kRecord + 6, kFile);
  failed |= FailBit(IosIoctl(ctx, fs, 9, kRecord, 76, 0, 0, 0x80007128) == 0, 2);
  // ISFS_GetAttr: byte 72 of the answer is 1 for a file.
  failed |= FailBit(IosIoctl(ctx, fs, 6, kStrings + 0x40, 64, kBuffer, 76, 0x80007130) == 0, 3);
  failed |= FailBit(PpcLoad<uint8_t>(kBuffer + 72) == 1, 4);
  // ISFS_ReadDir (count only): one entry.
  StoreText(kStrings + 0x80, kFolder);
  StoreVector(kVectors, 0, kStrings + 0x80, 64);
  StoreVector(kVectors, 1, kBuffer, 4);
  failed |= FailBit(IosIoctlv(ctx, fs, 4, 1, 1, kVectors, 0x80007138) == 0, 5);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer) == 1, 6);
  // The file through IOS: open read-write, write, seek back, read, close.
  const uint32_t fd = IosOpen(ctx, kStrings + 0x40, 3, 0x80007140);
  failed |= FailBit(static_cast<int32_t>(fd) >= 100, 7);
  PpcStoreDirect<uint32_t>(kBuffer + 0x10, 0x77696921);  // "wii!"
  failed |= FailBit(IosWrite(ctx, fd, kBuffer + 0x10, 4, 0x80007148) == 4, 8);
  failed |= FailBit(IosSeek(ctx, fd, 0, 0, 0x80007150) == 0, 9);
  failed |= FailBit(IosRead(ctx, fd, kBuffer + 0x20, 4, 0x80007158) == 4, 10);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x20) == 0x77696921, 11);
  failed |= FailBit(IosClose(ctx, fd, 0x80007160) == 0, 12);
  ctx->r[3] = failed;
}

// Demo_IosDevices: SHA-1 of "abc" through /dev/sha, then the ES device id, certificate and a signature of "abc";
// r3 = one bit per failed step, 0 when all passed.
void func_80007180(CpuContext* ctx) {
  uint32_t failed = 0;
  StoreText(kStrings, kShaDevice);
  const uint32_t sha = IosOpen(ctx, kStrings, 0, 0x80007188);
  StoreText(kBuffer, "abc");
  StoreVector(kVectors, 0, kBuffer, 3);
  StoreVector(kVectors, 1, kBuffer + 0x40, 28);
  StoreVector(kVectors, 2, kBuffer + 0x80, 20);
  failed |= FailBit(IosIoctlv(ctx, sha, 2, 1, 2, kVectors, 0x80007190) == 0, 0);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x80) == 0xA9993E36, 1);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x40 + 24) == 24, 2);
  IosClose(ctx, sha, 0x80007198);

  StoreText(kStrings, kEsDevice);
  const uint32_t es = IosOpen(ctx, kStrings, 0, 0x800071A0);
  StoreVector(kVectors, 0, kBuffer + 0x40, 4);
  failed |= FailBit(IosIoctlv(ctx, es, 7, 0, 1, kVectors, 0x800071A8) == 0, 3);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x40) != 0, 4);
  StoreVector(kVectors, 0, kBuffer + 0x100, 384);
  failed |= FailBit(IosIoctlv(ctx, es, 30, 0, 1, kVectors, 0x800071B0) == 0, 5);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x100) == 0x00010002, 6);
  StoreVector(kVectors, 0, kBuffer, 3);
  StoreVector(kVectors, 1, kBuffer + 0x40, 60);
  StoreVector(kVectors, 2, kBuffer + 0x100, 384);
  failed |= FailBit(IosIoctlv(ctx, es, 48, 1, 2, kVectors, 0x800071B8) == 0, 7);
  failed |= FailBit(PpcLoad<uint16_t>(kBuffer + 0x100 + 0xC4) == 0x4150, 8);  // "AP"
  ctx->r[3] = failed;
}

// Demo_ReadOptionalNandFile(path, buffer, length): zeroes the buffer; when ISFS_GetAttr through /dev/fs finds a
// file at the path (so that a missing one is never opened), reads up to length bytes of it into the buffer. r3 =
// the IOS_Open result, or -106 (not found) when there is no such file.
void func_80007A00(CpuContext* ctx) {
  const uint32_t path = ctx->r[3];
  const uint32_t buffer = ctx->r[4];
  const uint32_t length = ctx->r[5];
  for (uint32_t i = 0; i < length; ++i) PpcStoreDirect<uint8_t>(buffer + i, 0);
  StoreText(kLookUp, kFsDevice);
  const uint32_t fs = IosOpen(ctx, kLookUp, 0, 0x80007A0C);
  const bool found = IosIoctl(ctx, fs, 6, path, 64, kLookUp + 0x40, 76, 0x80007A1C) == 0 &&
                     PpcLoad<uint8_t>(kLookUp + 0x40 + 72) == 1;
  if (!found) {
    ctx->r[3] = kIosNotFound;
    return;
  }
  const uint32_t file = IosOpen(ctx, path, 1, 0x80007A24);
  if (static_cast<int32_t>(file) >= 0) {
    IosRead(ctx, file, buffer, length, 0x80007A2C);
    IosClose(ctx, file, 0x80007A34);
  }
  ctx->r[3] = file;
}
