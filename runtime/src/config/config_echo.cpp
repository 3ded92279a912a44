// Shown configuration text, cut and escaped.
#include "config/config_echo.h"

#include <fmt/format.h>

namespace RuntimeConfigFile {
namespace {
// The length of the well-formed UTF-8 sequence at the start of text that is not a C1 control; 0 for none.
size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  const auto second = static_cast<unsigned char>(text[1]);
  if (lead == 0xC2 && second < 0xA0) return 0;                           // U+0080..U+009F
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90)) return 0;  // overlong
  if ((lead == 0xED && second >= 0xA0) || (lead == 0xF4 && second >= 0x90)) return 0;  // surrogate, too large
  return length;
}

// The shown form of the piece at the start of text, and how many bytes of text it stands for.
std::pair<std::string, size_t> ShownPiece(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) return {std::string(1, text[0]), 1};
  if (const size_t length = Utf8SequenceLength(text)) return {std::string(text.substr(0, length)), length};
  return {fmt::format("\\x{:02x}", byte), 1};
}

std::string ShownLine(std::string_view line) {
  std::string shown;
  while (!line.empty()) {
    auto [piece, consumed] = ShownPiece(line);
    if (shown.size() + piece.size() > kEchoLineBytes) return shown + "...";
    shown += piece;
    line.remove_prefix(consumed);
  }
  return shown;
}
}  // namespace

std::string EchoableText(std::string_view text) {
  std::string shown;
  for (size_t lineCount = 0;; ++lineCount) {
    if (lineCount == kEchoLines) return text.empty() ? shown : shown + "...";
    const size_t end = text.find('\n');
    shown += ShownLine(text.substr(0, end));
    if (end == std::string_view::npos) return shown;
    shown += '\n';
    text.remove_prefix(end + 1);
  }
}
}  // namespace RuntimeConfigFile
