// The NAND root: resolution, the managed folder and its marker, first-run seeding and the fatal stop.
#include "hle/nand/nand_root.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fatal/runtime_crash.h"
#include "hle/nand/nand_settings.h"
#include "platform/atomic_file.h"

namespace RuntimeNandPath {
namespace fs = std::filesystem;

namespace {
// Chooses the folder that serves as the NAND root and makes it ready for use. DiscoverNandRootPath
// gathers the inputs once and calls PrepareNandRoot, which resolves the root and then ensures the
// settings file in it. A configured root is taken when it is a directory; without one the managed
// root is created. Both get the missing bootstrap files, but only the managed root is refused when
// that fails. Failures travel up as a NandRootOutcome and end the process in FailNandRoot.
bool HasWc24Folder(const fs::path& candidate) {
  std::error_code error;
  return fs::is_directory(candidate / "shared2" / "wc24", error) && !error;
}

NandRootOutcome Failure(std::string message, fs::path path) { return {{}, NandRootFailure{std::move(message), std::move(path)}}; }

bool WriteMarker(const fs::path& marker, std::string* failure) {
  std::FILE* stream = std::fopen(marker.c_str(), "wb");
  if (stream == nullptr) {
    *failure = "Managed NAND root is not writable (" + std::string(std::strerror(errno)) + ")";
    return false;
  }
  // The flush pushes the buffered bytes out here, so that a full disk shows up while errno still
  // belongs to this step.
  const bool written = std::fwrite(kManagedMarkerText.data(), 1, kManagedMarkerText.size(), stream) ==
                           kManagedMarkerText.size() &&
                       std::fflush(stream) == 0;
  // Saved before fclose, which may change errno. A failure of the close itself is taken over only
  // when nothing failed earlier.
  int error = written ? 0 : errno;
  const bool closed = std::fclose(stream) == 0;
  if (!closed && error == 0) error = errno;
  if (written && closed) return true;
  // A short write need not set errno.
  *failure = "Unable to finish managed NAND initialization (" + std::string(std::strerror(error != 0 ? error : EIO)) +
             ")";
  return false;
}
}  // namespace

std::optional<fs::path> BootstrapPayloadPath(const std::optional<fs::path>& executableDirectory,
                                             const fs::path& workingDirectory) {
  if (executableDirectory && HasWc24Folder(*executableDirectory / "wii_bootstrap")) {
    return *executableDirectory / "wii_bootstrap";
  }
  // An empty working directory means it could not be determined; joining onto it would give a
  // relative path and so search an unintended place.
  if (!workingDirectory.empty()) {
    const fs::path candidate = workingDirectory / "runtime" / "assets" / "wii";
    if (HasWc24Folder(candidate)) return candidate;
  }
  return std::nullopt;
}

bool CopyBootstrapFile(const fs::path& payloadRoot, const fs::path& nandRoot, const fs::path& relativePath,
                       std::error_code& error) {
  const fs::path target = nandRoot / relativePath;
  // symlink_status does not follow links, so a link at the target counts as existing even when it
  // leads nowhere, and is left alone.
  const fs::file_status status = fs::symlink_status(target, error);
  if (fs::exists(status)) {
    error.clear();
    return true;
  }
  fs::create_directories(target.parent_path(), error);
  if (error) return false;
  std::ifstream source(payloadRoot / relativePath, std::ios::binary);
  // A source that did not open yields an empty string here. The check below tells that apart from
  // a payload file that really is empty, which is copied as it is.
  const std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  if (!source.is_open() || source.bad()) {
    error = std::make_error_code(std::errc::io_error);
    return false;
  }
  // Staged and renamed into place: the name exists only once the file is whole, so an interrupted seeding
  // is repaired by the next one rather than kept for good.
  int code = 0;
  if (platform::ReplaceFileContents(target, bytes, &code)) return true;
  error = std::error_code(code, std::generic_category());
  return false;
}

bool SeedMissingBootstrapFiles(const fs::path& nandRoot, const std::optional<fs::path>& payloadRoot,
                               std::string* failure) {
  // *failure stays untouched here, so CreateManagedNandRoot finds an empty reason and uses its
  // message without one.
  if (!payloadRoot) return false;
  for (std::string_view entry : kBootstrapFiles) {
    // Done before the copy and for existing targets too, because CopyBootstrapFile returns early
    // for those.
    platform::RemoveStagedLeftovers(nandRoot / entry);
    std::error_code error;
    if (!CopyBootstrapFile(*payloadRoot, nandRoot, entry, error)) {
      const std::string reason = fmt::format("could not create {} ({})", (nandRoot / entry).string(), error.message());
      fmt::print(stderr, "[nand] {}\n", reason);
      if (failure != nullptr) *failure = reason;
      // Stops at the first failure. Files copied so far stay, and the next run skips them as
      // existing.
      return false;
    }
  }
  return true;
}

NandRootOutcome CreateManagedNandRoot(const NandRootInputs& inputs) {
  const fs::path& root = inputs.managedRoot;
  std::error_code error;
  // An existing directory is no error to create_directories, so later starts pass through here as
  // well.
  fs::create_directories(root, error);
  if (error || !fs::is_directory(root, error)) return Failure("Unable to create managed NAND root", root);
  std::string reason;
  if (!SeedMissingBootstrapFiles(root, BootstrapPayloadPath(inputs.executableDirectory, inputs.workingDirectory),
                                 &reason)) {
    return Failure(reason.empty() ? "Unable to initialize managed NAND" : "Unable to initialize managed NAND: " + reason,
                   root);
  }
  // Written only after seeding has succeeded, so a new root whose seeding failed carries no
  // marker. A marker that exists is kept whatever it holds.
  const fs::path marker = root / kManagedMarkerName;
  const fs::file_status status = fs::symlink_status(marker, error);
  if (error || !fs::exists(status)) {
    std::string failure;
    if (!WriteMarker(marker, &failure)) return Failure(std::move(failure), root);
  }
  fmt::print(stderr, "[nand] using managed NAND root: {}\n", root.string());
  return {root, std::nullopt};
}

NandRootOutcome ResolveNandRootPath(const NandRootInputs& inputs) {
  if (!inputs.configuredRoot) return CreateManagedNandRoot(inputs);
  const fs::path& root = *inputs.configuredRoot;
  std::error_code error;
  if (root.empty() || !fs::is_directory(fs::status(root, error)) || error) {
    return Failure("Configured NAND root is not an existing directory", root);
  }
  // A failure is only logged: the configured folder is used even when the payload is missing or a
  // file could not be created.
  if (!SeedMissingBootstrapFiles(root, BootstrapPayloadPath(inputs.executableDirectory, inputs.workingDirectory))) {
    fmt::print(stderr, "[nand] first-run WC24 seeding failed for the configured NAND root\n");
  }
  return {root, std::nullopt};
}

NandRootOutcome PrepareNandRoot(const NandRootInputs& inputs, int64_t nowSeconds) {
  NandRootOutcome outcome = ResolveNandRootPath(inputs);
  if (outcome.failure) return outcome;
  std::string message;
  // This failure names the settings file and not the root, so that the message points at what has
  // to be repaired.
  if (!RuntimeNandSettings::Ensure(outcome.root, message, nowSeconds)) {
    return Failure(std::move(message), RuntimeNandSettings::FilePath(outcome.root));
  }
  return outcome;
}

const fs::path& DiscoverNandRootPath() {
  // The initializer runs once, even with several threads calling, and later calls return the same
  // path whatever has changed in the configuration since. FailNandRoot does not return, so root is
  // only ever set from a successful outcome.
  static const fs::path root = [] {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    NandRootOutcome outcome = PrepareNandRoot(CurrentNandRootInputs(), now);
    if (outcome.failure) FailNandRoot(outcome.failure->message.c_str(), outcome.failure->path);
    return outcome.root;
  }();
  return root;
}

void FailNandRoot(const char* message, const fs::path& path) {
  const std::string text = message != nullptr ? message : "";
  if (!path.empty()) {
    fmt::print(stderr, "[nand] ERROR: {}: {}\n", text, path.string());
  } else {
    fmt::print(stderr, "[nand] ERROR: {}\n", text);
  }
  fmt::print(stderr, "[nand] Set [paths] nand_root in Config.toml.\n");
  // A null message gives an empty text on stderr but a general sentence in the crash log and the
  // popup.
  std::string details = message != nullptr ? text : "The configured NAND could not be initialized.";
  if (!path.empty()) details += "\n\nPath: " + path.string();
  details += "\n\nSet [paths] nand_root in Config.toml and try again.";
  RuntimeCrash::WriteCrashArtifacts("nand_root", details, nullptr);
  RuntimeCrash::SetRuntimeExitCode(1);
  RuntimeCrash::ShowRuntimeFatalPopup("NAND initialization failed", details);
  RuntimeCrash::MarkFatalErrorReported();
  std::fflush(stderr);
  // Runs exit handlers and static destructors. They must not call DiscoverNandRootPath, whose
  // static is still being initialized when the stop comes from there.
  std::exit(1);
}
}  // namespace RuntimeNandPath
