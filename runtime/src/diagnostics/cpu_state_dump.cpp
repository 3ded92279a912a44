// The guest register dump, annotated guest values and the diagnosis of a jump to an untranslated address.
#include "diagnostics/cpu_state_dump.h"

#include <fmt/format.h>

#include <optional>
#include <ostream>
#include <sstream>

#include "cpu/cpu_context.h"
#include "cpu/translated_function_registry.h"
#include "diagnostics/guest_map_symbols.h"
#include "logging/line_write.h"
#include "memory/memory_peek.h"

namespace {
// A register record is turned into readable text: key registers with names, raw stack words,
// likely code addresses on the stack, the chain of frames, then all registers. Values are
// annotated from two sources, the map symbols and the function registry, and from any text they
// hold or point to. Guest memory is read only through the peek calls, whose empty result for an
// unreadable address is handled at each use, so a bad stack pointer shortens the dump instead of
// ending it.
constexpr uint32_t kNearWindow = 0xFFFF;
constexpr size_t kTextAnnotationLimit = 48;
constexpr uint32_t kMaxFrameBytes = 0x20000;
constexpr uint32_t kLastFrameIndex = 11;

bool Printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Holds its own copy of the name, with a null name turned into an empty string.
struct Registration {
  uint32_t address;
  std::string name;
};

std::optional<Registration> RegistrationAt(uint32_t guestAddr) {
  const TranslatedFunctionInfo* info = TranslatedFunctionRegistry::FindByAddressPtrSlow(guestAddr);
  if (info == nullptr) return std::nullopt;
  return Registration{info->guestAddress, info->name != nullptr ? info->name : ""};
}

std::optional<Registration> RegistrationAtOrBelow(uint32_t guestAddr) {
  const std::optional<TranslatedFunctionInfo> info = TranslatedFunctionRegistry::FindNearestByAddress(guestAddr);
  if (!info) return std::nullopt;
  return Registration{info->guestAddress, info->name != nullptr ? info->name : ""};
}

// Prints at most one name, from whichever source starts closer to the value; the map symbol wins
// when both start at the same address.
void PrintSymbolAnnotation(std::ostream& out, uint32_t value) {
  std::optional<GuestMapSymbol> symbol = FindGuestMapSymbolAtOrBelow(value);
  // The lookup returns the closest symbol below however far away it is, so one more than 0xFFFF
  // bytes back is dropped as unrelated.
  if (symbol && value - symbol->address > kNearWindow) symbol.reset();
  if (const std::optional<Registration> exact = RegistrationAt(value)) {
    // The symbol is never above the value, so this test holds only when it starts exactly at the
    // registered address.
    out << '<' << (symbol && symbol->address >= exact->address ? symbol->name : exact->name) << '>';
    return;
  }
  std::optional<Registration> near = RegistrationAtOrBelow(value);
  if (near && value - near->address > kNearWindow) near.reset();
  // With a registration at 0x80001000 and a symbol at 0x80001040, the value 0x80001050 is named
  // after the symbol, with +0x10.
  if (near && !(symbol && symbol->address >= near->address)) {
    out << '<' << near->name << fmt::format("+0x{:X}", value - near->address) << '>';
    return;
  }
  if (!symbol) return;
  const uint32_t offset = value - symbol->address;
  out << '<' << symbol->name;
  // A value exactly on a symbol gets +0x0 only when no registration is near.
  if (offset != 0 || !near) out << fmt::format("+0x{:X}", offset);
  out << '>';
}

// Tries the value first as four packed characters, then as a pointer to a string. 0x52535445
// prints as ('RSTE') and is not followed as a pointer.
void PrintTextAnnotation(std::ostream& out, uint32_t value) {
  const char packed[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 8), static_cast<char>(value)};
  bool allPrintable = true;
  for (char c : packed) allPrintable = allPrintable && Printable(static_cast<uint8_t>(c));
  if (allPrintable) {
    out << "('" << std::string_view(packed, 4) << "')";
    return;
  }
  std::string text;
  for (uint32_t addr = value;; ++addr) {
    const std::optional<uint8_t> byte = Memory::PeekByte(addr);
    // An unreadable or unprintable byte drops the text gathered so far, so only terminated or long
    // strings are shown.
    if (!byte) return;
    if (*byte == 0) {
      // Shorter runs are too often chance bytes to be worth printing.
      if (text.size() >= 3) out << "(\"" << text << "\")";
      return;
    }
    if (!Printable(*byte)) return;
    text.push_back(static_cast<char>(*byte));
    // This also bounds the loop. A string of exactly 48 characters gets the dots too, since its
    // terminator has not been read yet.
    if (text.size() == kTextAnnotationLimit) {
      out << "(\"" << text << "...\")";
      return;
    }
  }
}

bool IsCodeReference(uint32_t word) {
  if (RegistrationAt(word)) return true;
  const std::optional<Registration> near = RegistrationAtOrBelow(word);
  // The same reach as kNearWindow: at most 0xFFFF bytes past a registered entry.
  return near && word - near->address < 0x10000;
}

void EndLine(std::ostream& out) { out << std::endl; }

void DumpStackWords(std::ostream& out, uint32_t sp) {
  out << "[runtime] Stack words:";
  for (uint32_t offset = 0; offset <= 60; offset += 4) {
    const std::optional<uint32_t> word = Memory::Peek32(sp + offset);
    // Stops at the first unreadable word, while the code reference scan below skips such words and
    // goes on.
    if (!word) break;
    out << fmt::format(" +{:02X}=0x{}", offset, Hex32(*word));
  }
  EndLine(out);
}

void DumpStackCodeRefs(std::ostream& out, uint32_t sp) {
  constexpr uint32_t kMaxRefs = 32;
  uint32_t written = 0;
  // Covers 512 words from the stack pointer up and ends early after 32 hits.
  for (uint32_t offset = 0; offset <= 0x7FC && written < kMaxRefs; offset += 4) {
    const std::optional<uint32_t> word = Memory::Peek32(sp + offset);
    if (!word || !IsCodeReference(*word)) continue;
    // The heading waits for the first hit, so a stack without code references prints nothing.
    if (written == 0) out << "[runtime] Stack code refs:";
    out << fmt::format(" +{:X}:", offset);
    PrintGuestValue(out, "", *word);
    ++written;
  }
  if (written != 0) EndLine(out);
}

// Follows the PowerPC frame layout: the word at a frame's stack pointer holds the caller's stack
// pointer, and the callee's return address is saved 4 bytes above that one.
void DumpBackChain(std::ostream& out, uint32_t r1) {
  out << "[runtime] Stack backchain:";
  EndLine(out);
  uint32_t sp = r1;
  for (uint32_t i = 0;; ++i) {
    const std::optional<uint32_t> chain = Memory::Peek32(sp);
    // A zero link marks the outermost frame and is printed the same way as an unreadable one.
    if (!chain || *chain == 0) {
      out << fmt::format("[runtime]   #{} sp=0x{} prev=(unmapped)", i, Hex32(sp));
      EndLine(out);
      return;
    }
    const uint32_t prev = *chain;
    // A link that points downwards wraps to a huge size: sp 0x1000 with prev 0xFF0 gives
    // 0xFFFFFFF0, which fails the limit below.
    const uint32_t size = prev - sp;
    out << fmt::format("[runtime]   #{} sp=0x{} prev=0x{} size=0x{:X}", i, Hex32(sp), Hex32(prev), size);
    if (size <= kMaxFrameBytes) {
      if (const std::optional<uint32_t> savedLr = Memory::Peek32(prev + 4)) PrintGuestValue(out, "savedLR", *savedLr);
      out << " tail:";
      // Shows the top 64 bytes of the frame, where saved registers usually sit, then the caller's
      // link and saved LR words. The cast makes a negative k subtract by wrapping.
      for (int k = -64; k <= 4; k += 4) {
        const std::optional<uint32_t> word = Memory::Peek32(prev + static_cast<uint32_t>(k));
        if (!word) continue;
        out << fmt::format(" {}{:02X}=0x{}", k < 0 ? '-' : '+', k < 0 ? -k : k, Hex32(*word));
      }
    }
    EndLine(out);
    // Each step must move strictly upwards by a plausible frame size, so a damaged or circular
    // chain cannot loop; the walk prints at most twelve frames.
    if (!(prev > sp && size <= kMaxFrameBytes && i < kLastFrameIndex)) return;
    sp = prev;
  }
}
}  // namespace

std::string Hex32(uint32_t value) { return fmt::format("{:08X}", value); }

// Writes a leading space, so calls can follow one another on a line. An empty label also leaves
// out the equals sign.
void PrintGuestValue(std::ostream& out, std::string_view label, uint32_t value) {
  out << ' ';
  if (!label.empty()) out << label << '=';
  out << "0x" << Hex32(value);
  PrintSymbolAnnotation(out, value);
  PrintTextAnnotation(out, value);
}

namespace SystemBridge {
void DumpCpuState(std::ostream& out, const CpuContext* ctx) {
  if (ctx == nullptr) {
    out << "[runtime] CPU context unavailable; registers could not be dumped.";
    EndLine(out);
    return;
  }
  // This address belongs to the calling thread and not to ctx, so it can differ from the recorded
  // pc; the note further down says so when it does.
  const uint32_t active = RecompMod::CurrentTranslatedExecutionAddress();
  if (active != 0) {
    out << "[runtime] Active translated target:";
    PrintGuestValue(out, "guest", active);
    EndLine(out);
  }
  out << "[runtime] Guest refs:";
  const std::pair<const char*, uint32_t> refs[] = {
      {"pc", ctx->pc},       {"lr", ctx->lr},       {"ctr", ctx->ctr},     {"r12", ctx->r[12]},
      {"r3", ctx->r[3]},     {"r4", ctx->r[4]},     {"r5", ctx->r[5]},     {"r15", ctx->r[15]},
      {"r16", ctx->r[16]},   {"r18", ctx->r[18]},   {"r26", ctx->r[26]},   {"r27", ctx->r[27]},
  };
  for (const auto& [label, value] : refs) PrintGuestValue(out, label, value);
  EndLine(out);
  if (active != 0 && active != ctx->pc) {
    out << "[runtime] Note: active translated target differs from ctx->pc; ctx->pc may be stale without PC tracing.";
    EndLine(out);
  }
  // A zero r1 is taken as no stack yet, and the three stack sections are left out.
  if (ctx->r[1] != 0) {
    DumpStackWords(out, ctx->r[1]);
    DumpStackCodeRefs(out, ctx->r[1]);
    DumpBackChain(out, ctx->r[1]);
  }
  out << fmt::format("[runtime] PC=0x{} LR=0x{} CTR=0x{} CR=0x{} XER=0x{}", Hex32(ctx->pc), Hex32(ctx->lr),
                     Hex32(ctx->ctr), Hex32(ctx->cr), Hex32(ctx->xer));
  EndLine(out);
  out << fmt::format("[runtime] SRR0=0x{} SRR1=0x{}", Hex32(ctx->srr0), Hex32(ctx->srr1));
  EndLine(out);
  out << fmt::format("[runtime] SP(r1)=0x{} R2=0x{} R13=0x{}", Hex32(ctx->r[1]), Hex32(ctx->r[2]), Hex32(ctx->r[13]));
  EndLine(out);
  for (uint32_t first = 0; first < 32; first += 8) {
    out << fmt::format("[runtime] GPR{:02}-{:02}:", first, first + 7);
    for (uint32_t reg = first; reg < first + 8; ++reg) out << fmt::format(" r{:02}=0x{}", reg, Hex32(ctx->r[reg]));
    EndLine(out);
  }
}

void DumpCpuState(const CpuContext* ctx) {
  // The dump is built in memory and handed over in one call. The flushes in EndLine then act only
  // on the string stream.
  std::ostringstream dump;
  DumpCpuState(dump, ctx);
  WriteWholeLines(stderr, dump.str());
}

// The target comes by pointer so that null can mean there was no jump to diagnose, while a target
// of 0 is a case of its own.
void DumpCrashHeuristics(std::ostream& out, const CpuContext* ctx, const uint32_t* jumpTarget) {
  if (ctx == nullptr || jumpTarget == nullptr) return;
  if (*jumpTarget != 0) {
    out << fmt::format(
        "[runtime] The guest jumped to 0x{:X}, which is not a translated function entry. If the value looks like "
        "readable text or a data pointer, a function pointer or vtable was overwritten (guest memory stomp).",
        *jumpTarget);
    EndLine(out);
    return;
  }
  out << "[runtime] The guest jumped to address 0 - almost always a virtual call through a bad object, or a "
         "callback pointer that was never set.";
  EndLine(out);
  // r3 carries the first argument, which is the object in a C++ member call, so a null here points
  // to a missing object. For a plain callback it may just be a zero argument.
  if (ctx->r[3] == 0) {
    out << "[runtime] r3 (the C++ 'this' pointer) is NULL at the call. A very common cause is an unchecked guest "
           "heap allocation failure: every \"heap (...)->alloc(size(...))\" OSReport line above is a FAILED "
           "allocation (the number after 'free' is the bytes actually left in that heap). If those lines are "
           "present, the heap was exhausted before this crash.";
    EndLine(out);
  }
}
}  // namespace SystemBridge
