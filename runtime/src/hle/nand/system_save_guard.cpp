// The guard on reads of the system save.
#include "hle/nand/system_save_guard.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "config/config_paths.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_result_codes.h"
#include "hle/nand/nand_shadow.h"

namespace RuntimeNandSave {
namespace fs = std::filesystem;

FileState InspectFile(const fs::path& path) {
  std::error_code error;
  // The link itself is examined first, so a dangling link counts as present and ends as
  // Uninspectable below, not as Missing.
  const fs::file_status own = fs::symlink_status(path, error);
  // An absent file may also be reported through the error code, so that one error is let through
  // to the existence test.
  if (error && error != std::errc::no_such_file_or_directory) return FileState::Uninspectable;
  if (!fs::exists(own)) return FileState::Missing;
  const fs::file_status followed = fs::status(path, error);
  if (error || !fs::is_regular_file(followed)) return FileState::Uninspectable;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileState::Uninspectable;
  std::array<char, 4096> chunk;
  while (true) {
    in.read(chunk.data(), chunk.size());
    // The bytes are examined before the stream state, because a short last read sets the end and
    // fail flags yet still delivers data. A file of 5000 bytes gives 4096, then 904 with the end
    // reached; an empty file gives 0 and is Blank.
    const auto got = in.gcount();
    if (std::any_of(chunk.begin(), chunk.begin() + got, [](char c) { return c != 0; })) return FileState::HasData;
    if (in.eof()) return FileState::Blank;
    // A read that failed before the end proves nothing about the rest, so the file must not pass
    // for blank.
    if (!in) return FileState::Uninspectable;
  }
}

ReadVerdict CheckRead(const fs::path& path, int32_t mode) {
  // Other modes go on without any look at the disk.
  if (mode != 1) return ReadVerdict::Proceed;
  const std::string name = path.filename().string();
  // The shadow can also be opened by its own name; it is then judged by its own content alone.
  if (name != "qzsav.dat" && name != "qzsav.dat" + std::string(kNandSafeTempSuffix)) return ReadVerdict::Proceed;
  ReadVerdict verdict = ReadVerdict::Proceed;
  switch (InspectFile(path)) {
    case FileState::HasData:
      return ReadVerdict::Proceed;
    case FileState::Uninspectable:
      return ReadVerdict::Uninspectable;
    case FileState::Blank:
      verdict = ReadVerdict::TreatAsMissing;
      break;
    // A missing save keeps Proceed, so the open itself reports the absence, unless the shadow
    // check below objects.
    case FileState::Missing:
      break;
  }
  // Only a blank or missing save gets here. Data in the shadow may then be the last copy, so it
  // overrides both outcomes.
  if (name == "qzsav.dat") {
    switch (InspectFile(SafeTempPathFor(path))) {
      case FileState::HasData:
        return ReadVerdict::ShadowHoldsData;
      case FileState::Uninspectable:
        return ReadVerdict::Uninspectable;
      // A missing or blank shadow holds nothing to lose, so the verdict on the save stands.
      default:
        break;
    }
  }
  return verdict;
}
}  // namespace RuntimeNandSave

std::optional<int32_t> NandCheckSystemSaveRead(const char* tag, const std::filesystem::path& path, int32_t mode,
                                               bool iosCodes) {
  using RuntimeNandSave::ReadVerdict;
  // The same verdict maps to either of two code sets, depending on which interface the guest
  // called through.
  const NandRoadCodes& codes = RoadCodes(iosCodes);
  const std::string text = HostPathText(path);
  switch (RuntimeNandSave::CheckRead(path, mode)) {
    case ReadVerdict::Proceed:
      return std::nullopt;
    case ReadVerdict::TreatAsMissing:
      LogNandWarning(tag, "treating empty or zero-filled system save '%s' as missing", text.c_str());
      return codes.notFound;
    case ReadVerdict::Uninspectable:
      LogNandError(tag, "could not inspect system save '%s' or its write shadow; leaving data untouched", text.c_str());
      return codes.hostFailure;
    case ReadVerdict::ShadowHoldsData:
      LogNandError(tag,
                   "system save '%s' is missing or blank but its .nandsafe.tmp contains data; back up both files "
                   "before attempting recovery",
                   text.c_str());
      return codes.hostFailure;
  }
  return std::nullopt;
}
