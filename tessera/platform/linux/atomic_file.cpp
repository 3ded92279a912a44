// Linux atomic replacement: a file created beside the target, written, fsynced and renamed over it. The stage's
// name carries its writer's process id, so that a leftover tells whether its writer still runs.
#include "tessera/platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessera::platform {
namespace {
// replace_file_contents names its stage after the target, this mark and its process id.
constexpr std::string_view kStageMark = ".tmp";

struct Stage {
  std::string_view targetName;
  pid_t writer;
};

// The target and the writer's process id when name is a stage name.
std::optional<Stage> StageOf(std::string_view name) {
  const size_t mark = name.rfind(kStageMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  const std::string_view targetName = name.substr(0, mark);
  name.remove_prefix(mark + kStageMark.size());
  pid_t writer = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), writer);
  if (error != std::errc() || end != name.data() + name.size() || writer <= 0) return std::nullopt;
  return Stage{targetName, writer};
}

// A process the caller may not signal is running too.
bool IsRunning(pid_t process) { return kill(process, 0) == 0 || errno == EPERM; }

// Closes the descriptor and removes the name unless the rename took it.
struct Staging {
  std::string name;
  int descriptor = -1;
  ~Staging() {
    if (descriptor >= 0) close(descriptor);
    if (!name.empty()) unlink(name.c_str());
  }
};

bool Fail(int* error) {
  *error = errno;
  return false;
}
}  // namespace

bool replace_file_contents(const std::filesystem::path& target, std::span<const uint8_t> bytes, int* error) {
  Staging staged;
  // One writer per process and target: the process id keeps two copies of the program apart.
  staged.name = target.string() + std::string(kStageMark) + std::to_string(getpid());
  // What a crashed writer left at the name (or a link put there) is removed, never opened.
  unlink(staged.name.c_str());
  staged.descriptor = open(staged.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (staged.descriptor < 0) {
    staged.name.clear();
    return Fail(error);
  }
  while (!bytes.empty()) {
    const ssize_t written = write(staged.descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return Fail(error);
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  if (fsync(staged.descriptor) != 0 || rename(staged.name.c_str(), target.c_str()) != 0) return Fail(error);
  staged.name.clear();
  // The rename is done; a folder that cannot be synced only weakens its durability.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}

void remove_stale_stages(const std::filesystem::path& target) {
  const std::string targetName = target.filename().string();
  remove_stale_stages_in(target.has_parent_path() ? target.parent_path() : ".",
                         [&targetName](std::string_view name) { return name == targetName; });
}

void remove_stale_stages_in(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view targetName)>& isTarget) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const std::optional<Stage> stage = StageOf(name);
    std::error_code ignored;
    if (stage && isTarget(stage->targetName) && stage->writer != getpid() && !IsRunning(stage->writer) &&
        entry->is_regular_file(ignored)) {
      unlink(entry->path().c_str());
    }
  }
}
}  // namespace tessera::platform
