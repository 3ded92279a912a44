// The host's name resolver (getaddrinfo), keeping only IPv4 answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
// Passed to the resolver as given; family 2 is IPv4.
struct ResolverHints {
  int32_t flags = 0;
  int32_t family = 2;
  int32_t socketType = 0;
  int32_t protocol = 0;
};

struct ResolvedIpv4 {
  int32_t flags = 0;
  int32_t socketType = 0;
  int32_t protocol = 0;
  uint32_t ipv4 = 0;  // host byte order
  // The socket address after its family field: port and address in network order, then 8 zero bytes.
  std::array<uint8_t, 14> socketAddressData{};
};

// error: the resolver's code (0 on success); entries: how many answers it gave of any family.
struct Resolution {
  int error = 0;
  size_t entries = 0;
  std::vector<ResolvedIpv4> ipv4;
};

// An empty node or service is not passed. At most keepAtMost IPv4 answers are kept, in resolver order.
Resolution ResolveHost(const std::string& node, const std::string& service, const ResolverHints& hints,
                       size_t keepAtMost);
// Whether the text is a dotted IPv4 address.
bool IsDottedIpv4(const std::string& text);
}  // namespace platform
