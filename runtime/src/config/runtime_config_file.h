// "Config.toml": the process-wide snapshot, loading, key checks and the accessors built on them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "config/runtime_user_config.h"
#include "platform/regular_file.h"

namespace RuntimeConfigFile {
inline constexpr std::array<std::string_view, 12> kControllerButtonKeys = {
    "a", "b", "x", "y", "start", "z", "l", "r", "up", "down", "left", "right"};

// The snapshot, loaded by the first call and never reloaded. Main thread only after that call.
// Raises what LoadConfigFile raises (a relative TORVIK_USERDATA_DIR); the snapshot then stays
// unloaded and the next call tries again. A static initialiser must not let that escape: the first
// use inside RuntimeMain reports it through the fatal path.
RuntimeUserConfig& Get();

// Creates the file when missing, then reads it; every key unset when it cannot be read, with a message unless it
// is missing. Only a regular file is read: a folder, FIFO or device in its place is refused without blocking.
RuntimeUserConfig LoadConfigFile();
RuntimeUserConfig LoadConfigFileAt(const std::filesystem::path& configPath);
// Creates the folder and, when no entry of that name exists, the file with the default text. Temporary files
// of an earlier write that did not finish are removed.
void EnsureConfigFile();
void EnsureConfigFileAt(const std::filesystem::path& configPath);
// Not valid TOML: a message on standard error and every key unset. `sourceName` names it in messages.
RuntimeUserConfig ParseConfig(std::istream& input, const std::string& sourceName);

// Splits at ';', trims each piece and appends the pieces that are not empty.
void AppendOverlayRoots(RuntimeUserConfig& config, std::string_view text);
bool IsSupportedResolutionMultiplier(float value);
bool IsSupportedGraphicsApi(std::string_view name);
bool IsSupportedDisplayMode(std::string_view mode);

// The one-line report on standard output, once per process.
void LogLoadedConfig();
// unreadReason: why an existing file gave no text (UnreadConfigReason); empty when it was read.
std::string FormatLoadedConfigReport(const std::string& configPathUtf8, bool fileExists,
                                     const RuntimeUserConfig& config, std::string_view unreadReason = {});
// "is not a file" or "could not be read (<OS reason>)"; empty when the file was read or is missing.
std::string UnreadConfigReason(const platform::RegularFileRead& file);

// Accessors over the snapshot.
std::string ControllerExpression(const std::string& fullKeyName);  // empty when absent
bool DiscordPresenceEnabled(bool fallback);
// True and both outputs set only when both coordinates are configured.
bool WindowPosition(int32_t& x, int32_t& y);
std::filesystem::path ResolvedDvdRoot();  // empty when unset
}  // namespace RuntimeConfigFile
