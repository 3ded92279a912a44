// BRACKENHOLD_FRAME_CAPTURE=<n>[:<path>]: the frame that the game's n-th display copy ends is written as a BMP
// ("frame_capture.bmp" in the working folder without a path), so a scene can be compared with a reference image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FrameCaptureRequest {
  uint32_t frame = 0;  // the display copy
  std::string path;  // empty: the renderer's default name
};

// The request a value of the variable asks for; nothing for a value that is not "<frame>[:<path>]".
std::optional<FrameCaptureRequest> ParseFrameCaptureRequest(const char* value);
// Passes the variable's request to the renderer; a malformed value is reported and ignored.
void RequestConfiguredFrameCapture();
