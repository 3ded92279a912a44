// net: a line through a loopback echo server over "/dev/net/ip/top", when the NAND names the server's port.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
constexpr uint32_t kStrings = 0x80562000;  // path and report texts, 0x40 apart
constexpr uint32_t kRequest = 0x80562200;  // scalar request words
constexpr uint32_t kVectors = 0x80562300;  // ioctlv vector table
constexpr uint32_t kBuffer = 0x80562400;   // the line sent, then the line received
constexpr uint32_t kName = 0x80562700;     // the host name looked up
constexpr uint32_t kHostEnt = 0x80562800;  // its 1120-byte answer
constexpr char kPortFile[] = "/shared2/demo/echo_port.bin";
constexpr char kIpTop[] = "/dev/net/ip/top";
constexpr char kLine[] = "hello over loopback\n";
constexpr uint32_t kLineBytes = sizeof kLine - 1;
constexpr uint32_t kConnectTries = 100000;
}  // namespace

// Demo_LoopbackEcho: reads the echo port from the NAND (no file: nothing to do), looks up "localhost", connects a
// stream socket to its first address at that port, sends a line and reads it back; r3 = one bit per failed
// step, 0 when all passed.
void func_80007C00(CpuContext* ctx) {
  StoreText(kStrings, kPortFile);
  const uint32_t file = IosOpen(ctx, kStrings, 1, 0x80007C08);
  if (static_cast<int32_t>(file) < 0) {
    ctx->r[3] = 0;
    return;
  }
  IosRead(ctx, file, kRequest, 4, 0x80007C10);
  const uint32_t port = PpcLoad<uint16_t>(kRequest);
  IosClose(ctx, file, 0x80007C18);
  uint32_t failed = 0;
  StoreText(kStrings, kIpTop);
  const uint32_t top = IosOpen(ctx, kStrings, 0, 0x80007C20);
  failed |= FailBit(static_cast<int32_t>(top) >= 2000, 0);
  // SO_SOCKET(AF_INET, SOCK_STREAM, 0)
  PpcStoreDirect<uint32_t>(kRequest, 2);
  PpcStoreDirect<uint32_t>(kRequest + 4, 1);
  PpcStoreDirect<uint32_t>(kRequest + 8, 0);
  const uint32_t socket = IosIoctl(ctx, top, 15, kRequest, 12, 0, 0, 0x80007C28);
  failed |= FailBit(static_cast<int32_t>(socket) >= 0, 1);
  // SO_GETHOSTBYNAME("localhost"): the first address of the answer's address list.
  StoreText(kName, "localhost");
  const bool resolved = IosIoctl(ctx, top, 17, kName, 10, kHostEnt, 1120, 0x80007C24) == 0;
  failed |= FailBit(resolved, 7);
  const uint32_t address = resolved ? PpcLoad<uint32_t>(PpcLoad<uint32_t>(PpcLoad<uint32_t>(kHostEnt + 12))) : 0;
  StoreText(kStrings + 0x40, "Demo: localhost is %08x\n");
  OsReport(ctx, kStrings + 0x40, address, 0, 0x80007C2C);
  // SO_CONNECT until it reports connected (0, or -30 already connected).
  PpcStoreDirect<uint32_t>(kRequest, socket);
  PpcStoreDirect<uint32_t>(kRequest + 8, 0x08020000 | port);
  PpcStoreDirect<uint32_t>(kRequest + 12, address);
  int32_t connected = -26;
  for (uint32_t i = 0; i < kConnectTries && (connected == -26 || connected == -7); ++i) {
    connected = static_cast<int32_t>(IosIoctl(ctx, top, 4, kRequest, 16, 0, 0, 0x80007C30));
  }
  failed |= FailBit(connected == 0 || connected == -30, 2);
  // SO_SENDTO without a destination: in[0] the line, in[1] {socket, flags, no destination}.
  StoreText(kBuffer, kLine);
  for (uint32_t i = 0; i < 20; i += 4) PpcStoreDirect<uint32_t>(kRequest + 0x20 + i, 0);
  PpcStoreDirect<uint32_t>(kRequest + 0x20, socket);
  StoreVector(kVectors, 0, kBuffer, kLineBytes);
  StoreVector(kVectors, 1, kRequest + 0x20, 20);
  failed |= FailBit(IosIoctlv(ctx, top, 13, 2, 0, kVectors, 0x80007C38) == kLineBytes, 3);
  // SO_RECVFROM {socket, flags 0} into the second half of the buffer, until the whole line is back.
  uint32_t received = 0;
  for (uint32_t i = 0; i < 5 && received < kLineBytes; ++i) {
    PpcStoreDirect<uint32_t>(kRequest + 0x40, socket);
    PpcStoreDirect<uint32_t>(kRequest + 0x44, 0);
    StoreVector(kVectors, 0, kRequest + 0x40, 8);
    StoreVector(kVectors, 1, kBuffer + 0x80 + received, 0x80 - received);
    const int32_t got = static_cast<int32_t>(IosIoctlv(ctx, top, 12, 1, 1, kVectors, 0x80007C40));
    if (got > 0) received += static_cast<uint32_t>(got);
  }
  failed |= FailBit(received == kLineBytes, 4);
  for (uint32_t i = 0; i < kLineBytes; ++i) {
    failed |= FailBit(PpcLoad<uint8_t>(kBuffer + 0x80 + i) == PpcLoad<uint8_t>(kBuffer + i), 5);
  }
  StoreText(kStrings + 0x40, "Demo: loopback echo returned %d bytes\n");
  OsReport(ctx, kStrings + 0x40, received, 0, 0x80007C48);
  // SO_CLOSE, then the device.
  PpcStoreDirect<uint32_t>(kRequest, socket);
  failed |= FailBit(IosIoctl(ctx, top, 3, kRequest, 4, 0, 0, 0x80007C50) == 0, 6);
  IosClose(ctx, top, 0x80007C58);
  ctx->r[3] = failed;
}
