// Service hosts and authentication-request buffering.
#include "hle/net/nas_requests.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>

#include "config/runtime_product.h"
#include "hle/net/socket_table.h"

namespace NetworkHle {
namespace {
// The mod pack's online service: its authentication hosts, and fragments naming its other hosts.
constexpr std::array<std::string_view, 2> kAuthenticationPrefixes = {"nas.gildercrest.", "naswii.gildercrest."};
constexpr std::array<std::string_view, 4> kServiceFragments = {"gildercrest.", "gcstats.", "gcdls.", "gcconn."};

// Bounds what a connection can pile up while its request is incomplete; beyond it the bytes are
// released as they are.
constexpr size_t kMostHeldBytes = 16384;
constexpr uint16_t kHttpPort = 80;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kAuthenticationRequest = "POST /ac ";

std::string Lower(std::string_view text) {
  std::string lower(text);
  // Taken as unsigned char because std::tolower is undefined for negative values other than EOF,
  // which bytes above 127 can be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool BeginsWithAny(std::string_view text, std::span<const std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) { return text.starts_with(prefix); });
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The Content-Length of the header: nothing when there is none, false in `valid` when one is malformed or two
// disagree.
std::optional<uint64_t> ContentLength(std::string_view header, bool& valid) {
  std::optional<uint64_t> length;
  valid = true;
  while (!header.empty()) {
    const size_t end = header.find("\r\n");
    const std::string_view line = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 2);
    const size_t colon = line.find(':');
    // Lines without a colon, such as a plain request line, are passed over; the name is compared
    // in lower case.
    if (colon == std::string_view::npos || Lower(line.substr(0, colon)) != "content-length") continue;
    std::string_view value = Trimmed(line.substr(colon + 1));
    uint64_t parsed = 0;
    const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The number must fill the whole trimmed value and fit 64 bits, so "12 3" and an empty value
    // are malformed. A repeated header is accepted when both numbers agree: 10 and 10 pass, 10 and
    // 20 do not.
    if (value.empty() || value.front() == '+' || value.front() == '-' || error != std::errc{} ||
        rest != value.data() + value.size() || (length && *length != parsed)) {
      valid = false;
      return std::nullopt;
    }
    length = parsed;
  }
  return length;
}

uint8_t Release(std::vector<uint8_t>& pending, std::vector<uint8_t>& released) {
  released = std::move(pending);
  // A moved-from vector has no guaranteed content, and PrepareNasRequestWrite takes an empty
  // pending to mean that no request is being held.
  pending.clear();
  return kSendReleased;
}
}  // namespace

bool IsNasAuthenticationHost(std::string_view host) { return BeginsWithAny(Lower(host), kAuthenticationPrefixes); }

bool IsPlaintextSslHost(std::string_view host, uint32_t profileId) {
  if (profileId != RuntimeProduct::kModPackProfile) return false;
  const std::string lower = Lower(host);
  if (BeginsWithAny(lower, kAuthenticationPrefixes)) return true;
  return std::any_of(kServiceFragments.begin(), kServiceFragments.end(), [&](std::string_view fragment) {
    return lower.starts_with(fragment) || lower.find("." + std::string(fragment)) != std::string::npos;
  });
}

bool IsGildercrestPlaintextSslHost(std::string_view host) {
  return IsPlaintextSslHost(host, RuntimeProduct::Active().profileId);
}

// Adds the new bytes first and then judges everything gathered so far, so a header or body split
// over several writes is still recognised. Whatever cannot be measured, through a missing or
// malformed length or too many bytes, is released rather than held.
uint8_t AccumulateNasRequest(std::vector<uint8_t>& pending, std::span<const uint8_t> bytes,
                             std::vector<uint8_t>& released) {
  pending.insert(pending.end(), bytes.begin(), bytes.end());
  if (pending.size() > kMostHeldBytes) return Release(pending, released);
  const std::string_view text(reinterpret_cast<const char*>(pending.data()), pending.size());
  const size_t headerEnd = text.find(kHeaderEnd);
  if (headerEnd == std::string_view::npos) return kHeldBack;
  bool valid = false;
  const std::optional<uint64_t> length = ContentLength(text.substr(0, headerEnd), valid);
  if (!valid || !length) return Release(pending, released);
  const uint64_t headerBytes = headerEnd + kHeaderEnd.size();
  // Subtracting cannot wrap, as the header is part of pending, whereas adding a huge declared
  // length to headerBytes could. With 200 header bytes and a length of 50, 230 bytes are held and
  // 250 released.
  if (pending.size() - headerBytes < *length) return kHeldBack;
  return Release(pending, released);
}

void HoldReleasedAgain(std::vector<uint8_t>& pending, std::vector<uint8_t>&& released, size_t ownBytes) {
  // The failed write's own bytes are at the end, so shortening the buffer leaves just the ones
  // held before it.
  released.resize(released.size() - std::min(ownBytes, released.size()));
  pending = std::move(released);
}

uint8_t PrepareNasRequestWrite(std::vector<uint8_t>& pending, std::span<const uint8_t> bytes,
                               std::vector<uint8_t>& released) {
  if (bytes.empty()) return kSendAsGiven;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Only the first write is tested for the request's opening, and it must contain all of it. Once
  // something is pending, each later non-empty write joins it whatever it starts with.
  if (pending.empty() && !text.starts_with(kAuthenticationRequest)) return kSendAsGiven;
  return AccumulateNasRequest(pending, bytes, released);
}

uint8_t PreparePlainNasTcpWrite(WiiSocket& slot, std::span<const uint8_t> bytes, std::vector<uint8_t>& released) {
  // Other sockets are passed through before their bytes are looked at, so only streams to port 80
  // can gather a pending request by this route.
  if (slot.kind != platform::SocketKind::Stream || slot.remotePort != kHttpPort) return kSendAsGiven;
  return PrepareNasRequestWrite(slot.pendingRequest, bytes, released);
}
}  // namespace NetworkHle
