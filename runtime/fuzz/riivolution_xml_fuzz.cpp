// Fuzz target: patch and option-defaults documents of any bytes parse or are refused without a crash, and every
// parsed document goes through option choice, patch generation and path arithmetic.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "hle/mods/riivolution_document.h"
#include "hle/mods/riivolution_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto config = RiivolutionContract::ParseConfigString(text); config && config->version != 2) std::abort();
  auto disc = RiivolutionContract::ParseString(text);
  if (!disc) return 0;
  if (disc->version != 1) std::abort();
  disc->IsValidForGame("SQVP01", std::nullopt, std::nullopt);
  RiivolutionContract::ApplySelections(*disc, {{"", "a", 1}});
  std::vector<RiivolutionContract::Patch> patches;
  try {
    patches = disc->GeneratePatches("SQVP01");
  } catch (const RiivolutionContract::GenerationTooLarge&) {
    return 0;
  }
  for (const RiivolutionContract::Patch& patch : patches) {
    for (const RiivolutionContract::File& file : patch.files) {
      const auto host = RiivolutionContract::MakeAbsoluteFromRelative("/r", "/r/x", file.external);
      if (host && !host->starts_with("/r")) std::abort();
    }
  }
  return 0;
}
