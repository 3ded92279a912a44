// The names of the GX texture formats.
#include "tessera/decoding/gx_texture_format.h"

namespace tessera::gfx {
// Turns a format number into its GX name. The case labels repeat the values of GXTexFmt in the
// header as literals, so renumbering a format means changing both places. Taking a plain number
// lets values outside the enum through as well, and one without a case keeps its number in the
// text: 7 gives "GXTexFmt(7)".
std::string format_as(uint32_t format) {
  switch (format) {
    case 0: return "GX_TF_I4";
    case 1: return "GX_TF_I8";
    case 2: return "GX_TF_IA4";
    case 3: return "GX_TF_IA8";
    case 4: return "GX_TF_RGB565";
    case 5: return "GX_TF_RGB5A3";
    case 6: return "GX_TF_RGBA8";
    case 14: return "GX_TF_CMPR";
    case 17: return "GX_TF_Z8";
    case 19: return "GX_TF_Z16";
    case 22: return "GX_TF_Z24X8";
    case 32: return "GX_CTF_R4";
    case 34: return "GX_CTF_RA4";
    case 35: return "GX_CTF_RA8";
    case 38: return "GX_CTF_YUVA8";
    case 39: return "GX_CTF_A8";
    case 40: return "GX_CTF_R8";
    case 41: return "GX_CTF_G8";
    case 42: return "GX_CTF_B8";
    case 43: return "GX_CTF_RG8";
    case 44: return "GX_CTF_GB8";
    case 48: return "GX_CTF_Z4";
    case 57: return "GX_CTF_Z8M";
    case 58: return "GX_CTF_Z8L";
    case 60: return "GX_CTF_Z16L";
    case 65: return "GX_TF_R8_PC";
    case 70: return "GX_TF_RGBA8_PC";
    default: return fmt::format("GXTexFmt({})", format);
  }
}
}  // namespace tessera::gfx
