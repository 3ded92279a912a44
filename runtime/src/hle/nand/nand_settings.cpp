// The console settings file "setting.txt" in the NAND root.
#include "hle/nand/nand_settings.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/durable_file.h"
#include "platform/process_info.h"

namespace RuntimeNandSettings {
namespace fs = std::filesystem;

namespace {
// Reads the settings file and creates it on the first run. Ensure clears leftover scratch
// directories, then accepts or refuses an existing file, and only when there is none encodes a new
// one with a serial made from the given time. The new file is written in a scratch directory
// beside the target, flushed to storage and moved into place without replacing anything. The final
// answer comes from reading the target back, so it does not matter which process put it there.
constexpr const char* kPersistFailed = "Cannot persist NAND setting.txt: ";

bool ReadsValid(const fs::path& nandRoot) {
  const std::optional<SettingsMap> settings = Read(nandRoot);
  return settings.has_value() && HasIdentity(*settings);
}

// The process id comes first because IsOfARunningProcess reads it back. The counter separates two
// calls that see the same tick: process 4120 at tick 987 gives "4120-987-0" on its first call.
std::string ScratchBaseName() {
  static std::atomic<uint32_t> sequence{0};
  const int64_t ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::to_string(platform::CurrentProcessId()) + "-" + std::to_string(ticks) + "-" +
         std::to_string(sequence.fetch_add(1));
}

// Whether a scratch directory's name begins with the id of a running process: another copy of the program that
// is creating the file now, whose directory is no leftover.
bool IsOfARunningProcess(std::string_view name) {
  // The caller must have checked the prefix; removing more characters than the name has is
  // undefined.
  name.remove_prefix(kScratchPrefix.size());
  uint32_t processId = 0;
  // Parsing stops at the first character that is no digit, so ".setting-init-4120-987-0-0" gives
  // 4120. A name without digits or without the dash after them counts as a leftover. The test
  // against the end must come before *end is read.
  const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), processId);
  return failure == std::errc() && end != name.data() + name.size() && *end == '-' &&
         platform::ProcessIsRunning(processId);
}

// False with the OS error code.
bool WriteDurably(const fs::path& file, const FileBytes& bytes, int* error) {
  // The deleter closes the stream on the early returns.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "wb"), &std::fclose);
  *error = errno;
  if (!stream) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) != bytes.size()) {
    *error = errno;
    return false;
  }
  if (!platform::FlushFileToStorage(stream.get(), error)) return false;
  // Released first, so that the result of fclose can be checked and the deleter does not close the
  // stream a second time.
  if (std::fclose(stream.release()) == 0) return true;
  *error = errno;
  return false;
}
}  // namespace

fs::path FilePath(const fs::path& nandRoot) { return nandRoot / "title" / "00000001" / "00000002" / "data" / "setting.txt"; }

std::optional<SettingsMap> Read(const fs::path& nandRoot) {
  std::ifstream in(FilePath(nandRoot), std::ios::binary);
  if (!in) return std::nullopt;
  FileBytes stored{};
  in.read(reinterpret_cast<char*>(stored.data()), stored.size());
  // A shorter file is refused; bytes beyond the buffer are ignored.
  if (in.gcount() != static_cast<std::streamsize>(stored.size())) return std::nullopt;
  return ParseEntries(DecodeText(stored));
}

void RemoveScratchLeftovers(const fs::path& directory) {
  std::error_code error;
  // A directory that does not exist sets the error at once, and the loop ends without a pass.
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    const std::string name = entry->path().filename().string();
    if (name.starts_with(kScratchPrefix) && !IsOfARunningProcess(name) && entry->is_directory(ignored)) {
      fs::remove_all(entry->path(), ignored);
    }
  }
}

std::optional<fs::path> CreateScratchDirectory(const fs::path& directory, const std::string& baseName,
                                               std::error_code& error) {
  for (int attempt = 0; attempt < 128; ++attempt) {
    const fs::path candidate = directory / (std::string(kScratchPrefix) + baseName + "-" + std::to_string(attempt));
    error.clear();
    if (fs::create_directory(candidate, error)) return candidate;
    // create_directory returns false without an error when the directory is already there, so both
    // cases move on to the next number.
    if (!error || error == std::errc::file_exists) continue;  // the name is taken
    return std::nullopt;
  }
  error = std::make_error_code(std::errc::file_exists);
  return std::nullopt;
}

bool Ensure(const fs::path& nandRoot, std::string& message, int64_t nowSeconds) {
  const fs::path file = FilePath(nandRoot);
  RemoveScratchLeftovers(file.parent_path());
  std::error_code error;
  const fs::file_status status = fs::symlink_status(file, error);
  // A missing file may be reported as an error too, and that is the normal first run.
  if (error && error != std::errc::no_such_file_or_directory) {
    message = "Cannot inspect NAND setting.txt: " + error.message();
    return false;
  }
  // A link that leads nowhere also counts as existing, so it ends in the refusal below and no new
  // file is made.
  if (fs::exists(status)) {
    if (ReadsValid(nandRoot)) return true;
    message = "Existing NAND setting.txt is unreadable or invalid; restore it from this console's backup";
    return false;
  }

  const std::optional<FileBytes> bytes = EncodeNew(GenerateSerial(nowSeconds));
  if (!bytes) {
    message = "Cannot initialize NAND settings: invalid system clock";
    return false;
  }
  const fs::path directory = file.parent_path();
  fs::create_directories(directory, error);
  if (error) {
    message = "Cannot create NAND settings directory: " + error.message();
    return false;
  }
  const std::optional<fs::path> scratch = CreateScratchDirectory(directory, ScratchBaseName(), error);
  if (!scratch) {
    message = "Cannot create temporary NAND settings directory: " + error.message();
    return false;
  }

  const fs::path scratchFile = *scratch / "setting.txt";
  int writeError = 0;
  // This text remains when writing and moving succeeded but the file still does not read as valid.
  std::string outcome = "Cannot read newly initialized NAND setting.txt";
  if (!WriteDurably(scratchFile, *bytes, &writeError) || !platform::MoveNoReplace(scratchFile, file, &writeError)) {
    outcome = std::string(kPersistFailed) + std::strerror(writeError);
  }
  // The file goes first, because fs::remove deletes a directory only when it is empty.
  fs::remove(scratchFile, error);
  fs::remove(*scratch, error);

  // Another writer may have placed a valid file first; it wins.
  if (ReadsValid(nandRoot)) return true;
  message = outcome;
  return false;
}
}  // namespace RuntimeNandSettings
