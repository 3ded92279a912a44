// The frame-capture request from the environment.
#include "startup/frame_capture_request.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hle/gx/display_copy_capture.h"

std::optional<FrameCaptureRequest> ParseFrameCaptureRequest(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  const size_t colon = text.find(':');
  const std::string_view number = text.substr(0, colon);
  FrameCaptureRequest request;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), request.frame);
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (colon != std::string_view::npos) {
    request.path = std::string(text.substr(colon + 1));
    if (request.path.empty()) return std::nullopt;
  }
  return request;
}

void RequestConfiguredFrameCapture() {
  const char* value = std::getenv("BRACKENHOLD_FRAME_CAPTURE");
  if (value == nullptr) return;
  const std::optional<FrameCaptureRequest> request = ParseFrameCaptureRequest(value);
  if (!request) {
    std::fprintf(stderr, "[runtime] BRACKENHOLD_FRAME_CAPTURE=\"%s\" ignored: expected <frame>[:<path>]\n", value);
    return;
  }
  GxBridge::RequestCaptureAtDisplayCopy(request->frame, request->path);
}
