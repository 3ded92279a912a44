// The walk of a parsed XML tree into Riivolution records.
#pragma once

#include "hle/mods/riivolution_document.h"
#include "hle/mods/xml_node.h"

namespace RiivolutionContract::Detail {
// The "param" children of `node`, applied in order (a later one of a name wins).
PatchParams::Layer ReadParams(const XmlNode& node);
}  // namespace RiivolutionContract::Detail
