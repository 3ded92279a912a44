// The host side of the file-system library's start.
#include "hle/nand/isfs_openlib.h"

#include <fmt/format.h>

#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_path.h"

void ISFS_OpenLib_Initialize(CpuContext* ctx) {
  CreateDirectoryPath(GetNandBasePath() / "title" / "00010004" / fmt::format("{:08x}", CurrentQzrTitleIdLo()) / "data");
}
