// Frame captures keyed to the game's display copies: the frame that the n-th display copy ends is captured,
// whatever the renderer's own frame count is by then.
#pragma once

#include <cstdint>
#include <string>

namespace GxBridge {
// The present source as a BMP. Replaces any earlier request; an empty path is the renderer's default name.
void RequestCaptureAtDisplayCopy(uint32_t displayCopy, std::string path);
// Every presented image of the frames that copies first to last end, as "<folder>/present_<copy>_<index>.bmp"
// (the working folder when empty). Replaces any earlier request.
void RequestPresentCapture(uint32_t firstCopy, uint32_t lastCopy, std::string folder);
// The frame boundary, after counting a display copy: asks the renderer for the frame being ended.
void CaptureIfRequested(uint32_t displayCopies);
}  // namespace GxBridge
