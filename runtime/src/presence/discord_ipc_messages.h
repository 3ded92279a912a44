// The Discord IPC wire format: frames, the handshake and SET_ACTIVITY bodies, the ready reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "presence/discord_activity.h"

namespace DiscordPresence {
inline constexpr uint32_t kOpHandshake = 0;
inline constexpr uint32_t kOpFrame = 1;
inline constexpr uint32_t kFrameHeaderBytes = 8;
inline constexpr uint32_t kMaxReplyBytes = 0x100000;

// 1 to 32 characters, all decimal digits.
bool IsValidApplicationId(std::string_view applicationId);

// Appends `text` as a JSON string, quotes included; bytes from 0x80 up pass unchanged.
void AppendJsonString(std::string& out, std::string_view text);

std::string BuildHandshakeBody(std::string_view applicationId);
std::string BuildSetActivityBody(const Activity& activity, uint32_t processId);

// Opcode and body length, both little-endian, then the body.
std::string EncodeFrame(uint32_t opcode, std::string_view body);

struct FrameHeader {
  uint32_t opcode;
  uint32_t length;
};
FrameHeader DecodeFrameHeader(const uint8_t (&header)[kFrameHeaderBytes]);

// The body holds "evt":"READY" exactly so, without blanks.
bool IsReadyEvent(std::string_view body);
}  // namespace DiscordPresence
