// DVD initialisation: stores what the guest's DVD library expects after a disc start and publishes the FST.
#include "hle/dvd/dvd_init.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>

#include "config/config_paths.h"
#include "config/runtime_product.h"
#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_function_registry.h"
#include "hle/dvd/synthetic_fst.h"
#include "hle/dvd/dvd_root.h"
#include "hle/dvd/fst_publication.h"
#include "hle/dvd/fst_reservation.h"
#include "hle/dvd/synthetic_disc_layout.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Brings guest memory and the host's disc state to the point where reads can be served.
// InitializeDvd drives the order: guest state, command slots and disc ID first, then the host file
// index, the disc's own table and the published FST, and last the guest's file-system routine. The
// records, path map and extents that later reads use are all set on this path. A failure to build
// or publish the FST ends the run.
bool IsLetterOrDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void StoreGuestDvdState() {
  Memory::Write8(0x806F4C04, 1);
  Memory::Write8(0x806F4C05, 1);
  Memory::Write32(0x806F4C00, 0);
  Memory::Write8(0x806F4B7C, 1);
}

void StoreCommandSlots() {
  // Four slots of 32 bytes, each a marker word followed by the slot's own number; slot 3 starts at
  // 0x8076958C.
  for (uint32_t k = 0; k < 4; ++k) {
    Memory::Write32(0x8076952C + 32 * k, 0xFEEBDAED);
    Memory::Write32(0x8076952C + 4 + 32 * k, k);
  }
}

void StoreDiscId() {
  // The code is read back from this same word first, so a valid one already there survives and
  // anything else becomes the built-in code.
  Memory::Write32(0x80000000, CurrentDiscGameCode());
  Memory::Write8(0x80000004, '0');
  Memory::Write8(0x80000005, '1');
  Memory::Write8(0x80000006, 1);
}

// Replaces the records and the path map together so that both describe the same image. The path
// strings are moved out, so the image's entries are spent afterwards.
void AdoptImage(DiscFileIndex& index, DvdFstContract::Image& image) {
  std::vector<DVDFileEntry> records;
  records.reserve(image.entries.size());
  for (DvdFstContract::IndexedEntry& entry : image.entries) {
    records.push_back(
        {std::move(entry.hostPath), std::move(entry.discPath), entry.size, entry.wordOffset, entry.directory});
  }
  index.fileEntries = std::move(records);
  index.pathToEntry = std::move(image.index);
}
}  // namespace

void CompleteDvdCancelState() {
  for (uint32_t k = 0; k < 4; ++k) {
    // A head whose two words hold its own address is an empty circular list. Heads lie 8 bytes
    // apart, so k = 1 is 0x80769278; whatever was still linked is dropped without being visited.
    const uint32_t head = 0x80769270 + 8 * k;
    Memory::Write32(head, head);
    Memory::Write32(head + 4, head);
  }
  Memory::Write32(0x806F4B44, 0);
  Memory::Write32(0x806F4B48, 0);
  Memory::Write32(0x806F4B50, 0);
  Memory::Write32(0x8038667C, 1);
  Memory::Write32(0x806F4B84, 1);
  Memory::Write32(0x806F4BD0, 0);
}

uint32_t CurrentDiscGameCode() {
  if (!Memory::Contains(0x80000000, 4)) return kBuiltInGameCode;
  const uint32_t code = Memory::Read32(0x80000000);
  // Tests the four bytes from the lowest up; for 0x53515650 these are 0x50, 0x56, 0x51 and 0x53.
  // One byte that is no letter or digit rejects the whole word.
  for (int shift = 0; shift < 32; shift += 8) {
    if (!IsLetterOrDigit(static_cast<uint8_t>(code >> shift))) return kBuiltInGameCode;
  }
  return code;
}

void LoadFstIndex(DvdDisc& disc, const std::filesystem::path& root) {
  const std::filesystem::path table = root / "sys" / "fst.bin";
  FstTableRead read = LoadFstTable(table);
  if (read.problem) {
    fmt::print(stderr, "[dvd] WARNING: disc file table {}: {}; the files it does not list get appended positions\n",
               HostPathText(table), *read.problem);
  }
  // Taken even when a problem was reported, so the entries returned with it still count.
  disc.fstFiles = std::move(read.files);
}

std::optional<std::string> BuildAndPublishRuntimeFst(DvdDisc& disc) {
  // Has to come before the loop below, which copies each record's word offset as it stands then.
  if (auto failure = PlaceSyntheticDisc(disc.index, disc.fstFiles)) return failure;
  std::vector<DvdFstContract::RegisteredFile> files;
  files.reserve(disc.index.fileEntries.size());
  for (const DVDFileEntry& record : disc.index.fileEntries) {
    files.push_back({record.hostPath, record.discPath, record.size, record.wordOffset});
  }
  DvdFstContract::Image image;
  try {
    image = DvdFstContract::BuildImage(files);
  } catch (const std::exception& error) {
    // The text is copied into the returned string, so it outlives the exception.
    return error.what();
  }
  std::vector<uint8_t> bytes = std::move(image.bytes);
  AdoptImage(disc.index, image);
  // Built from the adopted records, not the earlier ones, because an extent's index is used
  // directly as a position in fileEntries.
  disc.publishedExtents = BuildPublishedExtents(disc.index);
  if (auto failure =
          PublishFstImage(bytes, disc.index.fileEntries.size(), g_dvdFstReservedBase, g_dvdFstReservedSize)) {
    return failure;
  }
  DumpPublishedFst(bytes);
  return std::nullopt;
}

void FailRuntimeFst(const std::string& message) {
  fmt::print(stderr, "[dvd] ERROR: cannot publish the runtime FST: {}\n", message);
  FailDvd("dvd_fst", "DVD file table is unavailable", message);
}

void InitializeDvd(DvdDisc& disc, const std::function<const std::filesystem::path&()>& dvdRoot,
                   const std::vector<RuntimeRiivolution::Overlay>& overlays) {
  // `initialized` stops repeated calls; `initializing` stops a nested one, such as the guest
  // routine below calling back into the DVD initialisation.
  if (disc.initialized || disc.initializing) return;
  disc.initializing = true;
  StoreGuestDvdState();
  CompleteDvdCancelState();
  StoreCommandSlots();
  StoreDiscId();
  const std::filesystem::path& root = dvdRoot();
  BuildDiscIndex(disc.index, root, overlays, static_cast<int32_t>(RuntimeProduct::Active().profileId));
  // A disc that already has this flag set keeps its fstFiles as they are.
  if (!disc.fstLoaded) {
    disc.fstLoaded = true;
    LoadFstIndex(disc, root);
  }
  if (auto failure = BuildAndPublishRuntimeFst(disc)) FailRuntimeFst(*failure);
  // Runs only after publication, since the guest routine reads the FST's place from low memory. It
  // gets the persistent context, not a scratch copy.
  if (TranslatedFunctionRegistry::FindByAddressPtrSlow(kGuestDvdFsInitAddress) != nullptr) {
    InvokeIndirectCpu(kGuestDvdFsInitAddress, GetPersistentCpuContext());
  }
  disc.initialized = true;
  disc.initializing = false;
}

void DVDInit_8009B160() { InitializeDvd(ProcessDvdDisc(), GetDvdRoot, RuntimeRiivolution::Overlays()); }
