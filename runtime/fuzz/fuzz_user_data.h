// The user data of fuzz targets whose code reads the configuration or the NAND: one folder for the process, made
// with mkdtemp, named by TORVIK_USERDATA_DIR and removed at exit.
#pragma once

#include <filesystem>

namespace FuzzUserData {
// The folder, made and named by the first call.
const std::filesystem::path& Folder();
// "nand" in the folder, set as the configured NAND root by the first call, so that discovery takes it without a
// bootstrap payload.
const std::filesystem::path& NandRoot();
}  // namespace FuzzUserData
