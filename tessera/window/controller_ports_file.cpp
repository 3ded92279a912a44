// The player-port preferences and "controller_ports.dat" ("CPRT", version 2), which keeps them across runs.
#include "tessera/window/controller_ports_file.h"

#include <algorithm>

namespace tessera::input {
namespace {
// Turns the four port records into a flat byte stream and back. The encoder writes magic, version,
// then per port a state byte and two length-prefixed strings; the decoder walks the same order
// through a bounds-checked cursor and gives up at the first field that fails, so the two must
// change together. The serial helpers let differently punctuated spellings of one serial compare
// equal.
constexpr uint8_t kMagic[4] = {'C', 'P', 'R', 'T'};

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  // Low byte first whatever the host's byte order: 2 becomes 02 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutString(std::vector<uint8_t>& out, const std::string& text) {
  // The reader refuses any longer length, so writing one uncut would make the whole file
  // undecodable.
  const size_t length = std::min(text.size(), kMaxIdentityStringBytes);
  Put32(out, static_cast<uint32_t>(length));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

struct Reader {
  std::span<const uint8_t> bytes;
  size_t offset = 0;

  bool take(size_t count, std::span<const uint8_t>& out) {
    // offset never passes the end, so the subtraction cannot wrap, whereas offset + count could.
    if (bytes.size() - offset < count) return false;
    out = bytes.subspan(offset, count);
    offset += count;
    return true;
  }
  bool u32(uint32_t& value) {
    std::span<const uint8_t> b;
    if (!take(4, b)) return false;
    value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
  // read_string: a length of at most 256, then exactly that many bytes.
  bool string(std::string& text) {
    uint32_t length = 0;
    std::span<const uint8_t> b;
    if (!u32(length) || length > kMaxIdentityStringBytes || !take(length, b)) return false;
    text.assign(b.begin(), b.end());
    return true;
  }
};
}  // namespace

std::string normalize_serial(std::string_view serial) {
  std::string normalized;
  for (const char c : serial) {
    if (c == '-' || c == ':') continue;
    // Plain ASCII, independent of the locale: "AB-12:Cd" becomes "ab12cd".
    normalized.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return normalized;
}

bool serial_matches(std::string_view a, std::string_view b) {
  return !a.empty() && !b.empty() && normalize_serial(a) == normalize_serial(b);
}

std::vector<uint8_t> encode_port_preferences(const PortPreferences& preferences) {
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  Put32(out, kPortPreferencesVersion);
  for (const PortPreference& port : preferences) {
    out.push_back(port.state);
    PutString(out, port.identity.guid);
    PutString(out, port.identity.serial);
  }
  return out;
}

std::optional<PortPreferences> decode_port_preferences(std::span<const uint8_t> file) {
  Reader reader{file};
  std::span<const uint8_t> magic;
  uint32_t version = 0;
  if (!reader.take(4, magic) || !std::equal(magic.begin(), magic.end(), kMagic) || !reader.u32(version) ||
      version != kPortPreferencesVersion) {
    return std::nullopt;
  }
  // Filled locally and returned only once all records have parsed, so a caller never sees half a
  // file.
  PortPreferences preferences;
  for (PortPreference& port : preferences) {
    std::span<const uint8_t> state;
    if (!reader.take(1, state) || state[0] > kPortAssigned) return std::nullopt;
    port.state = state[0];
    if (!reader.string(port.identity.guid) || !reader.string(port.identity.serial)) return std::nullopt;
  }
  return preferences;
}
}  // namespace tessera::input
