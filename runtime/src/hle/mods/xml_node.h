// A detached copy of an XML element tree, read with pugixml, and the attribute readers of patch documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
class xml_node;
}

namespace RiivolutionContract {
// Elements nested deeper than this make a document unreadable (the copy recurses once per level).
inline constexpr size_t kMaxXmlDepth = 256;
// Documents with more elements than this are unreadable too: the copy costs far more memory than the text.
inline constexpr size_t kMaxXmlElements = size_t{1} << 18;

struct XmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // document order; repeated names kept
  std::vector<XmlNode> children;                                // elements only

  // The first attribute called `name`, else fallback.
  std::string Attribute(std::string_view name, std::string_view fallback) const;
  // Decimal, or hexadecimal after "0x"/"0X"; anything else, or a value above 0xFFFFFFFF, gives fallback.
  uint32_t AttributeUint(std::string_view name, uint32_t fallback) const;
  // One leading '-', then the unsigned rules; the rest taken as a signed 32-bit value.
  int32_t AttributeInt(std::string_view name, int32_t fallback) const;
  // "1", "yes", "true" / "0", "no", "false"; anything else gives fallback.
  bool AttributeBool(std::string_view name, bool fallback) const;
  static uint32_t AttributeUintFromText(std::string_view text, uint32_t fallback);

 private:
  const std::string* Find(std::string_view name) const;
};

// The root element of well-formed UTF-8 XML text, or nothing.
std::optional<XmlNode> ParseXml(std::string_view text);
// Nothing when the element nests deeper than kMaxXmlDepth or holds more than kMaxXmlElements elements.
std::optional<XmlNode> CopyXmlNode(const pugi::xml_node& node);
}  // namespace RiivolutionContract
