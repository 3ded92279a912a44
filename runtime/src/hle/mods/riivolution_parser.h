// The walk of a parsed XML tree into Riivolution records.
#pragma once

#include <map>
#include <string>

#include "hle/mods/riivolution_document.h"
#include "hle/mods/xml_node.h"

namespace RiivolutionContract::Detail {
// `params` with the "param" children of `node` applied in order.
std::map<std::string, std::string> ReadParams(const XmlNode& node, std::map<std::string, std::string> params);
}  // namespace RiivolutionContract::Detail
