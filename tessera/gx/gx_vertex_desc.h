// GX entry points of the vertex descriptor and the eight vertex attribute formats, with their getters.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"

// Game thread only. Each marks the shadow dirty only when something changed (or a list is being recorded).
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxDescv(const GXVtxDescList* list);
void GXClearVtxDesc();
// Writes the decoded state's sourceVtxDesc directly (attributes 0-25); no command.
void GXSetSourceVtxDesc(GXAttr attr, GXAttrType type);
void GXGetVtxDesc(GXAttr attr, GXAttrType* type);
// Pairs for attributes 0-20 and 25, then the end marker: 23 entries.
void GXGetVtxDescv(GXVtxDescList* list);

// Formats past 7 warn once and are dropped.
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, uint8_t frac);
void GXSetVtxAttrFmtv(GXVtxFmt fmt, const GXVtxAttrFmtList* list);
void GXGetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt* cnt, GXCompType* type, uint8_t* frac);
// Entries for attributes 9-20, then the end marker: 13 entries.
void GXGetVtxAttrFmtv(GXVtxFmt fmt, GXVtxAttrFmtList* list);
