// The replaced DVD initialisation: guest DVD state, the disc ID, the disc index and the published FST.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hle/dvd/dvd_disc.h"
#include "hle/mods/riivolution_overlays.h"

inline constexpr uint32_t kDvdInitAddress = 0x8009B160;
// The game's file-system initialisation, which picks the FST up from low memory.
inline constexpr uint32_t kGuestDvdFsInitAddress = 0x8009A5F0;
// Used when guest 0x80000000 holds no game code of letters and digits.
inline constexpr uint32_t kBuiltInGameCode = 0x53515650;  // "SQVP"

// Runs once per process on the process's disc; a later or nested call returns at once. Guest thread only.
extern "C" void DVDInit_8009B160();
// Empties the guest DVD library's queues and marks its command idle, as after a finished transfer.
void CompleteDvdCancelState();
uint32_t CurrentDiscGameCode();

// The initialisation sequence on `disc`; `dvdRoot` is asked for the root after the guest state is stored.
void InitializeDvd(DvdDisc& disc, const std::function<const std::filesystem::path&()>& dvdRoot,
                   const std::vector<RuntimeRiivolution::Overlay>& overlays);
// Fills disc.fstFiles from root/sys/fst.bin; a refused or cut-short table is reported as a warning.
void LoadFstIndex(DvdDisc& disc, const std::filesystem::path& root);
// Places, builds, adopts and publishes; returns the failure text for FailRuntimeFst.
std::optional<std::string> BuildAndPublishRuntimeFst(DvdDisc& disc);
[[noreturn]] void FailRuntimeFst(const std::string& message);
