// The game's EFB copy set-up and texture copy, and the record of texture-copy destinations in guest RAM that
// DMA-style writes invalidate. Guest thread only.
#pragma once

#include <cstdint>

extern "C" {
void GX__SetDispCopySrc_80035b80(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GX__SetTexCopySrc_80035bc0(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GX__SetDispCopyDst_80035c00(uint32_t width, uint32_t height);
void GX__SetTexCopyDst_80035c30(uint32_t width, uint32_t height, uint32_t format, uint32_t mipmap);
void GX__SetDispCopyFrame2Field_80035d40(uint32_t mode);
void GX__SetCopyClamp_80035d60(uint32_t clamp);
void GX__SetCopyFilter_800361a0(uint32_t antiAlias, uint32_t samplePattern, uint32_t verticalFilter,
                                uint32_t filterWeights);
void GX__SetDispCopyGamma_80036390(uint32_t gamma);
void GX__CopyTex_800364f0(uint32_t destination, uint32_t clear);
}

// Forgets every recorded copy destination whose latest copy overlaps [guestAddr, guestAddr + length) (any mirror)
// and destroys its copy texture; lands the copies still owed to those whose longer, older copy reaches it.
void InvalidateEfbCopyDestinationsForRange(uint32_t guestAddr, uint32_t length);
// Writes into guest RAM the copies still owed to the recorded destinations overlapping the range, before the CPU
// reads it.
void LandEfbCopiesForRange(uint32_t guestAddr, uint32_t length);
