// The AX command-list interpreter: the walk over the copied list, the buffer set-up and the main-bus blocks.
// A command whose arguments would lie past the end of the 512-word list ends the list before they are read.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "hle/audio/ax_command_handlers.h"
#include "hle/audio/ax_commands.h"
#include "hle/audio/mix_memory.h"

namespace AxDspHle {
namespace {
// Walks a copied command list word by word, maps each word to a canonical id for the list's
// layout, and hands the command to its handler, which works on the shared mix buffers. Commands
// run in list order and each sees what the earlier ones left there. Buffer set-up and the main-bus
// sums are done here.
constexpr uint32_t kSetUpEntryWords = 3;

// The voice biquad is on for the microcodes that have it, or, unidentified, for every numbering but 3.
bool BiquadSwitch(uint32_t microcodeHash, AXCommandLayout layout) {
  // A known hash decides alone; the layout counts only when the hash is 0.
  if (microcodeHash != 0) return microcodeHash == 0x347112BA || microcodeHash == 0x4CC52064;
  return layout != 3;
}

void ReportUnknownCommand(AXWii& state, uint32_t word, uint32_t index) {
  if (!state.unknownCommandLog.Allows(1)) return;
  std::fprintf(stderr, "[audio] unknown AX command 0x%04X at word %u; abandoning the command list\n", word, index);
  std::fflush(stderr);
}
}  // namespace

namespace AxCommands {
void SetUpBuffers(AXWii& state, uint32_t table) {
  uint16_t entries[kMixBufferCount * kSetUpEntryWords];
  ReadGuestU16Words(table, entries, std::size(entries));
  const auto pointers = state.buffers.Pointers();
  for (uint32_t b = 0; b < kMixBufferCount; ++b) {
    const uint16_t* entry = &entries[b * kSetUpEntryWords];
    const uint32_t initial = (uint32_t{entry[0]} << 16) | entry[1];
    // The step is sign-extended and then added with wrapping arithmetic. An initial value of
    // 0x00010000 with step 0xFFFF, that is -1, gives 0x0000FFFE at k = 2.
    const auto step = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(entry[2])));
    const uint32_t count = b < kBusBufferCount ? kMixSamples : kRemoteSamples;
    // An initial value of 0 clears the whole buffer, whatever the step says.
    for (uint32_t k = 0; k < count; ++k) pointers[b][k] = initial == 0 ? 0 : static_cast<int32_t>(initial + k * step);
  }
}

void MixMainBlocks(AXWii& state, uint32_t id, uint32_t guestAddr) {
  int32_t left[kMixSamples];
  int32_t right[kMixSamples];
  // The full range is checked before either read, so a bad address leaves both buses untouched. Id
  // 3 needs two consecutive blocks, the others one.
  if (!MixRangeInAddressSpace(guestAddr, (id == 3 ? 2 : 1) * kAuxBlockBytes)) return;
  ReadGuestS32Buffer(guestAddr, left, kMixSamples);
  if (id == 3) {
    ReadGuestS32Buffer(guestAddr + kAuxBlockBytes, right, kMixSamples);
  } else {
    std::copy(std::begin(left), std::end(left), std::begin(right));
  }
  auto& mainLeft = state.buffers.bus[kMainLeft];
  auto& mainRight = state.buffers.bus[kMainRight];
  for (uint32_t k = 0; k < kMixSamples; ++k) {
    // Wrapping 32-bit sums.
    const auto l = static_cast<uint32_t>(left[k]);
    const auto r = static_cast<uint32_t>(right[k]);
    const auto ml = static_cast<uint32_t>(mainLeft[k]);
    const auto mr = static_cast<uint32_t>(mainRight[k]);
    // With both buses at 100 and a block value of 30, id 1 gives 130 and 130, and id 2 gives 70
    // and 70. Id 3 with 10 in its second block gives 130 and 90.
    mainLeft[k] = static_cast<int32_t>(id == 2 ? ml - l : ml + l);
    mainRight[k] = static_cast<int32_t>(id == 1 ? mr + r : mr - r);
  }
}
}  // namespace AxCommands

void AXWii::ExecuteCommandList(AXCommandLayout layout, uint32_t wordCount) {
  // Reset ahead of the empty-list return, so even an empty list leaves no staged uploads from the
  // previous run.
  auxOutputCount = 0;
  if (wordCount == 0) return;
  const bool biquad = BiquadSwitch(microcodeHash, layout);
  uint32_t voiceList = 0;
  uint32_t i = 0;
  while (i < wordCount) {
    const uint32_t word = commandList[i];
    const uint16_t* command = &commandList[i];
    // Tested on the raw word, before the mapping to canonical ids. The address is only remembered
    // here; a later command 4 uses it.
    if (layout == 3 && word == kSetVoiceListWord) {
      if (i + 3 > kCommandListCapacity) return;
      voiceList = CommandAddress(command, 0);
      i += 3;
      continue;
    }
    const uint32_t id = CanonicalCommandId(word, layout);
    if (id > kEndCommand) {
      // The length of an unknown command is not known, so the walk cannot step over it and has to
      // stop.
      ReportUnknownCommand(*this, word, i);
      return;
    }
    if (id == kEndCommand) return;
    const uint32_t argumentCount = CommandArgumentCount(id, layout);
    // The limit is the capacity of the list, not `wordCount`. With 512 words, a command with two
    // arguments fits at index 509 and ends the list at 510.
    if (i + 1 + argumentCount > kCommandListCapacity) return;
    switch (id) {
      case 0:
        AxCommands::SetUpBuffers(*this, CommandAddress(command, 0));
        break;
      case 1:
      case 2:
      case 3:
        AxCommands::MixMainBlocks(*this, id, CommandAddress(command, 0));
        break;
      case 4:
        if (layout == 3) {
          // The list comes from the latest voice-list word, or is 0 if none came before.
          ProcessPBList(voiceList, biquad, true);
        } else {
          ProcessPBList(CommandAddress(command, 0), biquad, false);
        }
        break;
      case 5:
      case 6:
      case 7:
        AxCommands::MixAux(*this, id - 5, command);
        break;
      case 8:
      case 9:
        AxCommands::MixAuxWithFourReturns(*this, id - 8, command);
        break;
      case 10:
        AxCommands::Compress(*this, command);
        break;
      case 11:
      case 12: {
        // Layout 1 puts a volume word before the addresses, which moves them along by one:
        // surround at 1 and stereo at 3, instead of 0 and 2. The other layouts carry no volume and
        // get 0x8000.
        const uint32_t first = layout == 1 ? 1 : 0;
        const uint16_t volume = layout == 1 ? command[1] : 0x8000;
        AxCommands::Output(*this, id == 12, volume, CommandAddress(command, first), CommandAddress(command, first + 2));
        break;
      }
      case 13:
        AxCommands::OutputToRemotes(*this, command);
        break;
    }
    // Steps over the command word and its arguments, so the count must match the layout or the
    // next word is misread as a command.
    i += 1 + argumentCount;
  }
}
}  // namespace AxDspHle
