// The frame captures asked for in the environment:
// BRACKENHOLD_FRAME_CAPTURE=<n>[:<path>]: the frame that the game's n-th display copy ends is written as a BMP
// ("frame_capture.bmp" in the working folder without a path), so a scene can be compared with a reference image.
// BRACKENHOLD_PRESENT_CAPTURE=<first>[-<last>][:<folder>]: every image presented for the frames that display copies
// first to last end (with the overlay, each in-between image of frame interpolation too) is written as
// "present_<copy>_<index>.bmp", index 0 first on screen, into the folder (the working folder without one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FrameCaptureRequest {
  uint32_t frame = 0;  // the display copy
  std::string path;  // empty: the renderer's default name
};

struct PresentCaptureRequest {
  uint32_t firstCopy = 0;
  uint32_t lastCopy = 0;  // inclusive, not below firstCopy
  std::string folder;  // empty: the working folder
};

// The request a value of the variable asks for; nothing for a value that is not "<frame>[:<path>]".
std::optional<FrameCaptureRequest> ParseFrameCaptureRequest(const char* value);
// Nothing for a value that is not "<first>[-<last>][:<folder>]" with first <= last.
std::optional<PresentCaptureRequest> ParsePresentCaptureRequest(const char* value);
// Passes the variables' requests to the renderer; a malformed value is reported and ignored.
void RequestConfiguredFrameCapture();
