// Guest memory, loopback peers allowed, an empty socket table with no last error, and calls of the ip/top commands.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/runtime_config_file.h"
#include "hle/ios/io_vector.h"
#include "hle/net/ip_top_ioctl.h"
#include "hle/net/socket_table.h"
#include "memory/guest_buffer.h"
#include "memory/memory.h"
#include "support/guest_memory_fixture.h"

namespace net_test {
// Gives socket tests an empty socket table and helpers that lay out a request in guest memory and
// pass it to the ip/top handlers. Each helper rewrites its request block on every call, and
// received data stays at kOut until something overwrites it, so a test should read it with Text
// before the next receive. The five addresses lie 4096 bytes apart, and longer data at one runs
// into the next.
inline constexpr uint32_t kIn = 0x80110000;
inline constexpr uint32_t kOut = 0x80111000;
inline constexpr uint32_t kData = 0x80112000;
inline constexpr uint32_t kParams = 0x80113000;
inline constexpr uint32_t kSender = 0x80114000;

class NetTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The setting is shared by the whole process, so the old value, unset included, is kept for
    // TearDown to put back.
    saved_ = RuntimeConfigFile::Get().network_allow_local_addresses;
    RuntimeConfigFile::Get().network_allow_local_addresses = true;
    NetworkHle::Sockets().DeleteAll();
    NetworkHle::Sockets().lastError = 0;  // another test's last socket result
  }
  void TearDown() override {
    NetworkHle::Sockets().DeleteAll();
    RuntimeConfigFile::Get().network_allow_local_addresses = saved_;
  }

  static void Words(uint32_t at, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) Memory::Write32(at + 4 * static_cast<uint32_t>(i), words[i]);
  }
  // The input length follows from the words, 12 bytes for three. The output length is 0 unless
  // given, though kOut is passed either way.
  static int32_t Ioctl(uint32_t command, const std::vector<uint32_t>& in, uint32_t outLength = 0) {
    Words(kIn, in);
    return NetworkHle::HandleIpTopIoctl(command, kIn, 4 * static_cast<uint32_t>(in.size()), kOut, outLength);
  }
  // A new socket: family 2, the type, protocol 0.
  static int32_t NewSocket(uint32_t type) { return Ioctl(15, {2, type, 0}); }
  // The 16-byte connect and bind request: socket, then the guest address at +8.
  static std::vector<uint32_t> AddressRequest(int32_t socket, uint16_t port, uint32_t address) {
    return {static_cast<uint32_t>(socket), 0, 0x0802'0000u | port, address};
  }
  // The 20 parameter bytes are socket, flags, a word telling whether a destination follows, and
  // the 8-byte address. Without a destination the last three words are 0.
  static int32_t Send(int32_t socket, const std::string& text, std::optional<std::pair<uint16_t, uint32_t>> to = {}) {
    for (size_t i = 0; i < text.size(); ++i) Memory::Write8(kData + static_cast<uint32_t>(i), text[i]);
    Words(kParams, {static_cast<uint32_t>(socket), 0, to ? 1u : 0u, to ? (0x0802'0000u | to->first) : 0,
                    to ? to->second : 0});
    const RuntimeHle::IoVector in[] = {{kData, static_cast<uint32_t>(text.size())}, {kParams, 20}};
    return NetworkHle::HandleIpTopIoctlv(13, in, {});
  }
  // Receives into kOut (up to capacity bytes); the sender into kSender when asked.
  static int32_t Receive(int32_t socket, uint32_t flags, uint32_t capacity, bool sender = false) {
    Words(kParams, {static_cast<uint32_t>(socket), flags});
    const RuntimeHle::IoVector in[] = {{kParams, 8}};
    const RuntimeHle::IoVector out[] = {{kOut, capacity}, {kSender, 8}};
    // Both vectors are prepared, but the span shows the handler the second only when the sender is
    // wanted.
    return NetworkHle::HandleIpTopIoctlv(12, in, std::span(out, sender ? 2 : 1));
  }
  // Takes exactly count bytes and does not stop at a zero byte.
  static std::string Text(uint32_t at, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text.push_back(static_cast<char>(Memory::Read8(at + i)));
    return text;
  }

 private:
  std::optional<bool> saved_;
};

inline constexpr uint32_t kLoopback = 0x7F000001;
}  // namespace net_test
