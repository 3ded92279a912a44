// The mod pack's online service hosts, and the holding back of HTTP requests to its authentication endpoint
// until they are complete, so that each goes out in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace NetworkHle {
struct WiiSocket;

// What a write on a connection does with its bytes.
inline constexpr uint8_t kSendAsGiven = 0;
inline constexpr uint8_t kHeldBack = 1;
inline constexpr uint8_t kSendReleased = 2;

// Whether the (case-insensitive) host name begins with one of the authentication-host prefixes.
bool IsNasAuthenticationHost(std::string_view host);
// Whether the host is a service host whose TLS port is carried as plain HTTP, under the given product profile.
bool IsPlaintextSslHost(std::string_view host, uint32_t profileId);
// The same under the build's profile.
bool IsGildercrestPlaintextSslHost(std::string_view host);

// Appends bytes to pending; kSendReleased with all of pending moved to released once the request is complete
// (or cannot be parsed, or grew past 16384 bytes), else kHeldBack.
uint8_t AccumulateNasRequest(std::vector<uint8_t>& pending, std::span<const uint8_t> bytes,
                             std::vector<uint8_t>& released);
// After a released request of which nothing went out: it is held again without the last write's own bytes (the
// end of released), which the game sends again.
void HoldReleasedAgain(std::vector<uint8_t>& pending, std::vector<uint8_t>&& released, size_t ownBytes);
// A write on a connection to the authentication endpoint: a "POST /ac " request, or what follows one that is
// held back, accumulates; anything else is sent as given.
uint8_t PrepareNasRequestWrite(std::vector<uint8_t>& pending, std::span<const uint8_t> bytes,
                               std::vector<uint8_t>& released);
// The same for a send without a destination on a plain socket: only a stream socket connected to port 80
// holds requests back.
uint8_t PreparePlainNasTcpWrite(WiiSocket& slot, std::span<const uint8_t> bytes, std::vector<uint8_t>& released);
}  // namespace NetworkHle
