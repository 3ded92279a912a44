// One running copy of the program writes a NAND at a time. Write shadows have one name per file (the form a later
// start recovers), so two copies writing one NAND would each take the other's live shadow for a stale one and
// tear the save. The first copy to use the NAND holds its root, and the save redirect folder, until it ends; a
// copy that finds them held runs without saves: it reads the NAND, and every write is refused with the guest's
// access error.
#pragma once

#include <filesystem>
#include <optional>

// Takes the folders for this process; false, after one line that says so, when another running copy holds one.
// A folder the system cannot lock is written unguarded, after a warning.
bool ClaimNandFolders(const std::filesystem::path& root, const std::optional<std::filesystem::path>& redirect);
// Whether this copy may write the NAND; false after the refusal's line under tag, naming host.
bool MayWriteNand(const char* tag, const std::filesystem::path& host);
