// The names of GXAttr, GXCompType, GXCompCnt and GXAttrType in messages.
#include <string>

#include "tessera/pipelines/pipeline.h"

namespace {
// Turns GX enum values into message text for fmt. Each formatter picks a name and passes it to the
// string_view formatter it inherits from. Attributes get theirs from attr_name, the other three
// enums from a table indexed by value. A value that has no name prints as its type and number, so
// a message about invalid state can still be formatted.
std::string attr_name(uint32_t attr) {
  // The name counts from 0 while the value counts from 1: 3 gives GX_VA_TEX2MTXIDX.
  if (attr <= 8) return attr == 0 ? "GX_VA_PNMTXIDX" : fmt::format("GX_VA_TEX{}MTXIDX", attr - 1);
  if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7) return fmt::format("GX_VA_TEX{}", attr - GX_VA_TEX0);
  switch (attr) {
    case GX_VA_POS: return "GX_VA_POS";
    case GX_VA_NRM: return "GX_VA_NRM";
    case GX_VA_CLR0: return "GX_VA_CLR0";
    case GX_VA_CLR1: return "GX_VA_CLR1";
    case GX_POS_MTX_ARRAY: return "GX_POS_MTX_ARRAY";
    case GX_NRM_MTX_ARRAY: return "GX_NRM_MTX_ARRAY";
    case GX_TEX_MTX_ARRAY: return "GX_TEX_MTX_ARRAY";
    case GX_LIGHT_ARRAY: return "GX_LIGHT_ARRAY";
    case GX_VA_NBT: return "GX_VA_NBT";
    case GX_VA_NULL: return "GX_VA_NULL";
    default: return fmt::format("GXAttr({})", attr);
  }
}

// N comes from the array itself, so the bound follows a table that grows, and a name's position
// must equal its enum value. With six GXCompType names, 7 gives "GXCompType(7)".
template <size_t N>
std::string table_name(const char* const (&names)[N], const char* type, uint32_t value) {
  return value < N ? std::string(names[value]) : fmt::format("{}({})", type, value);
}
}  // namespace

fmt::format_context::iterator fmt::formatter<GXAttr>::format(GXAttr value, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(attr_name(value), ctx);
}

fmt::format_context::iterator fmt::formatter<GXCompType>::format(GXCompType value, fmt::format_context& ctx) const {
  // Colours and other components share these numbers, and the value alone does not tell which is
  // meant, so both names are given.
  static constexpr const char* kNames[] = {"GX_U8|GX_RGB565", "GX_S8|GX_RGB8",   "GX_U16|GX_RGBX8",
                                           "GX_S16|GX_RGBA4", "GX_F32|GX_RGBA6", "GX_RGBA8"};
  return fmt::formatter<std::string_view>::format(table_name(kNames, "GXCompType", value), ctx);
}

fmt::format_context::iterator fmt::formatter<GXCompCnt>::format(GXCompCnt value, fmt::format_context& ctx) const {
  static constexpr const char* kNames[] = {"GX_POS_XY|GX_NRM_XYZ|GX_CLR_RGB|GX_TEX_S",
                                           "GX_POS_XYZ|GX_NRM_NBT|GX_CLR_RGBA|GX_TEX_ST", "GX_NRM_NBT3"};
  return fmt::formatter<std::string_view>::format(table_name(kNames, "GXCompCnt", value), ctx);
}

fmt::format_context::iterator fmt::formatter<GXAttrType>::format(GXAttrType value, fmt::format_context& ctx) const {
  static constexpr const char* kNames[] = {"GX_NONE", "GX_DIRECT", "GX_INDEX8", "GX_INDEX16"};
  return fmt::formatter<std::string_view>::format(table_name(kNames, "GXAttrType", value), ctx);
}
