// Checks the configured disc root once and ends the run when disc data cannot be served.
#include "hle/dvd/dvd_root.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "config/config_paths.h"
#include "config/runtime_config_file.h"
#include "fatal/runtime_crash.h"
#include "hle/dvd/disc_file_index.h"

namespace fs = std::filesystem;

namespace {
// Resolves the disc root once and holds the shared way to stop the run. GetDvdRoot stores the path
// only after CheckDvdRoot accepts it; otherwise FailDvdRoot words the message and hands over to
// FailDvd, which does not return.
fs::path g_dvdRoot;
std::once_flag g_dvdRootOnce;
}  // namespace

const char* CheckDvdRoot(const fs::path& root) {
  if (root.empty()) return "No DVD root is configured";
  // With an error code these queries return false instead of throwing, so an unreadable path
  // counts as unusable.
  std::error_code error;
  const bool usable = fs::is_directory(root, error) && fs::is_directory(root / "files", error) &&
                      fs::is_regular_file(root / "sys" / "fst.bin", error);
  return usable ? nullptr : "Configured DVD root is not an extracted DATA directory";
}

const fs::path& GetDvdRoot() {
  std::call_once(g_dvdRootOnce, [] {
    const fs::path root = RuntimeConfigFile::ResolvedDvdRoot();
    if (const char* failure = CheckDvdRoot(root)) FailDvdRoot(failure, root);
    g_dvdRoot = root;
  });
  return g_dvdRoot;
}

void FailDvdRoot(const char* message, const fs::path& path) {
  const std::string pathText = HostPathText(path);
  fmt::print(stderr,
             "[dvd] ERROR: {}{}\n[dvd] Set [paths] dvd_root in Config.toml to your extracted Cobbleknot DATA "
             "directory.\n",
             message != nullptr ? message : "(null)", path.empty() ? "" : ": " + pathText);
  // A null message gets a full sentence here, while the console line above prints "(null)".
  std::string details = message != nullptr ? message : "The configured DVD root could not be opened.";
  if (!path.empty()) details += "\n\nPath: " + pathText;
  details += "\n\nSet [paths] dvd_root in Config.toml to the extracted Cobbleknot DATA directory.";
  FailDvd("dvd_root", "DVD data is unavailable", details);
}

void FailDvd(const char* reason, const char* cause, const std::string& details) {
  // Flushed first so that the error line is out before the slower steps. The crash log is written
  // before the popup appears, and the report is marked before std::exit, after which nothing here
  // runs.
  std::fflush(stderr);
  RuntimeCrash::WriteCrashArtifacts(reason, details, nullptr);
  RuntimeCrash::SetRuntimeExitCode(1);
  RuntimeCrash::ShowRuntimeFatalPopup(cause, details);
  RuntimeCrash::MarkFatalErrorReported();
  std::exit(1);
}
