// The frame-capture requests from the environment.
#include "startup/frame_capture_request.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hle/gx/display_copy_capture.h"

namespace {
// A display-copy number of decimal digits only.
std::optional<uint32_t> ParseCopyNumber(std::string_view text) {
  uint32_t number = 0;
  // from_chars accepts no sign or leading space for an unsigned number, and reports one beyond
  // uint32_t as an error, so 4294967296 is refused instead of wrapping.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end check refuses trailing text: for "12a" the scan stops at the a, one character short.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// "<head>[:<tail>]": the text after the first colon, which must not be empty when the colon is there.
struct HeadAndTail {
  std::string_view head;
  std::string tail;
};
std::optional<HeadAndTail> SplitAtFirstColon(std::string_view text) {
  const size_t colon = text.find(':');
  // Without a colon, substr(0, npos) makes the whole text the head. The head still points into the
  // caller's text and must not outlive it, while the tail is a copy.
  HeadAndTail parts{text.substr(0, colon), {}};
  if (colon != std::string_view::npos) {
    // Later colons stay in the tail, so "5:C:/x.bmp" splits into "5" and "C:/x.bmp".
    parts.tail = std::string(text.substr(colon + 1));
    if (parts.tail.empty()) return std::nullopt;
  }
  return parts;
}
}  // namespace

std::optional<FrameCaptureRequest> ParseFrameCaptureRequest(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::optional<HeadAndTail> parts = SplitAtFirstColon(value);
  if (!parts) return std::nullopt;
  const std::optional<uint32_t> frame = ParseCopyNumber(parts->head);
  if (!frame) return std::nullopt;
  return FrameCaptureRequest{*frame, parts->tail};
}

std::optional<PresentCaptureRequest> ParsePresentCaptureRequest(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::optional<HeadAndTail> parts = SplitAtFirstColon(value);
  if (!parts) return std::nullopt;
  // The dash is sought in the head alone, so a folder such as "out-1" cannot be taken for a range.
  const size_t dash = parts->head.find('-');
  const std::optional<uint32_t> first = ParseCopyNumber(parts->head.substr(0, dash));
  // A lone "120" becomes the range 120 to 120; "120-" leaves an empty text after the dash, which
  // ParseCopyNumber refuses.
  const std::optional<uint32_t> last =
      dash == std::string_view::npos ? first : ParseCopyNumber(parts->head.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return PresentCaptureRequest{*first, *last, parts->tail};
}

void RequestConfiguredFrameCapture() {
  // The two variables are handled independently, so a malformed one does not stop the other. Only
  // an unset variable is passed over without a message; one set to an empty text is reported.
  if (const char* value = std::getenv("BRACKENHOLD_FRAME_CAPTURE"); value != nullptr) {
    const std::optional<FrameCaptureRequest> request = ParseFrameCaptureRequest(value);
    if (request) {
      GxBridge::RequestCaptureAtDisplayCopy(request->frame, request->path);
    } else {
      std::fprintf(stderr, "[runtime] BRACKENHOLD_FRAME_CAPTURE=\"%s\" ignored: expected <frame>[:<path>]\n", value);
    }
  }
  if (const char* value = std::getenv("BRACKENHOLD_PRESENT_CAPTURE"); value != nullptr) {
    const std::optional<PresentCaptureRequest> request = ParsePresentCaptureRequest(value);
    if (request) {
      GxBridge::RequestPresentCapture(request->firstCopy, request->lastCopy, request->folder);
    } else {
      std::fprintf(stderr,
                   "[runtime] BRACKENHOLD_PRESENT_CAPTURE=\"%s\" ignored: expected <first>[-<last>][:<folder>]\n",
                   value);
    }
  }
}
