// A frame capture keyed to the game's display copies: the frame that the n-th display copy ends is written as a
// BMP, whatever the renderer's own frame count is by then.
#pragma once

#include <cstdint>
#include <string>

namespace GxBridge {
// Replaces any earlier request; an empty path is the renderer's default name.
void RequestCaptureAtDisplayCopy(uint32_t displayCopy, std::string path);
// The frame boundary, after counting a display copy: asks the renderer for the frame being ended.
void CaptureIfRequested(uint32_t displayCopies);
}  // namespace GxBridge
