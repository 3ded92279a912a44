// The vertex descriptor and attribute-format shadow words, with change detection against the decoded state.
#include "tessera/gx/gx_vertex_desc.h"

#include "tessera/fifo/fifo.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"

using namespace tessera::gx;

namespace {
// Stores one attribute's type in the descriptor words (SETVCDATTR).
void set_vcd_attr(uint32_t attr, uint32_t type) {
  GXData& d = *__gx;
  if (attr <= 8) {
    // These attributes are plain on/off flags, each at the bit of its own number, so a nonzero
    // type of whatever kind just sets the bit.
    d.vcdLo = set_bits(d.vcdLo, attr, 1, type != 0);
  } else if (attr == GX_VA_POS) {
    d.vcdLo = set_bits(d.vcdLo, 9, 2, type);
  } else if (attr == GX_VA_NRM || attr == GX_VA_NBT) {
    (attr == GX_VA_NRM ? d.hasNormal : d.hasNbt) = type != 0;
    // The normal and NBT share one type. Type 0 only drops the flag, because the other attribute
    // may still be using the stored type.
    if (type != 0) d.normalType = type;
  } else if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
    d.vcdLo = set_bits(d.vcdLo, attr == GX_VA_CLR0 ? 13 : 15, 2, type);
  } else if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7) {
    // Two bits per texture coordinate: the fourth one (index 3) sits in bits 6-7.
    d.vcdHi = set_bits(d.vcdHi, 2 * (attr - GX_VA_TEX0), 2, type);
  }
  // Rebuilt from both flags after every update. With both clear the field is 0, whatever
  // normalType still holds.
  d.vcdLo = set_bits(d.vcdLo, 11, 2, d.hasNormal || d.hasNbt ? d.normalType : 0);
}

// The shadow fields that set_vcd_attr can change, copied so that a setter can compare before and
// after. The flags are needed besides the words: a list that swaps the normal for an NBT of the
// same type leaves vcdLo as it was.
struct DescWords {
  uint32_t lo, hi, normalType;
  uint8_t hasNormal, hasNbt;
  bool operator==(const DescWords&) const = default;
};
DescWords desc_words() { return {__gx->vcdLo, __gx->vcdHi, __gx->normalType, __gx->hasNormal, __gx->hasNbt}; }

// Compares with the decoded state rather than the shadow, since the two can disagree while
// commands are pending. An attribute past the table reports no difference and leaves the decision
// to the caller's other tests.
bool differs_from_decoded(uint32_t attr, uint32_t type) {
  return attr < kAttrCount && g_gxState.vtxDesc[attr] != type;
}

// Stores one attribute's format in the three words of fmt (SETVAT).
void set_vat(uint32_t fmt, uint32_t attr, uint32_t cnt, uint32_t type, uint32_t frac) {
  // fmt indexes the arrays unchecked here; the public setters reject values above 7 before they
  // get this far.
  uint32_t& a = __gx->vatA[fmt];
  uint32_t& b = __gx->vatB[fmt];
  uint32_t& c = __gx->vatC[fmt];
  // Packs one attribute from bit `at` upwards: one bit of count, three of type and, if wanted,
  // five of fraction. Attribute 13 at bit 21 thus has its count in bit 21, its type in 22-24 and
  // its fraction in 25-29.
  const auto place = [&](uint32_t* word, uint32_t at, bool hasFrac) {
    *word = set_bits(set_bits(*word, at, 1, cnt), at + 1, 3, type);
    if (hasFrac) *word = set_bits(*word, at + 4, 5, frac);
  };
  switch (attr) {
    case GX_VA_POS: place(&a, 0, true); break;
    case GX_VA_NRM:
    case GX_VA_NBT:
      // The count field has one bit, too few for GX_NRM_NBT3, so that value is stored as count 1
      // with bit 31 set as well. Writing bit 31 each time clears it when the count goes back to
      // another value. frac is not stored for normals; the getter derives it from the type.
      a = set_bits(set_bits(a, 9, 1, cnt == GX_NRM_NBT3 ? 1 : cnt), 10, 3, type);
      a = set_bits(a, 31, 1, cnt == GX_NRM_NBT3);
      break;
    case GX_VA_CLR0: place(&a, 13, false); break;
    case GX_VA_CLR1: place(&a, 17, false); break;
    case 13: place(&a, 21, true); break;
    case 14: place(&b, 0, true); break;
    case 15: place(&b, 9, true); break;
    case 16: place(&b, 18, true); break;
    // This attribute straddles two words: count and type fill bits 27-30 of b, and the fraction,
    // which no longer fits, goes to the bottom of c.
    case 17:
      place(&b, 27, false);
      c = set_bits(c, 0, 5, frac);
      break;
    case 18: place(&c, 5, true); break;
    case 19: place(&c, 14, true); break;
    case 20: place(&c, 23, true); break;
    default: break;
  }
}

bool format_counts_as_change(uint32_t fmt, uint32_t attr, uint32_t cnt, uint32_t type, uint32_t frac) {
  // No decoded entry is compared for these attributes, so they count as a change, even though
  // set_vat stores nothing for them.
  if (attr < GX_VA_POS || attr >= kAttrCount) return true;
  const auto& decoded = g_gxState.vtxFormats[fmt][attr];
  return decoded.compCount != cnt || decoded.compType != type || decoded.frac != frac;
}

void set_attr_fmt(uint32_t fmt, uint32_t attr, uint32_t cnt, uint32_t type, uint8_t frac) {
  // Taken before set_vat overwrites the words; a later copy would compare equal every time.
  const uint32_t before[3] = {__gx->vatA[fmt], __gx->vatB[fmt], __gx->vatC[fmt]};
  set_vat(fmt, attr, cnt, type, frac);
  const bool wordsChanged =
      before[0] != __gx->vatA[fmt] || before[1] != __gx->vatB[fmt] || before[2] != __gx->vatC[fmt];
  // While a list is being recorded the format is marked even if nothing changed, because the state
  // when the list is replayed may differ from the state now.
  if (format_counts_as_change(fmt, attr, cnt, type, frac) || tessera::gx::fifo::in_display_list() ||
      wordsChanged) {
    __gx->dirtyState |= dirty::VertexFormats;
    // One bit per format: format 3 sets 0x08. The eight formats just fill the byte.
    __gx->dirtyVat |= static_cast<uint8_t>(1u << fmt);
  }
}
}  // namespace

void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
  const DescWords before = desc_words();
  set_vcd_attr(attr, type);
  if (differs_from_decoded(attr, type) || fifo::in_display_list() || !(desc_words() == before)) {
    __gx->dirtyState |= dirty::VertexDesc;
  }
}

void GXSetVtxDescv(const GXVtxDescList* list) {
  const DescWords before = desc_words();
  bool changed = false;
  // Only GX_VA_NULL ends the walk, so the list must contain it. A list holding nothing else leaves
  // the words alone and marks the descriptor dirty only during recording.
  for (; list->attr != GX_VA_NULL; ++list) {
    set_vcd_attr(list->attr, list->type);
    // Gathered per entry, because a later entry may set the same attribute again and hide the
    // difference from the word comparison below.
    changed |= differs_from_decoded(list->attr, list->type);
  }
  if (changed || fifo::in_display_list() || !(desc_words() == before)) __gx->dirtyState |= dirty::VertexDesc;
}

void GXClearVtxDesc() {
  // Replaces the whole word, so the matrix-index flags, normal and colours go too. normalType may
  // stay, as it has no effect while both flags are 0.
  __gx->vcdLo = 0x200;  // position direct
  __gx->vcdHi = 0;
  __gx->hasNormal = 0;
  __gx->hasNbt = 0;
  __gx->dirtyState |= dirty::VertexDesc;
}

void GXSetSourceVtxDesc(GXAttr attr, GXAttrType type) {
  if (attr < kAttrCount) g_gxState.sourceVtxDesc[attr] = type;
}

void GXGetVtxDesc(GXAttr attr, GXAttrType* type) {
  const GXData& d = *__gx;
  // Stays 0 for an attribute that matches none of the tests below. The normal and NBT read the
  // same bits, so their flags decide which of them reports the type.
  uint32_t value = 0;
  if (attr <= 8) value = bits(d.vcdLo, attr, 1);
  else if (attr == GX_VA_POS) value = bits(d.vcdLo, 9, 2);
  else if (attr == GX_VA_NRM) value = d.hasNormal ? bits(d.vcdLo, 11, 2) : 0;
  else if (attr == GX_VA_CLR0) value = bits(d.vcdLo, 13, 2);
  else if (attr == GX_VA_CLR1) value = bits(d.vcdLo, 15, 2);
  else if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7) value = bits(d.vcdHi, 2 * (attr - GX_VA_TEX0), 2);
  else if (attr == GX_VA_NBT) value = d.hasNbt ? bits(d.vcdLo, 11, 2) : 0;
  *type = static_cast<GXAttrType>(value);
}

void GXGetVtxDescv(GXVtxDescList* list) {
  for (uint32_t attr = 0; attr <= GX_VA_TEX7; ++attr, ++list) {
    list->attr = static_cast<GXAttr>(attr);
    GXGetVtxDesc(list->attr, &list->type);
  }
  // NBT's number does not follow the texture coordinates, so it is added by hand. The loop has
  // already moved list on to the free entry.
  list->attr = GX_VA_NBT;
  GXGetVtxDesc(GX_VA_NBT, &list->type);
  (++list)->attr = GX_VA_NULL;
}

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, uint8_t frac) {
  if (out_of_range("GXSetVtxAttrFmt: vertex format", fmt, 8)) return;
  set_attr_fmt(fmt, attr, cnt, type, frac);
}

void GXSetVtxAttrFmtv(GXVtxFmt fmt, const GXVtxAttrFmtList* list) {
  if (out_of_range("GXSetVtxAttrFmtv: vertex format", fmt, 8)) return;
  for (; list->attr != GX_VA_NULL; ++list) set_attr_fmt(fmt, list->attr, list->cnt, list->type, list->frac);
}

void GXGetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt* cnt, GXCompType* type, uint8_t* frac) {
  // Returned as they are for a format above 7 or an attribute without a format, so the outputs are
  // written in every case.
  uint32_t count = 1, compType = 0, fraction = 0;
  if (!out_of_range("GXGetVtxAttrFmt: vertex format", fmt, 8)) {
    const uint32_t a = __gx->vatA[fmt], b = __gx->vatB[fmt], c = __gx->vatC[fmt];
    const auto field = [&](uint32_t word, uint32_t at, bool hasFrac) {
      count = bits(word, at, 1);
      compType = bits(word, at + 1, 3);
      fraction = hasFrac ? bits(word, at + 4, 5) : 0;
    };
    switch (static_cast<uint32_t>(attr)) {
      case GX_VA_POS: field(a, 0, true); break;
      case GX_VA_NRM:
      case GX_VA_NBT: {
        compType = bits(a, 10, 3);
        // Undoes the split made in set_vat: bit 9 clear is 0, bit 9 alone is 1, and bits 9 and 31
        // together are 2.
        count = bits(a, 9, 1) == 0 ? 0 : bits(a, 31, 1) ? 2 : 1;
        // A normal's fraction follows from its type: with 6 bits the signed byte 64 means 1.0, and
        // with 14 bits 16384 does.
        fraction = compType == GX_S8 ? 6 : compType == GX_S16 ? 14 : 0;
        break;
      }
      case GX_VA_CLR0: field(a, 13, false); break;
      case GX_VA_CLR1: field(a, 17, false); break;
      case 13: field(a, 21, true); break;
      case 14: field(b, 0, true); break;
      case 15: field(b, 9, true); break;
      case 16: field(b, 18, true); break;
      case 17:
        field(b, 27, false);
        // Must follow the call to field, which sets the fraction to 0 when hasFrac is false.
        fraction = bits(c, 0, 5);
        break;
      case 18: field(c, 5, true); break;
      case 19: field(c, 14, true); break;
      case 20: field(c, 23, true); break;
      default: break;
    }
  }
  *cnt = static_cast<GXCompCnt>(count);
  *type = static_cast<GXCompType>(compType);
  *frac = static_cast<uint8_t>(fraction);
}

// A format above 7 still fills the list, with the getter's default values in each entry.
void GXGetVtxAttrFmtv(GXVtxFmt fmt, GXVtxAttrFmtList* list) {
  for (uint32_t attr = GX_VA_POS; attr <= GX_VA_TEX7; ++attr, ++list) {
    list->attr = static_cast<GXAttr>(attr);
    GXGetVtxAttrFmt(fmt, list->attr, &list->cnt, &list->type, &list->frac);
  }
  list->attr = GX_VA_NULL;
}
