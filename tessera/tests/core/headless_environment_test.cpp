// Every test runs headless: no dialogs, and WebGPU pinned to lavapipe when it is installed.
#include <sys/stat.h>

#include <cstdlib>

namespace {
constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.json";

[[maybe_unused]] const bool g_headless = [] {
  setenv("BRACKENHOLD_HEADLESS", "1", 1);
  struct stat info {};
  if (stat(kLavapipeIcd, &info) == 0) setenv("VK_ICD_FILENAMES", kLavapipeIcd, 0);
  return true;
}();
}  // namespace
