// The layered parameters of patch references.
#include <algorithm>
#include <utility>

#include "hle/mods/riivolution_document.h"

namespace RiivolutionContract {
namespace {
// Keeps parameters as a stack of shared read-only layers, with a reference's own layer ahead of
// those it inherits. Building a set copies the inherited layer pointers, not their entries. A
// lookup walks from the front, so the nearest value of a name hides those further back.
size_t LongestNameOf(const PatchParams::Layer& layer) {
  size_t longest = 0;
  for (const auto& entry : layer) longest = std::max(longest, entry.first.size());
  return longest;
}
}  // namespace

PatchParams::PatchParams(std::initializer_list<Layer::value_type> own) : PatchParams(Layer(own), PatchParams()) {}

PatchParams::PatchParams(Layer own, const PatchParams& inherited) : longestName_(inherited.longestName_) {
  // An empty layer is left out, so lookups have less to walk. The longest name is measured before
  // the move hands the entries over.
  if (!own.empty()) {
    longestName_ = std::max(longestName_, LongestNameOf(own));
    layers_.push_back(std::make_shared<const Layer>(std::move(own)));
  }
  layers_.insert(layers_.end(), inherited.layers_.begin(), inherited.layers_.end());
}

const std::string* PatchParams::Find(std::string_view name) const {
  for (const std::shared_ptr<const Layer>& layer : layers_) {
    if (const auto entry = layer->find(name); entry != layer->end()) return &entry->second;
  }
  return nullptr;
}

const std::string& PatchParams::at(std::string_view name) const {
  const std::string* value = Find(name);
  if (value == nullptr) throw std::out_of_range("no parameter " + std::string(name));
  return *value;
}
}  // namespace RiivolutionContract
