// Reading XML text into a detached element tree, and the number and flag rules of its attributes.
#include "hle/mods/xml_node.h"

#include <pugixml.hpp>

namespace RiivolutionContract {
namespace {
// Parses XML with pugixml and copies its elements into a tree that owns its strings, so the tree
// outlives the parser's document. The copy goes depth first with one element count shared by all
// branches; passing the depth or element limit discards the whole tree instead of cutting it
// short. The attribute readers report no errors: a malformed number or flag gives the caller's
// fallback.
bool CopyInto(const pugi::xml_node& source, XmlNode& target, size_t depth, size_t& elementCount) {
  if (depth > kMaxXmlDepth || ++elementCount > kMaxXmlElements) return false;
  target.name = source.name();
  for (const pugi::xml_attribute& attribute : source.attributes()) {
    target.attributes.emplace_back(attribute.name(), attribute.value());
  }
  for (const pugi::xml_node& child : source.children()) {
    if (child.type() != pugi::node_element) continue;
    if (!CopyInto(child, target.children.emplace_back(), depth + 1, elementCount)) return false;
  }
  return true;
}

bool HexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that HexDigit accepts; others would fall through to the uppercase case. 'F'
// gives 15.
uint32_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}
}  // namespace

// The first attribute of a name wins. The pointer is good only while the attribute list is
// unchanged.
const std::string* XmlNode::Find(std::string_view attributeName) const {
  for (const auto& [key, value] : attributes) {
    if (key == attributeName) return &value;
  }
  return nullptr;
}

// An attribute that is present but empty returns "", not the fallback, unlike in the number
// readers.
std::string XmlNode::Attribute(std::string_view attributeName, std::string_view fallback) const {
  const std::string* value = Find(attributeName);
  return value != nullptr ? *value : std::string(fallback);
}

// Takes decimal or 0x-prefixed hex: "0x1F" goes 1, then 1 * 16 + 15 = 31. A bare "0x" is too short
// for the prefix, so it is read as decimal and fails at the x.
uint32_t XmlNode::AttributeUint(std::string_view attributeName, uint32_t fallback) const {
  const std::string* value = Find(attributeName);
  if (value == nullptr || value->empty()) return fallback;
  std::string_view digits = *value;
  uint64_t radix = 10;
  if (digits.size() >= 3 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    radix = 16;
  }
  uint64_t accumulated = 0;
  for (const char c : digits) {
    const bool valid = radix == 16 ? HexDigit(c) : (c >= '0' && c <= '9');
    if (!valid) return fallback;
    accumulated = accumulated * radix + DigitValue(c);
    // Checked after each digit, so the 64-bit sum cannot overflow: "4294967296" stops here with
    // the fallback.
    if (accumulated > 0xFFFFFFFFu) return fallback;
  }
  return static_cast<uint32_t>(accumulated);
}

// Wraps the text in a temporary node so that signed values share the unsigned digit rules, hex
// included.
uint32_t XmlNode::AttributeUintFromText(std::string_view text, uint32_t fallback) {
  XmlNode node;
  node.attributes.emplace_back("v", std::string(text));
  return node.AttributeUint("v", fallback);
}

// The sign is taken off first, so "-0x10" gives -16, while "--5" leaves "-5", which is no number,
// and gives the fallback. A magnitude of 0x80000000 marks a failed read.
int32_t XmlNode::AttributeInt(std::string_view attributeName, int32_t fallback) const {
  const std::string* value = Find(attributeName);
  if (value == nullptr || value->empty()) return fallback;
  std::string_view rest = *value;
  const bool negative = rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  constexpr uint32_t kFailed = 0x80000000u;
  const uint32_t magnitude = AttributeUintFromText(rest, kFailed);
  if (magnitude == kFailed) return fallback;
  const auto signedValue = static_cast<int32_t>(magnitude);
  return negative ? -signedValue : signedValue;
}

// The words match exactly, so "True" gives the fallback.
bool XmlNode::AttributeBool(std::string_view attributeName, bool fallback) const {
  const std::string* value = Find(attributeName);
  if (value == nullptr) return fallback;
  if (*value == "1" || *value == "yes" || *value == "true") return true;
  if (*value == "0" || *value == "no" || *value == "false") return false;
  return fallback;
}

std::optional<XmlNode> CopyXmlNode(const pugi::xml_node& node) {
  XmlNode copy;
  size_t elementCount = 0;
  // The root counts as depth 1.
  if (!CopyInto(node, copy, 1, elementCount)) return std::nullopt;
  return copy;
}

std::optional<XmlNode> ParseXml(std::string_view text) {
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) return std::nullopt;
  // Skips a leading declaration or comments to reach the root element.
  const pugi::xml_node root = document.document_element();
  if (!root) return std::nullopt;
  return CopyXmlNode(root);
}
}  // namespace RiivolutionContract
