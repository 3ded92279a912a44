// The display copies at which requested frame captures are taken.
#include "hle/gx/display_copy_capture.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "tessera/frame/common.h"
#include "tessera/frame/present.h"

namespace GxBridge {
namespace {
struct CaptureRequest {
  uint32_t displayCopy;
  std::string path;
};

struct PresentCaptureRange {
  uint32_t firstCopy;
  uint32_t lastCopy;
  std::string folder;
};

std::optional<CaptureRequest>& PendingCapture() {
  static std::optional<CaptureRequest> request;
  return request;
}

std::optional<PresentCaptureRange>& PendingPresentCapture() {
  static std::optional<PresentCaptureRange> range;
  return range;
}

// Sealing reports the frame one past the one being recorded.
uint32_t FrameBeingEnded() { return tessera::gfx::current_frame() + 1; }
}  // namespace

void RequestCaptureAtDisplayCopy(uint32_t displayCopy, std::string path) {
  PendingCapture() = CaptureRequest{displayCopy, std::move(path)};
}

void RequestPresentCapture(uint32_t firstCopy, uint32_t lastCopy, std::string folder) {
  PendingPresentCapture() = PresentCaptureRange{firstCopy, lastCopy, std::move(folder)};
}

void CaptureIfRequested(uint32_t displayCopies) {
  std::optional<CaptureRequest>& request = PendingCapture();
  if (request && request->displayCopy == displayCopies) {
    tessera_request_frame_capture(FrameBeingEnded(), request->path.empty() ? nullptr : request->path.c_str());
    request.reset();
  }
  std::optional<PresentCaptureRange>& range = PendingPresentCapture();
  if (range && range->firstCopy <= displayCopies && displayCopies <= range->lastCopy) {
    const std::filesystem::path stem = std::filesystem::path(range->folder) / ("present_" + std::to_string(displayCopies));
    tessera_request_present_capture(FrameBeingEnded(), stem.c_str());
    if (displayCopies == range->lastCopy) range.reset();
  }
}
}  // namespace GxBridge
