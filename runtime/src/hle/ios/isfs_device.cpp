// The file-system device: every request works directly on the host NAND tree.
#include "hle/ios/isfs_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "config/config_paths.h"
#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "hle/nand/nand_write_lock.h"
#include "memory/guest_buffer.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Answers "/dev/fs" requests straight from the host file system and keeps no state between them.
// Scalar commands go from Ioctl to HandleIsfsIoctl, vector commands from Ioctlv to
// HandleIsfsReadDir once the vector table has been checked. Handlers that take a path read it from
// guest memory, translate it to a host path and refuse an empty translation; commands that create,
// delete or rename also ask MayWriteNand before they touch the disk. Results are 0 or a negative
// IOS error.
constexpr uint32_t kPathField = 64;
constexpr uint32_t kAttributeRecord = 76;
constexpr uint32_t kRenameRecord = 128;
// The path field covers bytes 6 to 69 of the 76-byte record, which is why the bytes GetAttributes
// fills in start at 70.
constexpr uint32_t kPathInRecord = 6;
constexpr size_t kMaxListedName = 12;
// One byte more than the longest listed name, for the terminating NUL.
constexpr uint32_t kNameSlot = kMaxListedName + 1;

bool Mapped(uint32_t address, uint64_t length) { return Memory::CheckedGuestRange(address, length) != nullptr; }

// The translated path of the NUL-terminated text at address, read within its 64-byte field.
std::filesystem::path PathAt(uint32_t address) {
  return TranslateNandPath(ReadGuestCString(address, kPathField).c_str());
}

// Outputs that commands fill only when big enough; one that is big enough but not mapped is refused.
int32_t WriteWords(uint32_t out, uint32_t outLength, const std::vector<uint32_t>& words) {
  const uint32_t bytes = static_cast<uint32_t>(4 * words.size());
  // A missing or short buffer still answers 0 with nothing written: command 2 has seven words, so
  // 27 bytes of room get no data and 28 get them all.
  if (out == 0 || outLength < bytes) return 0;
  if (!Mapped(out, bytes)) return kIosInvalid;
  for (size_t i = 0; i < words.size(); ++i) Memory::Write32(out + static_cast<uint32_t>(4 * i), words[i]);
  return 0;
}

int32_t GetAttributes(uint32_t in, uint32_t out, uint32_t outLength) {
  if (in == 0 || out == 0) return kIosInvalid;
  const std::filesystem::path path = PathAt(in);
  // Existence is tested before the buffer size, so a caller with a short buffer still learns
  // whether the path exists.
  if (path.empty() || !PathExists(path)) return kIosNotFound;
  if (outLength < kAttributeRecord) return 0;
  // The whole outLength is checked, not just the 76 record bytes, because the memset below clears
  // all of it.
  if (!Mapped(out, outLength)) return kIosInvalid;
  uint8_t* host = Memory::GetPointer(out, outLength);
  std::memset(host, 0, outLength);
  host[70] = 3;
  host[71] = 3;
  // Byte 72 tells the kinds apart: 2 for a directory, 1 for anything else that exists. Bytes not
  // set here, the path field among them, stay zero.
  host[72] = IsDirectory(path) ? 2 : 1;
  host[73] = 3;
  return 0;
}

// The caller must already have checked that the 76-byte record at in is mapped.
int32_t CreateFile(uint32_t in) {
  const std::filesystem::path path = PathAt(in + kPathInRecord);
  if (path.empty()) return kIosInvalid;
  // Creating a file that exists would cut it to nothing: answer the exists error and leave it alone.
  if (PathExists(path)) return kIosExists;
  // This comes after the existence test, so an existing path gets the exists error even where
  // writing is denied.
  if (!MayWriteNand("IOS_Ioctl", path)) return kIosAccessDenied;
  // Opening with "wb" creates a file but no folders, so the parents have to be there first.
  CreateParentDirectories(path);
  std::FILE* file = NandFopen(path, "wb");
  if (file == nullptr) return kIosHostFailure;
  std::fclose(file);
  return 0;
}
}  // namespace

int32_t HandleIsfsIoctl(uint32_t command, uint32_t in, uint32_t inLength, uint32_t out, uint32_t outLength) {
  switch (command) {
    case 2:
      return WriteWords(out, outLength, {0x00200000, 0x00100000, 0, 0, 0, 32, 0});
    case 3: {
      if (in == 0 || inLength < kAttributeRecord || !Mapped(in, kAttributeRecord)) return kIosInvalid;
      const std::filesystem::path path = PathAt(in + kPathInRecord);
      if (path.empty()) return kIosInvalid;
      if (!MayWriteNand("IOS_Ioctl", path)) return kIosAccessDenied;
      return CreateDirectoryPath(path) ? 0 : kIosHostFailure;
    }
    // Commands 4 and 5 change nothing on the host; 4 reports a single zero word and 5 just
    // succeeds.
    case 4:
      return WriteWords(out, outLength, {0});
    case 5:
      return 0;
    case 6:
      return GetAttributes(in, out, outLength);
    case 7: {
      if (in == 0 || inLength < kPathField || !Mapped(in, kPathField)) return kIosInvalid;
      const std::filesystem::path path = PathAt(in);
      // Delete answers not found for a path that does not translate, where create and rename
      // answer invalid.
      if (path.empty()) return kIosNotFound;
      if (!MayWriteNand("IOS_Ioctl", path)) return kIosAccessDenied;
      return NandRemove(path) ? 0 : kIosNotFound;
    }
    // The record holds two 64-byte path fields back to back: the old path at offset 0, the new one
    // at 64.
    case 8: {
      if (in == 0 || inLength < kRenameRecord || !Mapped(in, kRenameRecord)) return kIosInvalid;
      const std::filesystem::path from = PathAt(in);
      const std::filesystem::path to = PathAt(in + kPathField);
      if (from.empty() || to.empty()) return kIosInvalid;
      if (!MayWriteNand("IOS_Ioctl", from)) return kIosAccessDenied;
      return NandRename(from, to) ? 0 : kIosHostFailure;
    }
    case 9:
      if (in == 0 || inLength < kAttributeRecord || !Mapped(in, kAttributeRecord)) return kIosInvalid;
      return CreateFile(in);
    case 11:
      LogNandWarning("IOS_Ioctl", "GETFILESTATS on ISFS device - unexpected");
      return kIosInvalid;
    case 12:
      return WriteWords(out, outLength, {100, 10000});
    default:
      // An unknown command is logged yet answers success, unlike command 11, which is refused.
      LogNandWarning("IOS_Ioctl", "unknown ISFS cmd=%u", command);
      return 0;
  }
}

std::vector<std::string> IsfsDirectoryNames(const std::string& hostFolderUtf8) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload a folder that cannot be opened gives an end iterator instead of
  // an exception, so the list comes back empty.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(hostFolderUtf8), error)) {
    const std::u8string name = entry.path().filename().u8string();
    // The limit counts UTF-8 bytes, not characters: a name of five three-byte characters is 15
    // bytes long and is left out. HandleIsfsReadDir relies on this bound when it copies into
    // 13-byte slots.
    if (!name.empty() && name.size() <= kMaxListedName) names.emplace_back(name.begin(), name.end());
  }
  // Directory iteration has no specified order; sorting gives the guest the same order each time.
  std::sort(names.begin(), names.end());
  return names;
}

int32_t HandleIsfsReadDir(uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  // The vectors are path, count in the count-only shape, and path, maximum, names, count in the
  // listing shape. Count-only reports all listable names; a listing reports just those it wrote.
  const bool countOnly = numIn == 1 && numOut == 1;
  if (!countOnly && !(numIn == 2 && numOut == 2)) {
    LogNandWarning("IOS_Ioctlv", "READDIR unsupported vector shape numIn=%u numOut=%u", numIn, numOut);
    return kIosInvalid;
  }
  const RuntimeHle::IoVector pathVector = ReadIosVector(vectors, 0);
  const std::string guestPath = ReadGuestCString(pathVector.address, kPathField);
  if (guestPath.empty()) return kIosInvalid;
  const std::filesystem::path folder = TranslateNandPath(guestPath.c_str());
  if (folder.empty() || !IsDirectory(folder)) return kIosNotFound;
  const std::vector<std::string> names = IsfsDirectoryNames(HostPathText(folder));

  if (countOnly) {
    const RuntimeHle::IoVector count = ReadIosVector(vectors, 1);
    return WriteGuestWord(count.address, count.length, static_cast<uint32_t>(names.size())) ? 0 : kIosInvalid;
  }
  const RuntimeHle::IoVector maxVector = ReadIosVector(vectors, 1);
  const RuntimeHle::IoVector nameBuffer = ReadIosVector(vectors, 2);
  const RuntimeHle::IoVector count = ReadIosVector(vectors, 3);
  // The maximum, the name buffer and the count are checked before the first write, so a refusal
  // here leaves guest memory untouched.
  if (maxVector.length < 4 || !Mapped(maxVector.address, 4) || !OutputFits(count, 4)) return kIosInvalid;
  if (nameBuffer.length != 0 && !Mapped(nameBuffer.address, nameBuffer.length)) return kIosInvalid;
  const uint32_t maxNames = Memory::Read32(maxVector.address);
  uint32_t written = 0;
  uint32_t offset = 0;
  for (const std::string& name : names) {
    // A full 13-byte slot must be free even for a short name, since the memset clears that much.
    // The subtraction cannot wrap because offset grows by at most 13 after each passed test. With
    // a 20-byte buffer, "ab" goes to 0 and "xyz" to 3; offset 7 leaves 13 bytes, so a third name
    // still fits.
    if (written == maxNames || nameBuffer.length - offset < kNameSlot) break;
    uint8_t* slot = Memory::GetPointer(nameBuffer.address + offset, kNameSlot);
    std::memset(slot, 0, kNameSlot);
    std::memcpy(slot, name.data(), name.size());
    // Names are packed, not spaced 13 apart: the next slot starts right after this name's NUL and
    // overlaps only cleared bytes.
    offset += static_cast<uint32_t>(name.size()) + 1;
    ++written;
  }
  return WriteGuestWord(count.address, count.length, written) ? 0 : kIosInvalid;
}

namespace {
int32_t Ioctl(int32_t, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out, uint32_t outLength) {
  return HandleIsfsIoctl(command, in, inLength, out, outLength);
}

int32_t Ioctlv(int32_t, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  if (!ReadIosVectorTable(vectors, numIn, numOut)) return kIosInvalid;
  // Vector commands other than READDIR succeed without doing anything.
  return command == kIsfsReadDirCommand ? HandleIsfsReadDir(numIn, numOut, vectors) : 0;
}
}  // namespace

const IosDevice& IsfsDevice() {
  static constexpr IosDevice device = FixedIosDevice<kIosFsFd>("/dev/fs", &Ioctl, &Ioctlv);
  return device;
}
