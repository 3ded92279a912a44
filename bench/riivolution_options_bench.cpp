// Choosing the options of a large patch document (its defaults file, then the mods' selections), against one
// hash lookup per option: both grow with the options and the entries, not with their product.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "hle/mods/riivolution_options.h"

namespace {
using namespace RiivolutionContract;

// n options in sections of 100, every other one with an id; a defaults entry and a selection for each.
struct Menu {
  Disc disc;
  Config config;
  std::vector<OptionSelection> selections;
  std::vector<std::string> keys;  // what names each option in the defaults file
};

Menu MakeMenu(int n) {
  Menu menu;
  for (int i = 0; i < n; ++i) {
    if (i % 100 == 0) menu.disc.sections.push_back({"Section" + std::to_string(i / 100), {}});
    Section& section = menu.disc.sections.back();
    const std::string name = "option" + std::to_string(i);
    const std::string id = i % 2 == 0 ? "id" + std::to_string(i) : "";
    section.options.push_back({name, id, {{"on", {}}}, 0});
    menu.keys.push_back(id.empty() ? section.name + name : id);
    menu.config.options.push_back({menu.keys.back(), 1});
    menu.selections.push_back({section.name, name, 0});
  }
  return menu;
}

void BM_HashLookupPerOption(benchmark::State& state) {
  const Menu menu = MakeMenu(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, uint32_t> table;
  for (const ConfigOption& option : menu.config.options) table[option.id] = option.defaultChoice;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const std::string& key : menu.keys) sum += table.find(key)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HashLookupPerOption)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

// Times `choose` on a fresh menu of state.range(0) options; it runs again and again on the same menu.
template <typename Choose>
void TimeChoosing(benchmark::State& state, Choose choose) {
  Menu menu = MakeMenu(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    choose(menu);
    benchmark::DoNotOptimize(menu.disc.sections.back().options.back().selected);
  }
  state.SetComplexityN(state.range(0));
}

void BM_ApplyConfigDefaults(benchmark::State& state) {
  TimeChoosing(state, [](Menu& menu) { ApplyConfigDefaults(menu.disc, menu.config); });
}
BENCHMARK(BM_ApplyConfigDefaults)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

void BM_ApplySelections(benchmark::State& state) {
  TimeChoosing(state, [](Menu& menu) { ApplySelections(menu.disc, menu.selections); });
}
BENCHMARK(BM_ApplySelections)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
}  // namespace
