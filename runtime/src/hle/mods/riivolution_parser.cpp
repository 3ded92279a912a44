// Patch documents and option-defaults documents from their XML text.
#include "hle/mods/riivolution_parser.h"

#include <utility>

namespace RiivolutionContract {
namespace Detail {
// Turns XML trees into plain document records. Unknown elements are skipped and missing attributes
// take defaults, so a document is refused only when its text does not parse or its root element
// has the wrong name or version. Options, choices and patch references each add their own
// parameters as a nearer layer over the inherited ones. Patches are read separately from the
// options that refer to them by id, with the document's root attribute as their fallback.
PatchParams::Layer ReadParams(const XmlNode& node) {
  PatchParams::Layer params;
  for (const XmlNode& child : node.children) {
    if (child.name == "param") params[child.Attribute("name", "")] = child.Attribute("value", "");
  }
  return params;
}
}  // namespace Detail

namespace {
// A missing or malformed default becomes 0, which leaves the option off. With a=1 on the option
// and a=2 on the choice, a patch reference without its own a finds 2.
Option ReadOption(const XmlNode& node) {
  Option option{node.Attribute("name", ""), node.Attribute("id", ""), {}, node.AttributeUint("default", 0)};
  const PatchParams optionParams(Detail::ReadParams(node), {});
  for (const XmlNode& choiceNode : node.children) {
    if (choiceNode.name != "choice") continue;
    // The reference stays valid for the rest of the pass because option.choices grows again only
    // at the next choice element.
    Choice& choice = option.choices.emplace_back(Choice{choiceNode.Attribute("name", ""), {}});
    const PatchParams choiceParams(Detail::ReadParams(choiceNode), optionParams);
    for (const XmlNode& reference : choiceNode.children) {
      if (reference.name != "patch") continue;
      choice.patches.push_back(
          {reference.Attribute("id", ""), PatchParams(Detail::ReadParams(reference), choiceParams)});
    }
  }
  return option;
}

void ReadOptions(const XmlNode& node, Disc& disc) {
  for (const XmlNode& sectionNode : node.children) {
    if (sectionNode.name != "section") continue;
    Section& section = disc.sections.emplace_back(Section{sectionNode.Attribute("name", ""), {}});
    for (const XmlNode& optionNode : sectionNode.children) {
      if (optionNode.name == "option") section.options.push_back(ReadOption(optionNode));
    }
  }
}

// Each kind of entry keeps document order within its own list, but the order between kinds is
// lost: a folder written before a file no longer shows as such.
Patch ReadPatch(const XmlNode& node, const std::string& defaultRoot) {
  Patch patch{node.Attribute("id", ""), node.Attribute("root", ""), {}, {}, {}, {}};
  // An empty root attribute counts as a missing one, so a patch cannot use it to cancel the
  // document's root.
  if (patch.root.empty()) patch.root = defaultRoot;
  for (const XmlNode& child : node.children) {
    if (child.name == "file") {
      patch.files.push_back({child.Attribute("disc", ""), child.Attribute("external", ""),
                             child.AttributeBool("resize", true), child.AttributeBool("create", false),
                             child.AttributeUint("offset", 0), child.AttributeUint("fileoffset", 0),
                             child.AttributeUint("length", 0)});
    } else if (child.name == "folder") {
      patch.folders.push_back({child.Attribute("disc", ""), child.Attribute("external", ""),
                               child.AttributeBool("resize", true), child.AttributeBool("create", false),
                               child.AttributeBool("recursive", true), child.AttributeUint("length", 0)});
    } else if (child.name == "savegame") {
      patch.savegames.push_back({child.Attribute("external", ""), child.AttributeBool("clone", true)});
    } else if (child.name == "memory") {
      patch.memory.push_back({child.AttributeUint("offset", 0), child.Attribute("value", ""),
                              child.Attribute("valuefile", ""), child.Attribute("original", ""),
                              child.AttributeBool("ocarina", false), child.AttributeBool("search", false),
                              child.AttributeUint("align", 1)});
    }
  }
  return patch;
}

// Walks the attributes that are present instead of looking up each name, so an absent one leaves
// its field of disc untouched. A version or disc number that is present but malformed becomes -1
// instead.
void ReadId(const XmlNode& node, Disc& disc) {
  for (const auto& [key, value] : node.attributes) {
    if (key == "game") {
      disc.game = value;
    } else if (key == "developer") {
      disc.developer = value;
    } else if (key == "version") {
      disc.revision = node.AttributeInt("version", -1);
    } else if (key == "disc") {
      disc.disc = node.AttributeInt("disc", -1);
    }
  }
  std::vector<std::string> regions;
  bool anyRegion = false;
  for (const XmlNode& child : node.children) {
    if (child.name != "region") continue;
    anyRegion = true;
    regions.push_back(child.Attribute("type", ""));
  }
  // Without a region element the regions keep their initial value. A region without a type still
  // counts and adds an empty string.
  if (anyRegion) disc.regions = std::move(regions);
}
}  // namespace

std::optional<Disc> ParseString(std::string_view text) {
  const std::optional<XmlNode> root = ParseXml(text);
  // A missing or malformed version reads as -1 and is refused like any other wrong number. The
  // check is on the value, so "0x1" passes as well as "1".
  if (!root || root->name != "wiidisc" || root->AttributeInt("version", -1) != 1) return std::nullopt;
  Disc disc;
  const std::string defaultRoot = root->Attribute("root", "");
  for (const XmlNode& child : root->children) {
    if (child.name == "options") {
      ReadOptions(child, disc);
    } else if (child.name == "patch") {
      disc.patches.push_back(ReadPatch(child, defaultRoot));
    } else if (child.name == "id") {
      ReadId(child, disc);
    }
  }
  return disc;
}

// Config documents carry version 2, unlike the 1 of patch documents. Options keep document order
// and repeats are not merged; a missing default is stored as 0.
std::optional<Config> ParseConfigString(std::string_view text) {
  const std::optional<XmlNode> root = ParseXml(text);
  if (!root || root->name != "riivolution" || root->AttributeInt("version", -1) != 2) return std::nullopt;
  Config config;
  for (const XmlNode& child : root->children) {
    if (child.name == "option") config.options.push_back({child.Attribute("id", ""), child.AttributeUint("default", 0)});
  }
  return config;
}
}  // namespace RiivolutionContract
