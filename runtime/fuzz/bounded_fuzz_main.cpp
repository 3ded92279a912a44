// A bounded mutation driver for fuzz targets where libFuzzer is unavailable (gcc builds): mutates the seed files
// given on the command line for a fixed number of runs with a fixed random seed, so every run is reproducible.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
// Values that sit on the table format's limits.
constexpr uint32_t kInterestingWords[] = {0,          1,          2,          0xFFFF,     0x10000,
                                          0x10001,    0xFFFFFF,   0x1000000,  0x3FFFFFFF, 0x40000000,
                                          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x01000000, 0x01FFFFFF};

void Mutate(std::vector<uint8_t>& bytes, std::mt19937& random) {
  const auto pick = [&](size_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(random);
  };
  switch (pick(5)) {
    case 0:
      if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1u << pick(8));
      break;
    case 1:
      if (!bytes.empty()) bytes[pick(bytes.size())] = static_cast<uint8_t>(pick(256));
      break;
    case 2:
      bytes.resize(pick(bytes.size() + 1));
      break;
    case 3:
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size() + 1)),
                   static_cast<uint8_t>(pick(256)));
      break;
    default:
      if (bytes.size() >= 4) {
        const size_t at = pick(bytes.size() - 3) & ~size_t{3};
        const uint32_t word = kInterestingWords[pick(std::size(kInterestingWords))];
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
      }
      break;
  }
}
}  // namespace

// Usage: driver RUNS SEED_FILE...
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS SEED_FILE...\n", argv[0]);
    return 2;
  }
  const unsigned long runs = std::stoul(argv[1]);
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 2; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::mt19937 random(20261219);
  for (unsigned long run = 0; run < runs; ++run) {
    std::vector<uint8_t> input = seeds[run % seeds.size()];
    const size_t mutations = 1 + run % 8;
    for (size_t m = 0; m < mutations; ++m) Mutate(input, random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("[fuzz] %lu runs without a failure\n", runs);
  return 0;
}
