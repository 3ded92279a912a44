// Locating and reading "dsp_coef.bin".
#include "hle/audio/dsp_coefficients.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "config/config_paths.h"

namespace AxDspHle {
namespace {
// Finds the coefficient file and turns its big-endian bytes into a table of host-order values.
// LoadBundledCoefficients supplies the two search folders, LocateCoefficientFile picks the first
// that holds a regular file, and ReadCoefficientFile checks the size before decoding. Failures
// surface as exceptions, so a returned table is completely filled.
constexpr const char* kFileName = "dsp_coef.bin";

bool IsRegularFile(const std::filesystem::path& path) {
  // The error_code overload makes a path that cannot be queried count as absent instead of
  // throwing, so the search can go on.
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}
}  // namespace

std::filesystem::path LocateCoefficientFile(const std::optional<std::filesystem::path>& executableDirectory,
                                            const std::filesystem::path& workingDirectory) {
  if (executableDirectory && IsRegularFile(*executableDirectory / kFileName)) return *executableDirectory / kFileName;
  if (!workingDirectory.empty()) {
    const std::filesystem::path nested = workingDirectory / "runtime" / "assets" / "dsp" / kFileName;
    if (IsRegularFile(nested)) return nested;
  }
  throw std::runtime_error("Missing bundled Wii DSP coefficient ROM (dsp_coef.bin)");
}

CoefficientTable ReadCoefficientFile(const std::filesystem::path& file) {
  // Opening at the end makes tellg return the file size; the seek to 0 below is then needed before
  // reading.
  std::ifstream input(file, std::ios::binary | std::ios::ate);
  if (!input || input.tellg() != static_cast<std::streamoff>(kCoefficientFileBytes)) {
    throw std::runtime_error("Bundled Wii DSP coefficient ROM has an invalid size: " +
                             RuntimeConfigFile::PathToUtf8(file));
  }
  std::array<unsigned char, kCoefficientFileBytes> bytes{};
  input.seekg(0);
  if (!input.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    throw std::runtime_error("Failed to read bundled Wii DSP coefficient ROM: " + RuntimeConfigFile::PathToUtf8(file));
  }
  CoefficientTable table{};
  for (uint32_t i = 0; i < kCoefficientCount; ++i) {
    // High byte first: bytes 0x12, 0x34 give 0x1234.
    table[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  }
  return table;
}

CoefficientTable LoadBundledCoefficients() {
  std::error_code error;
  std::filesystem::path workingDirectory = std::filesystem::current_path(error);
  // An empty path makes LocateCoefficientFile skip the working-directory candidate.
  if (error) workingDirectory.clear();
  return ReadCoefficientFile(LocateCoefficientFile(RuntimeConfigFile::ExecutableDirectory(), workingDirectory));
}
}  // namespace AxDspHle
