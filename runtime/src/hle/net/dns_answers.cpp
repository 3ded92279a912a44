// The guest layouts of resolved look-ups, big-endian.
#include "hle/net/dns_answers.h"

#include <algorithm>

#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace NetworkHle {
namespace {
// Lays out a finished look-up in guest memory, with every pointer a guest address inside the same
// output area. WriteDnsAnswer checks that the area is mapped, then chooses the layout by the kind
// of look-up; the two structured answers start from a zeroed area. The returned number is the
// request's result, and its meaning depends on the kind.
constexpr int32_t kBadOutput = -28;
constexpr uint32_t kHostNameOffset = 16;
// With the terminator the longest name fills bytes 16 to 255.
constexpr uint32_t kHostNameLimit = 239;
constexpr uint32_t kHostAddressesOffset = 272;
constexpr uint32_t kHostPointersOffset = 832;
// 71 pointers and the closing null take 72 words, from 832 up to 1120.
constexpr size_t kHostAddressLimit = 71;
constexpr uint32_t kEntryBytes = 32;
constexpr uint32_t kEntryTableBytes = 1120;
constexpr uint32_t kSlotBytes = 28;
constexpr uint32_t kSocketAddressBytes = 16;
constexpr uint32_t kIpv4Family = 2;

void Clear(uint32_t at, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Memory::Write8(at + i, 0);
}

int32_t WriteHostEnt(const DeferredDnsCompletion& c) {
  const auto n = static_cast<uint32_t>(std::min(c.addresses.size(), kHostAddressLimit));
  const uint32_t pointers = c.output + kHostPointersOffset;
  Memory::Write32(c.output, c.output + kHostNameOffset);
  // The alias list is empty: it points at the null that ends the address list. With two addresses
  // that null lies at 832 + 8 = 840.
  Memory::Write32(c.output + 4, pointers + 4 * n);
  Memory::Write16(c.output + 8, kIpv4Family);
  Memory::Write16(c.output + 10, 4);
  Memory::Write32(c.output + 12, pointers);
  const uint32_t nameLength = std::min<uint32_t>(static_cast<uint32_t>(c.node.size()), kHostNameLimit);
  for (uint32_t i = 0; i < nameLength; ++i) Memory::Write8(c.output + kHostNameOffset + i, c.node[i]);
  Memory::Write8(c.output + kHostNameOffset + nameLength, 0);
  for (uint32_t k = 0; k < n; ++k) {
    Memory::Write32(c.output + kHostAddressesOffset + 4 * k, c.addresses[k].ipv4);
    Memory::Write32(pointers + 4 * k, c.output + kHostAddressesOffset + 4 * k);
  }
  Memory::Write32(pointers + 4 * n, 0);
  return 0;
}

int32_t WriteAddrInfo(const DeferredDnsCompletion& c) {
  // The caller has cleared the area, so the guest finds only zeros here. One answer needs at least
  // 1120 + 28 = 1148 bytes.
  if (c.addresses.empty() || c.outputLength < kEntryTableBytes + kSlotBytes) return 0;
  const uint32_t tableEnd = std::min(kEntryTableBytes, c.outputLength);
  uint32_t n = 0;
  // An answer counts only if both its entry and its slot fit. An area of 1200 bytes holds two, as
  // 1120 + 56 = 1176 fits and 1204 does not; the table itself ends at 35 entries.
  while (n < c.addresses.size() && kEntryBytes * (n + 1) <= tableEnd &&
         uint64_t{kEntryTableBytes} + uint64_t{kSlotBytes} * (n + 1) <= c.outputLength) {
    ++n;
  }
  for (uint32_t k = 0; k < n; ++k) {
    const platform::ResolvedIpv4& address = c.addresses[k];
    const uint32_t entry = c.output + kEntryBytes * k;
    const uint32_t slot = c.output + kEntryTableBytes + kSlotBytes * k;
    Memory::Write32(entry, static_cast<uint32_t>(address.flags));
    Memory::Write32(entry + 4, kIpv4Family);
    Memory::Write32(entry + 8, static_cast<uint32_t>(address.socketType));
    Memory::Write32(entry + 12, static_cast<uint32_t>(address.protocol));
    Memory::Write32(entry + 16, kSocketAddressBytes);
    Memory::Write32(entry + 20, 0);
    Memory::Write32(entry + 24, slot);
    // Entries are chained by guest address, and the last one written ends the chain with 0.
    Memory::Write32(entry + 28, k + 1 < n ? entry + kEntryBytes : 0);
    // The socket address starts with a length byte and a family byte, so its data begins at offset
    // 2.
    Memory::Write8(slot, kSocketAddressBytes);
    Memory::Write8(slot + 1, kIpv4Family);
    for (uint32_t i = 0; i < address.socketAddressData.size(); ++i) {
      Memory::Write8(slot + 2 + i, address.socketAddressData[i]);
    }
  }
  return 0;
}
}  // namespace

int32_t WriteDnsAnswer(const DeferredDnsCompletion& completion) {
  if (completion.output == 0 || completion.outputLength == 0 ||
      !Memory::Contains(completion.output, completion.outputLength)) {
    return kBadOutput;
  }
  switch (completion.kind) {
    case DeferredDnsKind::InetAton:
      // inet_aton reports failure as 0 and leaves the output as it was.
      if (completion.addresses.empty()) return 0;
      Memory::Write32(completion.output, completion.addresses.front().ipv4);
      return 1;
    case DeferredDnsKind::GetHostByName:
      Clear(completion.output, completion.outputLength);
      return WriteHostEnt(completion);
    case DeferredDnsKind::GetAddrInfo:
      Clear(completion.output, completion.outputLength);
      return WriteAddrInfo(completion);
  }
  return kBadOutput;
}
}  // namespace NetworkHle
