// "/dev/net/ssl": the guest's TLS sessions on top of its ip/top sockets. Every command answers IOS 0 and puts
// its own result in the word of the first input vector.
#pragma once

#include <cstdint>
#include <span>

#include "hle/ios/io_vector.h"

namespace NetworkHle {
int32_t HandleSslIoctlv(uint32_t command, std::span<const RuntimeHle::IoVector> in,
                        std::span<const RuntimeHle::IoVector> out);
}  // namespace NetworkHle
