// Discord IPC frames and JSON bodies, written without whitespace in a fixed member order.
#include "presence/discord_ipc_messages.h"

#include <fmt/format.h>

#include <algorithm>

namespace DiscordPresence {
namespace {
// Turns an Activity into the bytes of a Discord IPC frame and reads back the header and ready
// event of a reply. AppendActivity writes the JSON object, BuildSetActivityBody wraps it in the
// command, and EncodeFrame puts the opcode and length in front. The JSON helpers append to one
// string and share a flag per object that tells whether a comma is due.
void AppendLittleEndian32(std::string& out, uint32_t value) {
  // Lowest byte first: 0x12345678 is appended as 78 56 34 12.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Writes `"key":` with a separating comma when the object already has members.
void AppendKey(std::string& out, bool& first, std::string_view key) {
  if (!first) out += ',';
  first = false;
  AppendJsonString(out, key);
  out += ':';
}

void AppendStringMember(std::string& out, bool& first, std::string_view key, std::string_view value) {
  // An empty value leaves the whole member out, and the comma flag unchanged.
  if (value.empty()) return;
  AppendKey(out, first, key);
  AppendJsonString(out, value);
}

void AppendActivity(std::string& out, const Activity& activity) {
  out += '{';
  bool first = true;
  AppendStringMember(out, first, "details", activity.details);
  AppendStringMember(out, first, "state", activity.state);
  // Tested up front so that no empty assets object is written.
  if (!activity.largeImageKey.empty() || !activity.largeImageText.empty() || !activity.smallImageKey.empty() ||
      !activity.smallImageText.empty()) {
    AppendKey(out, first, "assets");
    out += '{';
    // Each nested object needs its own flag; the outer one is already false here and would put a
    // comma right after the brace.
    bool firstAsset = true;
    AppendStringMember(out, firstAsset, "large_image", activity.largeImageKey);
    AppendStringMember(out, firstAsset, "large_text", activity.largeImageText);
    AppendStringMember(out, firstAsset, "small_image", activity.smallImageKey);
    AppendStringMember(out, firstAsset, "small_text", activity.smallImageText);
    out += '}';
  }
  if (activity.startTime > 0 || activity.endTime > 0) {
    AppendKey(out, first, "timestamps");
    out += '{';
    bool firstTime = true;
    if (activity.startTime > 0) {
      AppendKey(out, firstTime, "start");
      out += fmt::format("{}", activity.startTime);
    }
    if (activity.endTime > 0) {
      AppendKey(out, firstTime, "end");
      out += fmt::format("{}", activity.endTime);
    }
    out += '}';
  }
  // Both numbers are needed: 2 of 4 gives "party":{"size":[2,4]}, while 2 of 0 gives no party at
  // all.
  if (activity.partySize != 0 && activity.partyMax != 0) {
    AppendKey(out, first, "party");
    out += fmt::format("{{\"size\":[{},{}]}}", activity.partySize, activity.partyMax);
  }
  // Written unconditionally, so an Activity with nothing set becomes {"instance":false}.
  AppendKey(out, first, "instance");
  out += "false";
  out += '}';
}
}  // namespace

bool IsValidApplicationId(std::string_view applicationId) {
  // BuildHandshakeBody inserts the id without escaping, so admitting anything but digits here
  // could break its JSON.
  return !applicationId.empty() && applicationId.size() <= 32 &&
         std::all_of(applicationId.begin(), applicationId.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u00{:02x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string BuildHandshakeBody(std::string_view applicationId) {
  return fmt::format("{{\"v\":1,\"client_id\":\"{}\"}}", applicationId);
}

std::string BuildSetActivityBody(const Activity& activity, uint32_t processId) {
  std::string out = fmt::format("{{\"cmd\":\"SET_ACTIVITY\",\"nonce\":\"lanternfall\",\"args\":{{\"pid\":{},\"activity\":",
                                processId);
  AppendActivity(out, activity);
  // Appended as plain text, not through fmt, so these are two real braces: they close args and the
  // outer object.
  out += "}}";
  return out;
}

std::string EncodeFrame(uint32_t opcode, std::string_view body) {
  std::string frame;
  frame.reserve(kFrameHeaderBytes + body.size());
  AppendLittleEndian32(frame, opcode);
  // The length counts the body alone: a 5-byte body makes a 13-byte frame with 5 in this field.
  AppendLittleEndian32(frame, static_cast<uint32_t>(body.size()));
  frame += body;
  return frame;
}

FrameHeader DecodeFrameHeader(const uint8_t (&header)[kFrameHeaderBytes]) {
  const auto word = [&header](int at) {
    // Each byte is widened before shifting, as a promoted int could overflow at 24 bits. Bytes 2a
    // 00 00 00 give 42.
    return static_cast<uint32_t>(header[at]) | (static_cast<uint32_t>(header[at + 1]) << 8) |
           (static_cast<uint32_t>(header[at + 2]) << 16) | (static_cast<uint32_t>(header[at + 3]) << 24);
  };
  return FrameHeader{word(0), word(4)};
}

bool IsReadyEvent(std::string_view body) { return body.find("\"evt\":\"READY\"") != std::string_view::npos; }
}  // namespace DiscordPresence
