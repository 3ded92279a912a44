// The GX replacements' registrations at their guest addresses.
#include "hle/gx/gx_registration.h"

#include "cpu/native_registration.h"
#include "hle/gx/gx_begin.h"
#include "hle/gx/gx_breakpoints.h"
#include "hle/gx/gx_display_list_call.h"
#include "hle/gx/gx_display_list_record.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "hle/gx/gx_engine_draw.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_init.h"
#include "hle/gx/gx_pixel_tev_overrides.h"
#include "hle/gx/gx_tex_load.h"
#include "hle/gx/gx_tex_obj_init.h"
#include "hle/gx/gx_texture_invalidate.h"
#include "hle/gx/gx_transform_overrides.h"
#include "hle/gx/gx_vertex_desc_overrides.h"

// Builds one table that ties guest code addresses to native functions and hands it out as a
// read-only view. Each row joins a function given as a template argument, the guest address it
// stands at and a name string. One function may serve several addresses: GX__InitTexObj_80037030
// has its own entry and seven more inside the guest routine, and EGG__DrawGX__SetVtxState_HLE has
// two. Including a header registers nothing by itself: __GX__FifoInit_80033710 and
// GX__InitFifoBase_80032d10 are declared in gx_init.h but have no row.
std::span<const TranslatedFunctionInfo> GxRegistrations() {
  // Built once, on the first call, and kept until the program ends. The array length comes from
  // the rows, so a new one needs no count changed. Function, address and name are written
  // separately in each row, and nothing here compares them: when a row is copied, all three must
  // be edited, since a stale address would tie the function to the wrong guest routine. The two
  // DrawQuad rows also pass kNonvolatileFprMaskBits; the others leave that argument at its
  // default.
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&GXEnableBreakPt_HLE>(0x80033620, "GXEnableBreakPt_HLE"),
      NativeRegistration<&GXDisableBreakPt_HLE>(0x800336C0, "GXDisableBreakPt_HLE"),
      // Draw begin and end: the per-vertex stream.
      NativeRegistration<&GX__Begin_800357d0>(0x800357D0, "GX__Begin_800357d0"),
      NativeRegistration<&GX__End_80133a30>(0x80133A30, "GX__End_80133a30"),
      NativeRegistration<&GX__End_80138110>(0x80138110, "GX__End_80138110"),
      // Frame boundary and synchronisation.
      NativeRegistration<&GX__CopyDisp_800363b0>(0x800363B0, "GX__CopyDisp_800363b0"),
      NativeRegistration<&GX__DrawDone_800350e0>(0x800350E0, "GX__DrawDone_800350e0"),
      NativeRegistration<&GX__FinishInterruptHandler_80035460>(0x80035460, "GX__FinishInterruptHandler_80035460"),
      NativeRegistration<&GX__PixModeSync_800351b0>(0x800351B0, "GX__PixModeSync_800351b0"),
      NativeRegistration<&GX__SetDrawSync_80035020>(0x80035020, "GX__SetDrawSync_80035020"),
      // Initialisation, FIFO objects, guest state block.
      NativeRegistration<&GX__Init_80031de0>(0x80031DE0, "GX__Init_80031de0"),
      NativeRegistration<&GX__SetCPUFifo_80032ea0>(0x80032EA0, "GX__SetCPUFifo_80032ea0"),
      NativeRegistration<&GX__SetGPFifo_80033080>(0x80033080, "GX__SetGPFifo_80033080"),
      NativeRegistration<&__GX__SaveFifo_80033310>(0x80033310, "__GX__SaveFifo_80033310"),
      NativeRegistration<&GX__GetCPUFifo_80033470>(0x80033470, "GX__GetCPUFifo_80033470"),
      NativeRegistration<&__GX__PEInit_800354e0>(0x800354E0, "__GX__PEInit_800354e0"),
      NativeRegistration<&__GX__InitRevisionBits_80031cb0>(0x80031CB0, "__GX__InitRevisionBits_80031cb0"),
      NativeRegistration<&__GX__SetSUTexRegs_80037c00>(0x80037C00, "__GX__SetSUTexRegs_80037c00"),
      NativeRegistration<&__GX__SetTmemConfig_80037D70>(0x80037D70, "__GX__SetTmemConfig_80037D70"),
      NativeRegistration<&__GX__FlushTextureState_80038550>(0x80038550, "__GX__FlushTextureState_80038550"),
      NativeRegistration<&GX__ClearBoundingBox_80036650>(0x80036650, "GX__ClearBoundingBox_80036650"),
      NativeRegistration<&GX__ResetWriteGatherPipe_80034cb0>(0x80034CB0, "GX__ResetWriteGatherPipe_80034cb0"),
      // Vertex descriptors, formats, arrays, texture coordinates, lines and points.
      NativeRegistration<&GX__ClearVtxDesc_800341f0>(0x800341F0, "GX__ClearVtxDesc_800341f0"),
      NativeRegistration<&GX__SetVtxDesc_80033940>(0x80033940, "GX__SetVtxDesc_80033940"),
      NativeRegistration<&GX__SetVtxDescv_80033bb0>(0x80033BB0, "GX__SetVtxDescv_80033bb0"),
      NativeRegistration<&GX__GetVtxDesc_80033fa0>(0x80033FA0, "GX__GetVtxDesc_80033fa0"),
      NativeRegistration<&GX__GetVtxDescv_80034160>(0x80034160, "GX__GetVtxDescv_80034160"),
      NativeRegistration<&GX__SetVtxAttrFmt_80034230>(0x80034230, "GX__SetVtxAttrFmt_80034230"),
      NativeRegistration<&GX__SetVtxAttrFmtv_800343d0>(0x800343D0, "GX__SetVtxAttrFmtv_800343d0"),
      NativeRegistration<&GX__GetVtxAttrFmt_80034620>(0x80034620, "GX__GetVtxAttrFmt_80034620"),
      NativeRegistration<&GX__GetVtxAttrFmtv_80034880>(0x80034880, "GX__GetVtxAttrFmtv_80034880"),
      NativeRegistration<&GX__SetArray_80034900>(0x80034900, "GX__SetArray_80034900"),
      NativeRegistration<&GX__SetArray_80034788>(0x80034788, "GX__SetArray_80034788"),
      NativeRegistration<&GX__SetNumTexGens_80034ba0>(0x80034BA0, "GX__SetNumTexGens_80034ba0"),
      NativeRegistration<&GX__SetTexCoordGen2_80034950>(0x80034950, "GX__SetTexCoordGen2_80034950"),
      NativeRegistration<&GX__EnableTexOffsets_80035a80>(0x80035A80, "GX__EnableTexOffsets_80035a80"),
      NativeRegistration<&GX__SetTexCoordScaleManually_80037A10>(0x80037A10, "GX__SetTexCoordScaleManually_80037A10"),
      NativeRegistration<&GX__SetTexCoordBias_80037b00>(0x80037B00, "GX__SetTexCoordBias_80037b00"),
      NativeRegistration<&GX__SetLineWidth_80035a00>(0x80035A00, "GX__SetLineWidth_80035a00"),
      NativeRegistration<&GX__SetPointSize_80035a40>(0x80035A40, "GX__SetPointSize_80035a40"),
      NativeRegistration<&GX__DrawSphere_800393d0>(0x800393D0, "GX__DrawSphere_800393d0"),
      // Pixel, TEV, indirect texturing, channels and lights.
      NativeRegistration<&GX__SetNumIndStages_80038440>(0x80038440, "GX__SetNumIndStages_80038440"),
      NativeRegistration<&GX__SetIndTexOrder_80038370>(0x80038370, "GX__SetIndTexOrder_80038370"),
      NativeRegistration<&GX__SetIndTexCoordScale_80038270>(0x80038270, "GX__SetIndTexCoordScale_80038270"),
      NativeRegistration<&GX__SetIndTexMtx_80038130>(0x80038130, "GX__SetIndTexMtx_80038130"),
      NativeRegistration<&GX__SetTevDirect_80038460>(0x80038460, "GX__SetTevDirect_80038460"),
      NativeRegistration<&GX__SetTevIndWarp_800384b0>(0x800384B0, "GX__SetTevIndWarp_800384b0"),
      NativeRegistration<&GX__SetTevIndirect_800380c0>(0x800380C0, "GX__SetTevIndirect_800380c0"),
      NativeRegistration<&GX__LoadLightObjImm_80036AE0>(0x80036AE0, "GX__LoadLightObjImm_80036AE0"),
      NativeRegistration<&GX__SetChanAmbColor_80036ba0>(0x80036BA0, "GX__SetChanAmbColor_80036ba0"),
      NativeRegistration<&GX__SetChanMatColor_80036C80>(0x80036C80, "GX__SetChanMatColor_80036C80"),
      NativeRegistration<&GX__SetNumChans_80036d60>(0x80036D60, "GX__SetNumChans_80036d60"),
      NativeRegistration<&GX__SetChanCtrl_80036D90>(0x80036D90, "GX__SetChanCtrl_80036D90"),
      NativeRegistration<&GX__SetBlendMode_800390f0>(0x800390F0, "GX__SetBlendMode_800390f0"),
      NativeRegistration<&GX__SetColorUpdate_80039140>(0x80039140, "GX__SetColorUpdate_80039140"),
      NativeRegistration<&GX__SetAlphaUpdate_80039170>(0x80039170, "GX__SetAlphaUpdate_80039170"),
      NativeRegistration<&GX__SetZMode_800391A0>(0x800391A0, "GX__SetZMode_800391A0"),
      NativeRegistration<&GX__SetZCompLoc_800391E0>(0x800391E0, "GX__SetZCompLoc_800391E0"),
      NativeRegistration<&GX__SetPixelFmt_80039210>(0x80039210, "GX__SetPixelFmt_80039210"),
      NativeRegistration<&GX__SetDither_800392C0>(0x800392C0, "GX__SetDither_800392C0"),
      NativeRegistration<&GX__SetDstAlpha_800392f0>(0x800392F0, "GX__SetDstAlpha_800392f0"),
      NativeRegistration<&GX__SetFog_80038c50>(0x80038C50, "GX__SetFog_80038c50"),
      NativeRegistration<&GX__SetAlphaCompare_800389F0>(0x800389F0, "GX__SetAlphaCompare_800389F0"),
      NativeRegistration<&GX__SetZTexture_80038a30>(0x80038A30, "GX__SetZTexture_80038a30"),
      NativeRegistration<&GX__SetCullMode_80035ac0>(0x80035AC0, "GX__SetCullMode_80035ac0"),
      NativeRegistration<&GX__SetCoPlanar_80035b10>(0x80035B10, "GX__SetCoPlanar_80035b10"),
      NativeRegistration<&GX__SetClipMode_80039f30>(0x80039F30, "GX__SetClipMode_80039f30"),
      NativeRegistration<&GX__SetNumTevStages_80038c20>(0x80038C20, "GX__SetNumTevStages_80038c20"),
      NativeRegistration<&GX__SetTevOp_80038580>(0x80038580, "GX__SetTevOp_80038580"),
      NativeRegistration<&GX__SetTevOrder_80038ac0>(0x80038AC0, "GX__SetTevOrder_80038ac0"),
      NativeRegistration<&GX__SetTevColorIn_80038620>(0x80038620, "GX__SetTevColorIn_80038620"),
      NativeRegistration<&GX__SetTevAlphaIn_80038660>(0x80038660, "GX__SetTevAlphaIn_80038660"),
      NativeRegistration<&GX__SetTevColorOp_800386a0>(0x800386A0, "GX__SetTevColorOp_800386a0"),
      NativeRegistration<&GX__SetTevAlphaOp_80038700>(0x80038700, "GX__SetTevAlphaOp_80038700"),
      NativeRegistration<&GX__SetTevColor_80038760>(0x80038760, "GX__SetTevColor_80038760"),
      NativeRegistration<&GX__SetTevColorS10_800387c0>(0x800387C0, "GX__SetTevColorS10_800387c0"),
      NativeRegistration<&GX__SetTevKColor_80038830>(0x80038830, "GX__SetTevKColor_80038830"),
      NativeRegistration<&GX__SetTevKColorSel_80038890>(0x80038890, "GX__SetTevKColorSel_80038890"),
      NativeRegistration<&GX__SetTevKAlphaSel_800388e0>(0x800388E0, "GX__SetTevKAlphaSel_800388e0"),
      NativeRegistration<&GX__SetTevSwapModeTable_80038970>(0x80038970, "GX__SetTevSwapModeTable_80038970"),
      NativeRegistration<&GX__SetTevSwapMode_80038930>(0x80038930, "GX__SetTevSwapMode_80038930"),
      // Transforms, viewport and scissor.
      NativeRegistration<&GX__SetViewport_80039db0>(0x80039DB0, "GX__SetViewport_80039db0"),
      NativeRegistration<&GX__SetViewportJitter_80039D70>(0x80039D70, "GX__SetViewportJitter_80039D70"),
      NativeRegistration<&GX__GetViewportv_80039de0>(0x80039DE0, "GX__GetViewportv_80039de0"),
      NativeRegistration<&GX__SetProjection_800399e0>(0x800399E0, "GX__SetProjection_800399e0"),
      NativeRegistration<&GX__SetProjectionv_80039A50>(0x80039A50, "GX__SetProjectionv_80039A50"),
      NativeRegistration<&GX__GetProjectionv_80039aa0>(0x80039AA0, "GX__GetProjectionv_80039aa0"),
      NativeRegistration<&GX__LoadPosMtxImm_80039ae0>(0x80039AE0, "GX__LoadPosMtxImm_80039ae0"),
      NativeRegistration<&GX__LoadPosMtxIndx_80039b30>(0x80039B30, "GX__LoadPosMtxIndx_80039b30"),
      NativeRegistration<&GX__LoadNrmMtxImm_80039B60>(0x80039B60, "GX__LoadNrmMtxImm_80039B60"),
      NativeRegistration<&GX__LoadNrmMtxIndx3x3_80039bc0>(0x80039BC0, "GX__LoadNrmMtxIndx3x3_80039bc0"),
      NativeRegistration<&GX__LoadTexMtxImm_80039C20>(0x80039C20, "GX__LoadTexMtxImm_80039C20"),
      NativeRegistration<&GX__SetCurrentMtx_80039C00>(0x80039C00, "GX__SetCurrentMtx_80039C00"),
      NativeRegistration<&GX__SetZScaleOffset_80039E00>(0x80039E00, "GX__SetZScaleOffset_80039E00"),
      NativeRegistration<&GX__SetScissor_80039E30>(0x80039E30, "GX__SetScissor_80039E30"),
      NativeRegistration<&GX__SetScissorBoxOffset_80039ef0>(0x80039EF0, "GX__SetScissorBoxOffset_80039ef0"),
      // Engine drawing routines.
      NativeRegistration<&nw4r__lyt__detail__DrawQuad_801a2e60>(0x801A2E60, "nw4r__lyt__detail__DrawQuad_801a2e60",
                                                                kNonvolatileFprMaskBits),
      NativeRegistration<&nw4r__lyt__detail__DrawQuad_801a33c0>(0x801A33C0, "nw4r__lyt__detail__DrawQuad_801a33c0",
                                                                kNonvolatileFprMaskBits),
      NativeRegistration<&EGG__DrawGX__SetVtxState_HLE>(0x801A7AE0, "EGG__DrawGX__SetVtxState_HLE"),
      NativeRegistration<&EGG__DrawGX__SetVtxState_HLE>(0x801A7E28, "EGG__DrawGX__SetVtxState_HLE"),
      // Texture and TLUT object set-up; the format switch's entries inside GXInitTexObj do the whole set-up.
      NativeRegistration<&GX__InitTexObj_80037030>(0x80037030, "GX__InitTexObj_80037030"),
      NativeRegistration<&GX__InitTexObj_80037030>(0x80037170, "GX__InitTexObj_switch_80037170"),
      NativeRegistration<&GX__InitTexObj_80037030>(0x80037174, "GX__InitTexObj_caseD_0_80037174"),
      NativeRegistration<&GX__InitTexObj_80037030>(0x80037188, "GX__InitTexObj_caseD_1_80037188"),
      NativeRegistration<&GX__InitTexObj_80037030>(0x8003719C, "GX__InitTexObj_caseD_3_8003719C"),
      NativeRegistration<&GX__InitTexObj_80037030>(0x800371B0, "GX__InitTexObj_caseD_6_800371B0"),
      NativeRegistration<&GX__InitTexObj_80037030>(0x800371C4, "GX__InitTexObj_caseD_e_800371c4"),
      NativeRegistration<&GX__InitTexObj_80037030>(0x800371D8, "GX__InitTexObj_caseD_7_800371d8"),
      NativeRegistration<&GX__InitTexObjCI_80037240>(0x80037240, "GX__InitTexObjCI_80037240"),
      NativeRegistration<&GX__InitTexObjLOD_80037290>(0x80037290, "GX__InitTexObjLOD_80037290"),
      NativeRegistration<&GX__InitTexObjWrapMode_800373b0>(0x800373B0, "GX__InitTexObjWrapMode_800373b0"),
      NativeRegistration<&GX__InitTexObjTlut_800373d0>(0x800373D0, "GX__InitTexObjTlut_800373d0"),
      NativeRegistration<&GX__InitTexObjFilter_800373e0>(0x800373E0, "GX__InitTexObjFilter_800373e0"),
      NativeRegistration<&GX__InitTexObjUserData_80037410>(0x80037410, "GX__InitTexObjUserData_80037410"),
      NativeRegistration<&GX__GetTexObjAll_80037430>(0x80037430, "GX__GetTexObjAll_80037430"),
      NativeRegistration<&GX__GetTexObjLODAll_80037520>(0x80037520, "GX__GetTexObjLODAll_80037520"),
      NativeRegistration<&GX__InitTlutObj_800377e0>(0x800377E0, "GX__InitTlutObj_800377e0"),
      // Texture and TLUT loading.
      NativeRegistration<&GX__LoadTexObj_80037780>(0x80037780, "GX__LoadTexObj_80037780"),
      NativeRegistration<&GX__LoadTexObjPreLoaded_80037610>(0x80037610, "GX__LoadTexObjPreLoaded_80037610"),
      NativeRegistration<&GX__LoadTlut_80037810>(0x80037810, "GX__LoadTlut_80037810"),
      NativeRegistration<&GX__InvalidateTexAll_80037980>(0x80037980, "GX__InvalidateTexAll_80037980"),
      // EFB copies.
      NativeRegistration<&GX__SetDispCopySrc_80035b80>(0x80035B80, "GX__SetDispCopySrc_80035b80"),
      NativeRegistration<&GX__SetTexCopySrc_80035bc0>(0x80035BC0, "GX__SetTexCopySrc_80035bc0"),
      NativeRegistration<&GX__SetDispCopyDst_80035c00>(0x80035C00, "GX__SetDispCopyDst_80035c00"),
      NativeRegistration<&GX__SetTexCopyDst_80035c30>(0x80035C30, "GX__SetTexCopyDst_80035c30"),
      NativeRegistration<&GX__SetDispCopyFrame2Field_80035d40>(0x80035D40, "GX__SetDispCopyFrame2Field_80035d40"),
      NativeRegistration<&GX__SetCopyClamp_80035d60>(0x80035D60, "GX__SetCopyClamp_80035d60"),
      NativeRegistration<&GX__SetCopyFilter_800361a0>(0x800361A0, "GX__SetCopyFilter_800361a0"),
      NativeRegistration<&GX__SetDispCopyGamma_80036390>(0x80036390, "GX__SetDispCopyGamma_80036390"),
      NativeRegistration<&GX__CopyTex_800364f0>(0x800364F0, "GX__CopyTex_800364f0"),
      // Display-list recording, dirty state, flush and display-list calls.
      NativeRegistration<&GX__BeginDisplayList_800397a0>(0x800397A0, "GX__BeginDisplayList_800397a0"),
      NativeRegistration<&GX__EndDisplayList_80039860>(0x80039860, "GX__EndDisplayList_80039860"),
      NativeRegistration<&GX__SetDirtyState_80035550>(0x80035550, "GX__SetDirtyState_80035550"),
      NativeRegistration<&GX__Flush_80034c50>(0x80034C50, "GX__Flush_80034c50"),
      NativeRegistration<&GX__CallDisplayList_80039910>(0x80039910, "GX__CallDisplayList_80039910"),
  };
  // The array converts to a span that carries its length but copies no rows. This is valid after
  // the return only because the array is static; with an ordinary local the caller would hold a
  // dangling view.
  return registrations;
}
