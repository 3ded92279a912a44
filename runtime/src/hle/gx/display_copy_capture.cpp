// The display copy at which a requested frame capture is taken.
#include "hle/gx/display_copy_capture.h"

#include <optional>
#include <utility>

#include "tessera/common.h"
#include "tessera/present.h"

namespace GxBridge {
namespace {
struct CaptureRequest {
  uint32_t displayCopy;
  std::string path;
};

std::optional<CaptureRequest>& PendingCapture() {
  static std::optional<CaptureRequest> request;
  return request;
}
}  // namespace

void RequestCaptureAtDisplayCopy(uint32_t displayCopy, std::string path) {
  PendingCapture() = CaptureRequest{displayCopy, std::move(path)};
}

void CaptureIfRequested(uint32_t displayCopies) {
  std::optional<CaptureRequest>& request = PendingCapture();
  if (!request || request->displayCopy != displayCopies) return;
  // Sealing reports the frame one past the one being recorded.
  tessera_request_frame_capture(tessera::gfx::current_frame() + 1,
                                request->path.empty() ? nullptr : request->path.c_str());
  request.reset();
}
}  // namespace GxBridge
