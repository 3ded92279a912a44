// The NAND root: the configured folder or the managed "NAND" folder, seeded with the WC24 bootstrap files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace RuntimeNandPath {
inline constexpr std::array<std::string_view, 11> kBootstrapFiles = {
    "shared2/wc24/misc.bin",          "shared2/wc24/nwc24dl.bin",       "shared2/wc24/nwc24fl.bin",
    "shared2/wc24/nwc24fls.bin",      "shared2/wc24/nwc24msg.cbk",      "shared2/wc24/nwc24msg.cfg",
    "shared2/wc24/mbox/Readme.txt",   "shared2/wc24/mbox/wc24recv.ctl", "shared2/wc24/mbox/wc24recv.mbx",
    "shared2/wc24/mbox/wc24send.ctl", "shared2/wc24/mbox/wc24send.mbx",
};
inline constexpr std::string_view kManagedMarkerName = ".qzr_recompiled_managed_nand";
inline constexpr std::string_view kManagedMarkerText = "version=1\n";

// Where the NAND root comes from; filled from the configuration for the process, by hand in tests.
struct NandRootInputs {
  // [paths] nand_root resolved against the configuration's folder; absent when unset or "" (an empty path
  // here is a configured root that resolved to nothing).
  std::optional<std::filesystem::path> configuredRoot;
  std::filesystem::path managedRoot;
  std::optional<std::filesystem::path> executableDirectory;
  std::filesystem::path workingDirectory;
};

struct NandRootFailure {
  std::string message;
  std::filesystem::path path;
};

// The chosen root, or why there is none.
struct NandRootOutcome {
  std::filesystem::path root;
  std::optional<NandRootFailure> failure;
};

// "wii_bootstrap" beside the executable, else "runtime/assets/wii" in the working directory. Parents of the
// working directory are not searched: a folder above it may belong to someone else.
std::optional<std::filesystem::path> BootstrapPayloadPath(const std::optional<std::filesystem::path>& executableDirectory,
                                                          const std::filesystem::path& workingDirectory);
// True when the target exists afterwards; an existing target is never overwritten, and a new one appears only
// whole.
bool CopyBootstrapFile(const std::filesystem::path& payloadRoot, const std::filesystem::path& nandRoot,
                       const std::filesystem::path& relativePath, std::error_code& error);
// Copies every missing bootstrap file, removing what an interrupted seeding left; false when there is no payload
// or a file cannot be created, with the file and the OS error's text in *failure then.
bool SeedMissingBootstrapFiles(const std::filesystem::path& nandRoot,
                               const std::optional<std::filesystem::path>& payloadRoot,
                               std::string* failure = nullptr);
NandRootOutcome CreateManagedNandRoot(const NandRootInputs& inputs);
NandRootOutcome ResolveNandRootPath(const NandRootInputs& inputs);
// Resolution, then the settings file made sure of with the time given.
NandRootOutcome PrepareNandRoot(const NandRootInputs& inputs, int64_t nowSeconds);

// The inputs of this process, from the configuration and the process's folders.
NandRootInputs CurrentNandRootInputs();
// [paths] dvd_root resolved against the configuration's folder; empty when unset.
std::filesystem::path CurrentDvdRoot();
std::filesystem::path ManagedNandRootPath();
// The process's NAND root, fixed by the first call; never returns on failure.
const std::filesystem::path& DiscoverNandRootPath();
// The fatal NAND stop: message on stderr, crash log "nand_root", popup, exit code 1.
[[noreturn]] void FailNandRoot(const char* message, const std::filesystem::path& path);
}  // namespace RuntimeNandPath
