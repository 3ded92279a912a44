// net: a line through a loopback echo server over "/dev/net/ip/top", and an answer read over "/dev/net/ssl" from
// a loopback TLS server, each when the NAND names the server's port.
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
constexpr char kSslPortFile[] = "/shared2/demo/ssl_port.bin";
constexpr char kSsl[] = "/dev/net/ssl";
constexpr char kSslRequest[] = "GET / HTTP/1.0\r\n\r\n";
constexpr uint32_t kSslRequestBytes = sizeof kSslRequest - 1;
constexpr uint32_t kSslWords = 0x80562A00;    // result, session and socket words, 0x10 apart
constexpr uint32_t kSslVectors = 0x80562A40;  // ioctlv vector table
constexpr uint32_t kSslAnswer = 0x80562C00;   // the answer read, 0x200 bytes
constexpr uint32_t kSslAnswerBytes = 0x1FF;
}  // namespace

// Demo_LoopbackEcho: reads the echo port from the NAND (no file: nothing to do), looks up "localhost", connects a
// stream socket to its first address at that port, sends a line and reads it back; r3 = one bit per failed
// step, 0 when all passed.
void func_80007C00(CpuContext* ctx) {
  ctx->lr = 0x80007C04;
  func_80007E00(ctx);
  const uint32_t sslFailed = ctx->r[3];
  // bl Demo_ReadOptionalNandFile(portFile, request, 4) ; cmpwi r3,0 ; blt done
  StoreText(kStrings, kPortFile);
  ctx->r[3] = kStrings;
  ctx->r[4] = kRequest;
  ctx->r[5] = 4;
  Call(ctx, 0x80007C08, &func_80007A00);
  if (static_cast<int32_t>(ctx->r[3]) < 0) {
    ctx->r[3] = sslFailed;
    return;
  }
  const uint32_t port = PpcLoad<uint16_t>(kRequest);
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
  ctx->r[3] = failed | sslFailed;
}

// Demo_SslAnswer: reads the TLS server's port from the NAND (no file: nothing to do), looks up "localhost",
// connects a stream socket to it, runs an SSL session for "localhost" on it, sends a request and prints the
// first line of the answer; r3 = 0x80 when a step failed, else 0.
void func_80007E00(CpuContext* ctx) {
  // bl Demo_ReadOptionalNandFile(sslPortFile, words + 0x20, 4) ; cmpwi r3,0 ; blt done
  StoreText(kStrings + 0x80, kSslPortFile);
  ctx->r[3] = kStrings + 0x80;
  ctx->r[4] = kSslWords + 0x20;
  ctx->r[5] = 4;
  Call(ctx, 0x80007E08, &func_80007A00);
  if (static_cast<int32_t>(ctx->r[3]) < 0) {
    ctx->r[3] = 0;
    return;
  }
  const uint32_t port = PpcLoad<uint16_t>(kSslWords + 0x20);
  uint32_t failed = 0;
  StoreText(kStrings + 0x80, kIpTop);
  const uint32_t top = IosOpen(ctx, kStrings + 0x80, 0, 0x80007E20);
  // SO_SOCKET(AF_INET, SOCK_STREAM, 0)
  PpcStoreDirect<uint32_t>(kRequest, 2);
  PpcStoreDirect<uint32_t>(kRequest + 4, 1);
  PpcStoreDirect<uint32_t>(kRequest + 8, 0);
  const uint32_t socket = IosIoctl(ctx, top, 15, kRequest, 12, 0, 0, 0x80007E28);
  // SO_GETHOSTBYNAME("localhost"), then SO_CONNECT to its first address (the call waits for the connection).
  StoreText(kName, "localhost");
  const bool resolved = IosIoctl(ctx, top, 17, kName, 10, kHostEnt, 1120, 0x80007E30) == 0;
  failed |= FailBit(resolved, 7);
  PpcStoreDirect<uint32_t>(kRequest, socket);
  PpcStoreDirect<uint32_t>(kRequest + 8, 0x08020000 | port);
  PpcStoreDirect<uint32_t>(kRequest + 12, resolved ? PpcLoad<uint32_t>(PpcLoad<uint32_t>(PpcLoad<uint32_t>(kHostEnt + 12))) : 0);
  failed |= FailBit(IosIoctl(ctx, top, 4, kRequest, 16, 0, 0, 0x80007E38) == 0, 7);
  StoreText(kStrings + 0x80, kSsl);
  const uint32_t ssl = IosOpen(ctx, kStrings + 0x80, 0, 0x80007E40);
  // SSL_NEW: in[0] the result word; out[0] the root CA word, out[1] the host name.
  StoreText(kName, "localhost");
  StoreVector(kSslVectors, 0, kSslWords, 4);
  StoreVector(kSslVectors, 1, kSslWords + 0x10, 4);
  StoreVector(kSslVectors, 2, kName, 10);
  IosIoctlv(ctx, ssl, 1, 1, 2, kSslVectors, 0x80007E48);
  const uint32_t session = PpcLoad<uint32_t>(kSslWords);
  failed |= FailBit(static_cast<int32_t>(session) > 0, 7);
  // SSL_CONNECT: out[0] the session, out[1] the socket.
  PpcStoreDirect<uint32_t>(kSslWords + 0x10, session);
  PpcStoreDirect<uint32_t>(kSslWords + 0x20, socket);
  StoreVector(kSslVectors, 2, kSslWords + 0x20, 4);
  IosIoctlv(ctx, ssl, 2, 1, 2, kSslVectors, 0x80007E50);
  failed |= FailBit(PpcLoad<uint32_t>(kSslWords) == 0, 7);
  // SSL_WRITE: out[1] the request.
  StoreText(kSslAnswer, kSslRequest);
  StoreVector(kSslVectors, 2, kSslAnswer, kSslRequestBytes);
  IosIoctlv(ctx, ssl, 5, 1, 2, kSslVectors, 0x80007E58);
  failed |= FailBit(PpcLoad<uint32_t>(kSslWords) == kSslRequestBytes, 7);
  // SSL_READ: in[1] the answer buffer; the first line is kept.
  StoreVector(kSslVectors, 0, kSslWords, 4);
  StoreVector(kSslVectors, 1, kSslAnswer, kSslAnswerBytes);
  StoreVector(kSslVectors, 2, kSslWords + 0x10, 4);
  IosIoctlv(ctx, ssl, 4, 2, 1, kSslVectors, 0x80007E60);
  const int32_t got = static_cast<int32_t>(PpcLoad<uint32_t>(kSslWords));
  failed |= FailBit(got > 0, 7);
  uint32_t end = 0;
  while (got > 0 && end < static_cast<uint32_t>(got) && PpcLoad<uint8_t>(kSslAnswer + end) != '\r') ++end;
  PpcStoreDirect<uint8_t>(kSslAnswer + end, 0);
  StoreText(kStrings + 0x80, "Demo: SSL answer: %s\n");
  OsReport(ctx, kStrings + 0x80, kSslAnswer, 0, 0x80007E68);
  // SSL shutdown, SO_CLOSE, then the devices.
  StoreVector(kSslVectors, 1, kSslWords + 0x10, 4);
  IosIoctlv(ctx, ssl, 6, 1, 1, kSslVectors, 0x80007E70);
  IosClose(ctx, ssl, 0x80007E78);
  PpcStoreDirect<uint32_t>(kRequest, socket);
  IosIoctl(ctx, top, 3, kRequest, 4, 0, 0, 0x80007E80);
  IosClose(ctx, top, 0x80007E88);
  ctx->r[3] = failed;
}
