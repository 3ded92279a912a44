// The fixed WGSL functions of every GX module: byte-order helpers, storage fetches and TEV arithmetic.
#include <fmt/format.h>

#include "tessera/shaders/shader_wgsl.h"

namespace tessera::gx {
namespace {
// How the buffer-reading functions name their buffer: through a pointer parameter, or one copy per buffer.
struct BufferAccess {
  // Carries its own trailing comma and space, so the templates paste it directly before the next
  // parameter. It is empty in the per-buffer copies, which name their array directly.
  std::string param;   // leading parameter
  std::string words;   // the word array
  std::string length;  // argument of arrayLength
  // Empty in the pointer form, where one set of functions serves both buffers. In the other form
  // it keeps the vbuf and abuf copies apart, because WGSL has no overloading for user functions.
  std::string suffix;  // of the function names
  std::string pass;    // leading argument when calling a sibling
};

// WGSL reads storage words in little-endian order, so with le set the value is already right and
// comes back untouched. Otherwise the bytes are reversed: bswap32 turns 0x11223344 into 0x44332211
// and bswap16 turns 0x1234 into 0x3412. With le set, bswap16 does not clear the upper half, so its
// argument must be masked to 16 bits first, as load_u16 does.
constexpr std::string_view kByteOrder = R"(
fn bswap32(v: u32, le: bool) -> u32 {
    if (le) { return v; }
    return ((v & 0xffu) << 24u) | ((v & 0xff00u) << 8u) | ((v >> 8u) & 0xff00u) | (v >> 24u);
}
fn bswap16(v: u32, le: bool) -> u32 {
    if (le) { return v; }
    return ((v & 0xffu) << 8u) | ((v >> 8u) & 0xffu);
}
)";

// Values are bytes divided by 255. The overflow functions wrap to eight bits with a floored
// modulo, so 256 becomes 0 and -1 becomes 255. tev_regular_i32 interpolates with eight fraction
// bits; c + (c >> 7) stretches 255 to 256, so a full c yields exactly b. With a = 0, b = 255, c =
// 128, d = 0, no bias and scale 0, l is 255 * 129 + 128 = 33023, which shifts down to 128. Scales
// 1 and 2 multiply before rounding; scale 3 skips the rounding term and halves the final sum.
// Subtraction rounds with 127 instead of 128.
constexpr std::string_view kTev = R"(
fn tev_overflow_f32(x: f32) -> f32 {
    let v = round(x * 255.0);
    return (v - floor(v / 256.0) * 256.0) / 255.0;
}
fn tev_overflow_vec3f(x: vec3f) -> vec3f {
    let v = round(x * 255.0);
    return (v - floor(v / 256.0) * 256.0) / 255.0;
}
fn tev_overflow_vec4f(x: vec4f) -> vec4f {
    let v = round(x * 255.0);
    return (v - floor(v / 256.0) * 256.0) / 255.0;
}
fn tev_s24_fixed_vec2i(v: vec2i) -> vec2i {
    return (v << vec2u(8u)) >> vec2u(8u);
}
fn tev_byte_f32(x: f32) -> i32 {
    return i32(round(x * 255.0));
}
fn tev_byte_vec3f(x: vec3f) -> vec3i {
    return vec3i(round(x * 255.0));
}
fn tev_regular_i32(a: i32, b: i32, c: i32, d: i32, bias: i32, scale: u32, is_sub: bool) -> i32 {
    var dp = d + bias;
    var l = (a << 8u) + (b - a) * (c + (c >> 7u));
    if (scale == 1u) {
        dp = dp << 1u;
        l = l << 1u;
    } else if (scale == 2u) {
        dp = dp << 2u;
        l = l << 2u;
    }
    if (scale != 3u) { l = l + select(128, 127, is_sub); }
    l = l >> 8u;
    var r = select(dp + l, dp - l, is_sub);
    if (scale == 3u) { r = r >> 1u; }
    return r;
}
fn tev_regular_f32(a: f32, b: f32, c: f32, d: f32, bias: i32, scale: u32, is_sub: bool) -> f32 {
    return f32(tev_regular_i32(tev_byte_f32(a), tev_byte_f32(b), tev_byte_f32(c), tev_byte_f32(d), bias, scale, is_sub)) / 255.0;
}
fn tev_regular_vec3f(a: vec3f, b: vec3f, c: vec3f, d: vec3f, bias: i32, scale: u32, is_sub: bool) -> vec3f {
    return vec3f(tev_regular_f32(a.r, b.r, c.r, d.r, bias, scale, is_sub),
                 tev_regular_f32(a.g, b.g, c.g, d.g, bias, scale, is_sub),
                 tev_regular_f32(a.b, b.b, c.b, d.b, bias, scale, is_sub));
}
)";

// Word reads are clamped to the buffer, so a guest index past the end reads the last word.
constexpr std::string_view kLoads = R"(
fn load_word{s}({p}i: u32) -> u32 {{
    return {w}[min(i, arrayLength({l}) - 1u)];
}}
fn load_u8{s}({p}byte_off: u32) -> u32 {{
    return (load_word{s}({a}byte_off >> 2u) >> ((byte_off & 3u) * 8u)) & 0xffu;
}}
fn load_u32_raw{s}({p}byte_off: u32) -> u32 {{
    let w = byte_off >> 2u;
    let sh = (byte_off & 3u) * 8u;
    let lo = load_word{s}({a}w);
    if (sh == 0u) {{ return lo; }}
    return (lo >> sh) | (load_word{s}({a}w + 1u) << (32u - sh));
}}
fn load_u16{s}({p}byte_off: u32, le: bool) -> u32 {{
    let w = byte_off >> 2u;
    let sh = (byte_off & 3u) * 8u;
    var v = load_word{s}({a}w) >> sh;
    if (sh == 24u) {{ v = v | (load_word{s}({a}w + 1u) << 8u); }}
    return bswap16(v & 0xffffu, le);
}}
fn load_u24_raw{s}({p}byte_off: u32) -> u32 {{
    let w = byte_off >> 2u;
    let sh = (byte_off & 3u) * 8u;
    var v = load_word{s}({a}w) >> sh;
    if (sh >= 16u) {{ v = v | (load_word{s}({a}w + 1u) << (32u - sh)); }}
    return v & 0xffffffu;
}}
fn load_u24{s}({p}byte_off: u32, le: bool) -> u32 {{
    let v = load_u24_raw{s}({a}byte_off);
    if (le) {{ return v; }}
    return ((v & 0xffu) << 16u) | (v & 0xff00u) | ((v >> 16u) & 0xffu);
}}
fn load_u32{s}({p}byte_off: u32, le: bool) -> u32 {{
    return bswap32(load_u32_raw{s}({a}byte_off), le);
}}
fn load_f32{s}({p}byte_off: u32, le: bool) -> f32 {{
    return bitcast<f32>(load_u32{s}({a}byte_off, le));
}}
fn fetch_rgb565{s}({p}o: u32, le: bool) -> vec4f {{
    let v = load_u16{s}({a}o, le);
    return vec4f(f32((v >> 11u) & 31u) / 31.0, f32((v >> 5u) & 63u) / 63.0, f32(v & 31u) / 31.0, 1.0);
}}
fn fetch_rgb8{s}({p}o: u32, le: bool) -> vec4f {{
    return vec4f(vec3f(raw_fetch_u8_3{s}({a}o)) / 255.0, 1.0);
}}
fn fetch_rgbx8{s}({p}o: u32, le: bool) -> vec4f {{
    return vec4f(vec3f(raw_fetch_u8_4{s}({a}o).rgb) / 255.0, 1.0);
}}
fn fetch_rgba4{s}({p}o: u32, le: bool) -> vec4f {{
    let v = load_u16{s}({a}o, le);
    return vec4f(f32((v >> 12u) & 15u), f32((v >> 8u) & 15u), f32((v >> 4u) & 15u), f32(v & 15u)) / 15.0;
}}
fn fetch_rgba6{s}({p}o: u32, le: bool) -> vec4f {{
    let v = load_u24{s}({a}o, le);
    return vec4f(f32((v >> 18u) & 63u), f32((v >> 12u) & 63u), f32((v >> 6u) & 63u), f32(v & 63u)) / 63.0;
}}
fn fetch_rgba8{s}({p}o: u32, le: bool) -> vec4f {{
    return vec4f(raw_fetch_u8_4{s}({a}o)) / 255.0;
}}
)";

// Row n - 1 holds the types with n components, and the columns are unsigned, float and signed. The
// builders below index by position, so the order must not change.
constexpr std::string_view kVectorTypes[4][3] = {
    {"u32", "f32", "i32"}, {"vec2u", "vec2f", "vec2i"}, {"vec3u", "vec3f", "vec3i"}, {"vec4u", "vec4f", "vec4i"}};

// raw_fetch_<kind>_<n>: n consecutive values of `bytes` bytes each, read by `load`.
void append_raw_family(std::string& out, const BufferAccess& b, std::string_view kind, uint32_t bytes,
                       std::string_view load, bool withOrder) {
  for (uint32_t n = 1; n <= 4; ++n) {
    const std::string_view type = kind == "f32" ? kVectorTypes[n - 1][1] : kVectorTypes[n - 1][0];
    std::string parts;
    for (uint32_t k = 0; k < n; ++k) {
      // With three two-byte values the offsets become o + 0u, o + 2u and o + 4u. Byte loads take
      // no order argument, so le is left out for them.
      parts += fmt::format("{}{}{}({}o + {}u{})", k == 0 ? "" : ", ", load, b.suffix, b.pass, k * bytes,
                           withOrder ? ", le" : "");
    }
    out += fmt::format("fn raw_fetch_{}_{}{}({}o: u32{}) -> {} {{\n    return {}({});\n}}\n", kind, n, b.suffix,
                       b.param, withOrder ? ", le: bool" : "", type, type, parts);
  }
}

// fetch_<kind>_<n>: the raw values as floats, sign-extended for the signed kinds and scaled by 2^-frac.
void append_scaled_family(std::string& out, const BufferAccess& b, std::string_view kind, std::string_view raw,
                          uint32_t signBits, bool rawTakesOrder) {
  for (uint32_t n = 1; n <= 4; ++n) {
    const std::string_view utype = kVectorTypes[n - 1][0];
    const std::string_view ftype = kVectorTypes[n - 1][1];
    const std::string_view itype = kVectorTypes[n - 1][2];
    const std::string call = fmt::format("raw_fetch_{}_{}{}({}o{})", raw, n, b.suffix, b.pass, rawTakesOrder ? ", le" : "");
    // Sign extension moves the value to the top of the word and shifts it back as a signed
    // integer, which copies the sign bit down. For 8 bits both shifts are 24, so 0xFF becomes -1
    // and 0x7F stays 127. The bitcast has to sit between the shifts, because a right shift of an
    // unsigned value fills with zeros.
    const std::string value =
        signBits == 0 ? fmt::format("{}({})", ftype, call)
                      : fmt::format("{}(bitcast<{}>({} << {}({}u)) >> {}({}u))", ftype, itype, call, utype, 32 - signBits,
                                    utype, 32 - signBits);
    // A raw 64 with frac 6 gives 64 / 2^6 = 1.0. The byte kinds declare le without using it, which
    // keeps one signature for the four scaled kinds.
    out += fmt::format("fn fetch_{}_{}{}({}o: u32, frac: u32, le: bool) -> {} {{\n    return {} / exp2(f32(frac));\n}}\n",
                       kind, n, b.suffix, b.param, ftype, value);
  }
}

// Fills the load templates and adds the generated families for one way of naming the buffer.
// Offsets are in bytes and may be unaligned: a load joins the next word when its value straddles
// the boundary, so a 16-bit read does this only at byte 3 of a word. load_u32_raw returns early
// when aligned, since WGSL takes shift counts modulo 32 and a shift by 32 would mix in the whole
// next word. The templates call raw_fetch functions that are appended later, which WGSL allows at
// module scope.
std::string buffer_functions(const BufferAccess& b) {
  std::string out = fmt::format(kLoads, fmt::arg("s", b.suffix), fmt::arg("p", b.param), fmt::arg("w", b.words),
                                fmt::arg("l", b.length), fmt::arg("a", b.pass));
  append_raw_family(out, b, "u8", 1, "load_u8", false);
  append_raw_family(out, b, "u16", 2, "load_u16", true);
  append_raw_family(out, b, "f32", 4, "load_f32", true);
  append_scaled_family(out, b, "u8", "u8", 0, false);
  append_scaled_family(out, b, "s8", "u8", 8, false);
  append_scaled_family(out, b, "u16", "u16", 0, true);
  append_scaled_family(out, b, "s16", "u16", 16, true);
  // Floats carry their own scale, so these wrappers take no frac and simply forward to the raw
  // family.
  for (uint32_t n = 1; n <= 4; ++n) {
    const std::string_view ftype = kVectorTypes[n - 1][1];
    out += fmt::format("fn fetch_f32_{}{}({}o: u32, le: bool) -> {} {{\n    return raw_fetch_f32_{}{}({}o, le);\n}}\n", n,
                       b.suffix, b.param, ftype, n, b.suffix, b.pass);
  }
  return out;
}
}  // namespace

// Must mirror the naming in build_fixed_functions: load_u8 on vbuf becomes load_u8(&vbuf, ...)
// with pointers and load_u8_vbuf(...) without. The second form exists just for vbuf and abuf.
std::string buffer_call(const WgslDialect& dialect, std::string_view function, std::string_view buffer,
                        std::string_view args) {
  if (dialect.pointerParameters) return fmt::format("{}(&{}, {})", function, buffer, args);
  return fmt::format("{}_{}({})", function, buffer, args);
}

// Standard WGSL requires a 16-byte stride for uniform arrays, so four slots share one vector
// there: slot 5 is array_start[1][1]. The compact form indexes the scalar directly as
// array_start[5].
std::string array_start_element(const WgslDialect& dialect, uint32_t slot) {
  if (dialect.compactUniformArrays) return fmt::format("ubuf.array_start[{}]", slot);
  return fmt::format("ubuf.array_start[{}][{}]", slot / 4, slot % 4);
}

namespace {
std::string build_fixed_functions(const WgslDialect& dialect) {
  std::string out(kByteOrder);
  if (dialect.pointerParameters) {
    out += buffer_functions({"p: ptr<storage, array<u32>, read>, ", "(*p)", "p", "", "p, "});
  } else {
    for (std::string_view buffer : {"vbuf", "abuf"}) {
      out += buffer_functions({"", std::string(buffer), fmt::format("&{}", buffer), fmt::format("_{}", buffer), ""});
    }
  }
  out += kTev;
  return out;
}
}  // namespace

const std::string& fixed_functions(const WgslDialect& dialect) {
  // The text depends only on the pointer form.
  static const std::string kStandard = build_fixed_functions({false, false});
  // Both texts are built once, on the first call, and live until the program ends, so the returned
  // reference can be kept. If building ever depends on compactUniformArrays, these two cached
  // texts no longer suffice.
  static const std::string kPointers = build_fixed_functions({true, false});
  return dialect.pointerParameters ? kPointers : kStandard;
}
}  // namespace tessera::gx
