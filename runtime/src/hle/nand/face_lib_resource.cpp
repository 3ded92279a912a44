// The face-library resource.
#include "hle/nand/face_lib_resource.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/config_paths.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_root.h"
#include "hle/nand/u8_archive.h"

namespace fs = std::filesystem;

// Recognises one exact guest path and fills a host file for it with an entry unpacked from an
// archive in the extracted disc folder. The entry is held whole in memory before the target is
// opened, so a missing archive or entry leaves the target untouched. Each failure is logged and
// answered with false.
bool IsFaceLibResourcePath(std::string_view guestPath) { return guestPath == "/shared2/menu/FaceLib/RFL_Res.dat"; }

bool SeedFaceLibResourceFrom(const fs::path& dvdRoot, const fs::path& target) {
  std::vector<uint8_t> bytes;
  const fs::path archive = dvdRoot / "files" / "contents" / "RFLRes01.arc";
  // The empty root is tested first, since the archive path would otherwise be relative to the
  // working directory.
  if (dvdRoot.empty() || !PathExists(archive) || !ExtractFromU8(archive, kFaceLibResourceName, bytes)) {
    LogNandError("FaceLibSeed", "Failed to locate %s in RFLRes01.arc", std::string(kFaceLibResourceName).c_str());
    return false;
  }
  CreateParentDirectories(target);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(NandFopen(target, "wb"), &std::fclose);
  if (!out) {
    LogNandError("FaceLibSeed", "Failed to create %s", HostPathText(target).c_str());
    return false;
  }
  // The close result counts too, because buffered bytes may reach the disk only then. release()
  // gives up ownership first, so the deleter does not close the stream again; after a short write
  // the deleter closes it.
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size() || std::fclose(out.release()) != 0) {
    LogNandError("FaceLibSeed", "Failed to write %s", HostPathText(target).c_str());
    return false;
  }
  return true;
}

bool SeedFaceLibResource(const fs::path& target) { return SeedFaceLibResourceFrom(RuntimeNandPath::CurrentDvdRoot(), target); }
