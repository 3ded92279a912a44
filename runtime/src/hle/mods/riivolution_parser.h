// The walk of a parsed XML tree into Riivolution records.
#pragma once

#include "hle/mods/riivolution_document.h"
#include "hle/mods/xml_node.h"

namespace RiivolutionContract::Detail {
// `params` with the "param" children of `node` applied in order.
PatchParams::Layer ReadParams(const XmlNode& node, PatchParams::Layer params);
}  // namespace RiivolutionContract::Detail
