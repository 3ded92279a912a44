// BRACKENHOLD_FRAME_CAPTURE values: a frame number, optionally a path after the first colon; BRACKENHOLD_PRESENT_CAPTURE
// values: a display copy or a range of them, optionally a folder after the first colon.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "startup/frame_capture_request.h"

namespace {
// Runs the two capture request parsers over tables of setting texts. Each row holds the text,
// whether it must parse, and the numbers and path or folder expected from it. An empty path or
// folder means the text named none. The expected values of a refused row are placeholders, because
// both loops move on before comparing them.
struct CaptureCase {
  const char* value;
  bool accepted;
  uint32_t frame;
  const char* path;
};

// The frame must fit 32 bits: 4294967295 is accepted, and 4294967296 is refused instead of
// wrapping to 0. A colon with nothing after it is refused too.
TEST(FrameCaptureRequest, FrameAndOptionalPath) {
  const CaptureCase cases[] = {
      {"20", true, 20, ""},
      {"0:/tmp/a.bmp", true, 0, "/tmp/a.bmp"},
      {"7:C:/x.bmp", true, 7, "C:/x.bmp"},  // only the first colon separates
      {"4294967295", true, 4294967295u, ""},
      {"4294967296", false, 0, ""},
      {"", false, 0, ""},
      {"20:", false, 0, ""},
      {"-1", false, 0, ""},
      {"x20", false, 0, ""},
      {"20x:/a", false, 0, ""},
  };
  for (const CaptureCase& c : cases) {
    const std::optional<FrameCaptureRequest> request = ParseFrameCaptureRequest(c.value);
    // A mismatch ends the test at this row, with the text in the failure output.
    ASSERT_EQ(request.has_value(), c.accepted) << c.value;
    if (!request) continue;
    EXPECT_EQ(request->frame, c.frame) << c.value;
    EXPECT_EQ(request->path, std::string(c.path)) << c.value;
  }
  EXPECT_FALSE(ParseFrameCaptureRequest(nullptr).has_value());
}
// A single number stands for a range of one copy, so "27" expects 27 as both first and last.
struct PresentCase {
  const char* value;
  bool accepted;
  uint32_t first;
  uint32_t last;
  const char* folder;
};

TEST(FrameCaptureRequest, PresentCaptureTakesACopyOrARangeAndAnOptionalFolder) {
  const PresentCase cases[] = {
      {"27", true, 27, 27, ""},
      {"27-28", true, 27, 28, ""},
      {"5-5:/tmp/shots", true, 5, 5, "/tmp/shots"},
      {"0-4294967295:C:/a", true, 0, 4294967295u, "C:/a"},  // only the first colon separates
      {"28-27", false, 0, 0, ""},  // a range runs upward
      {"27-", false, 0, 0, ""},
      {"-28", false, 0, 0, ""},
      {"1-2-3", false, 0, 0, ""},
      {"27:", false, 0, 0, ""},
      {"", false, 0, 0, ""},
      {"27 -28", false, 0, 0, ""},
      {"0-4294967296", false, 0, 0, ""},
  };
  for (const PresentCase& c : cases) {
    const std::optional<PresentCaptureRequest> request = ParsePresentCaptureRequest(c.value);
    ASSERT_EQ(request.has_value(), c.accepted) << c.value;
    if (!request) continue;
    EXPECT_EQ(request->firstCopy, c.first) << c.value;
    EXPECT_EQ(request->lastCopy, c.last) << c.value;
    EXPECT_EQ(request->folder, std::string(c.folder)) << c.value;
  }
  // Null is what std::getenv returns for an unset variable; it gives no request, like an empty
  // text.
  EXPECT_FALSE(ParsePresentCaptureRequest(nullptr).has_value());
}
}  // namespace
