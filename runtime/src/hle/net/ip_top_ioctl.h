// "/dev/net/ip/top": the scalar commands (socket, bind, connect, options, poll, shutdown, addresses) and the
// vector commands (receive, send, address lookup, start-up, clean-up, interface options). Guest thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "hle/ios/io_vector.h"

namespace NetworkHle {
int32_t HandleIpTopIoctl(uint32_t command, uint32_t in, uint32_t inLength, uint32_t out, uint32_t outLength);
int32_t HandleIpTopIoctlv(uint32_t command, std::span<const RuntimeHle::IoVector> in,
                          std::span<const RuntimeHle::IoVector> out);
// A dotted IPv4 text (four decimal parts 0 to 255, no leading zeros) as a host-order value.
std::optional<uint32_t> ParseDottedIpv4(std::string_view text);
}  // namespace NetworkHle
