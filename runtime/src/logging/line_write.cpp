// WriteWholeLines.
#include "logging/line_write.h"

// Cuts the text after each newline and flushes once at the end, so empty text only flushes.
void WriteWholeLines(std::FILE* stream, std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    std::fwrite(text.data(), 1, length, stream);
    text.remove_prefix(length);
  }
  std::fflush(stream);
}
