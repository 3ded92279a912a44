// "dsp_coef.bin", the polyphase resampler's coefficient table installed with the program: where it is looked
// for and how it is read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "hle/audio/ax_state.h"

namespace AxDspHle {
using CoefficientTable = std::array<uint16_t, kCoefficientCount>;

inline constexpr uint32_t kCoefficientFileBytes = kCoefficientCount * 2;

// Beside the executable first, else "runtime/assets/dsp" under the working directory (never its parents).
// Throws std::runtime_error "Missing bundled Wii DSP coefficient ROM (dsp_coef.bin)" when neither exists.
std::filesystem::path LocateCoefficientFile(const std::optional<std::filesystem::path>& executableDirectory,
                                            const std::filesystem::path& workingDirectory);
// The file's 2048 big-endian values in host order; throws std::runtime_error for a file that cannot be
// opened, is not exactly 4096 bytes, or cannot be read.
CoefficientTable ReadCoefficientFile(const std::filesystem::path& file);
// Both, from the running executable's folder and the current working directory.
CoefficientTable LoadBundledCoefficients();
}  // namespace AxDspHle
