// The host resolver on getaddrinfo.
#include "platform/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace platform {
// Turns a node and service name into a list of IPv4 results through getaddrinfo. An empty name is
// passed as null, which getaddrinfo reads as "not given". Entries are copied out of the library's
// list before it is freed, and the caller's limit caps the copies, not the count of entries.
Resolution ResolveHost(const std::string& node, const std::string& service, const ResolverHints& hints,
                       size_t keepAtMost) {
  addrinfo request{};
  request.ai_flags = hints.flags;
  request.ai_family = hints.family;
  request.ai_socktype = hints.socketType;
  request.ai_protocol = hints.protocol;
  addrinfo* raw = nullptr;
  Resolution resolution;
  resolution.error = getaddrinfo(node.empty() ? nullptr : node.c_str(), service.empty() ? nullptr : service.c_str(),
                                 &request, &raw);
  // Built before the error check so that both returns free the list; on failure raw is normally
  // still null and the deleter is skipped.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> answer(raw, &freeaddrinfo);
  if (resolution.error != 0) return resolution;
  for (const addrinfo* entry = raw; entry != nullptr; entry = entry->ai_next) {
    // Counted before the filter, so IPv6 entries and those beyond keepAtMost are included.
    ++resolution.entries;
    if (entry->ai_addr == nullptr || entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in) ||
        resolution.ipv4.size() >= keepAtMost) {
      continue;
    }
    sockaddr_in address{};
    std::memcpy(&address, entry->ai_addr, sizeof address);
    ResolvedIpv4 kept{entry->ai_flags, entry->ai_socktype, entry->ai_protocol, ntohl(address.sin_addr.s_addr), {}};
    std::memcpy(kept.socketAddressData.data(), &address.sin_port, 2);
    std::memcpy(kept.socketAddressData.data() + 2, &address.sin_addr, 4);
    resolution.ipv4.push_back(kept);
  }
  return resolution;
}

bool IsDottedIpv4(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}
}  // namespace platform
