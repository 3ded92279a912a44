// ios: the file-system device (folder, file, attributes, listing), a NAND file through IOS, the hashing device on
// "abc" and the ES device's id, certificate and signature.
#include "cpu/direct_calls.h"
#include "cpu/translated_code.h"
#include "functions/functions.h"

namespace {
constexpr uint32_t kStrings = 0x80560000;   // path texts, 0x40 apart
constexpr uint32_t kRecord = 0x80560200;    // 128-byte ISFS request record
constexpr uint32_t kVectors = 0x80560300;   // ioctlv vector table
constexpr uint32_t kBuffer = 0x80560400;    // 0x400 bytes of request data and answers
constexpr char kFsDevice[] = "/dev/fs";
constexpr char kShaDevice[] = "/dev/sha";
constexpr char kEsDevice[] = "/dev/es";
constexpr char kFolder[] = "/tmp/demo";
constexpr char kFile[] = "/tmp/demo/ios.bin";

void StoreText(uint32_t guestAddr, const char* text) {
  uint32_t i = 0;
  for (; text[i] != '\0'; ++i) PpcStoreDirect<uint8_t>(guestAddr + i, static_cast<uint8_t>(text[i]));
  PpcStoreDirect<uint8_t>(guestAddr + i, 0);
}

void StoreVector(uint32_t index, uint32_t address, uint32_t length) {
  PpcStoreDirect<uint32_t>(kVectors + 8 * index, address);
  PpcStoreDirect<uint32_t>(kVectors + 8 * index + 4, length);
}

// bl IOS_Open with r3 = path, r4 = mode; r3 = the descriptor.
uint32_t Open(CpuContext* ctx, uint32_t path, uint32_t mode, uint32_t returnAddr) {
  ctx->r[3] = path;
  ctx->r[4] = mode;
  ctx->lr = returnAddr;
  InvokeDirectCpu<0x8003B1F0>(ctx);
  return ctx->r[3];
}

// bl IOS::Ioctl with r3..r8.
uint32_t Ioctl(CpuContext* ctx, uint32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
               uint32_t outLength, uint32_t returnAddr) {
  ctx->r[3] = fd;
  ctx->r[4] = command;
  ctx->r[5] = in;
  ctx->r[6] = inLength;
  ctx->r[7] = out;
  ctx->r[8] = outLength;
  ctx->lr = returnAddr;
  InvokeDirectCpu<0x8003BBC0>(ctx);
  return ctx->r[3];
}

// bl IOS_Ioctlv with r3..r7 over the vector table.
uint32_t Ioctlv(CpuContext* ctx, uint32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t returnAddr) {
  ctx->r[3] = fd;
  ctx->r[4] = command;
  ctx->r[5] = numIn;
  ctx->r[6] = numOut;
  ctx->r[7] = kVectors;
  ctx->lr = returnAddr;
  InvokeDirectCpu<0x8003BF20>(ctx);
  return ctx->r[3];
}

// bl IOS::Read / IOS::Write / IOS::Seek / IOS::Close with r3..r5.
uint32_t FileCall(CpuContext* ctx, uint32_t r3, uint32_t r4, uint32_t r5, uint32_t target, uint32_t returnAddr) {
  ctx->r[3] = r3;
  ctx->r[4] = r4;
  ctx->r[5] = r5;
  ctx->lr = returnAddr;
  switch (target) {
    case 0x8003B590: InvokeDirectCpu<0x8003B590>(ctx); break;
    case 0x8003B7A0: InvokeDirectCpu<0x8003B7A0>(ctx); break;
    case 0x8003B990: InvokeDirectCpu<0x8003B990>(ctx); break;
    default: InvokeDirectCpu<0x8003B3E0>(ctx); break;
  }
  return ctx->r[3];
}

uint32_t FailBit(bool ok, uint32_t bit) { return ok ? 0 : (1u << bit); }
}  // namespace

// Demo_IosFileSystem: makes /tmp/demo, (re)creates ios.bin in it, checks its attributes and the folder listing,
// writes "wii!" through an IOS descriptor and reads it back; r3 = one bit per failed step, 0 when all passed.
void func_80007100(CpuContext* ctx) {
  uint32_t failed = 0;
  StoreText(kStrings, kFsDevice);
  const uint32_t fs = Open(ctx, kStrings, 0, 0x80007108);
  failed |= FailBit(fs == 1, 0);
  // ISFS_CreateDir: the 76-byte record with the path at +6.
  for (uint32_t i = 0; i < 128; i += 4) PpcStoreDirect<uint32_t>(kRecord + i, 0);
  StoreText(kRecord + 6, kFolder);
  failed |= FailBit(Ioctl(ctx, fs, 3, kRecord, 76, 0, 0, 0x80007118) == 0, 1);
  // ISFS_Delete of a file left by an earlier run, then ISFS_CreateFile.
  StoreText(kStrings + 0x40, kFile);
  Ioctl(ctx, fs, 7, kStrings + 0x40, 64, 0, 0, 0x80007120);
  StoreText(kRecord + 6, kFile);
  failed |= FailBit(Ioctl(ctx, fs, 9, kRecord, 76, 0, 0, 0x80007128) == 0, 2);
  // ISFS_GetAttr: byte 72 of the answer is 1 for a file.
  failed |= FailBit(Ioctl(ctx, fs, 6, kStrings + 0x40, 64, kBuffer, 76, 0x80007130) == 0, 3);
  failed |= FailBit(PpcLoad<uint8_t>(kBuffer + 72) == 1, 4);
  // ISFS_ReadDir (count only): one entry.
  StoreText(kStrings + 0x80, kFolder);
  StoreVector(0, kStrings + 0x80, 64);
  StoreVector(1, kBuffer, 4);
  failed |= FailBit(Ioctlv(ctx, fs, 4, 1, 1, 0x80007138) == 0, 5);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer) == 1, 6);
  // The file through IOS: open read-write, write, seek back, read, close.
  const uint32_t fd = Open(ctx, kStrings + 0x40, 3, 0x80007140);
  failed |= FailBit(static_cast<int32_t>(fd) >= 100, 7);
  PpcStoreDirect<uint32_t>(kBuffer + 0x10, 0x77696921);  // "wii!"
  failed |= FailBit(FileCall(ctx, fd, kBuffer + 0x10, 4, 0x8003B7A0, 0x80007148) == 4, 8);
  failed |= FailBit(FileCall(ctx, fd, 0, 0, 0x8003B990, 0x80007150) == 0, 9);
  failed |= FailBit(FileCall(ctx, fd, kBuffer + 0x20, 4, 0x8003B590, 0x80007158) == 4, 10);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x20) == 0x77696921, 11);
  failed |= FailBit(FileCall(ctx, fd, 0, 0, 0x8003B3E0, 0x80007160) == 0, 12);
  ctx->r[3] = failed;
}

// Demo_IosDevices: SHA-1 of "abc" through /dev/sha, then the ES device id, certificate and a signature of "abc";
// r3 = one bit per failed step, 0 when all passed.
void func_80007180(CpuContext* ctx) {
  uint32_t failed = 0;
  StoreText(kStrings, kShaDevice);
  const uint32_t sha = Open(ctx, kStrings, 0, 0x80007188);
  StoreText(kBuffer, "abc");
  StoreVector(0, kBuffer, 3);
  StoreVector(1, kBuffer + 0x40, 28);
  StoreVector(2, kBuffer + 0x80, 20);
  failed |= FailBit(Ioctlv(ctx, sha, 2, 1, 2, 0x80007190) == 0, 0);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x80) == 0xA9993E36, 1);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x40 + 24) == 24, 2);
  FileCall(ctx, sha, 0, 0, 0x8003B3E0, 0x80007198);

  StoreText(kStrings, kEsDevice);
  const uint32_t es = Open(ctx, kStrings, 0, 0x800071A0);
  StoreVector(0, kBuffer + 0x40, 4);
  failed |= FailBit(Ioctlv(ctx, es, 7, 0, 1, 0x800071A8) == 0, 3);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x40) != 0, 4);
  StoreVector(0, kBuffer + 0x100, 384);
  failed |= FailBit(Ioctlv(ctx, es, 30, 0, 1, 0x800071B0) == 0, 5);
  failed |= FailBit(PpcLoad<uint32_t>(kBuffer + 0x100) == 0x00010002, 6);
  StoreVector(0, kBuffer, 3);
  StoreVector(1, kBuffer + 0x40, 60);
  StoreVector(2, kBuffer + 0x100, 384);
  failed |= FailBit(Ioctlv(ctx, es, 48, 1, 2, 0x800071B8) == 0, 7);
  failed |= FailBit(PpcLoad<uint16_t>(kBuffer + 0x100 + 0xC4) == 0x4150, 8);  // "AP"
  ctx->r[3] = failed;
}
