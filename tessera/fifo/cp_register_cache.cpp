// The command processor's cache of CP loads that fix the vertex layout and matrix indices.
#include "tessera/fifo/cp_register_cache.h"

#include <array>

#include "tessera/fifo/command_stream.h"

namespace tessera::gx::fifo {
namespace {
// Remembers the last value loaded into each cacheable CP register, so that a load which would
// change nothing can be recognised. Both public functions share one table: a lookup that finds a
// new value also stores it, and a reset empties the table so that the next load of each register
// counts as new.
struct CpRegisterCache {
  std::array<uint32_t, 256> values{};
  std::array<bool, 256> valid{};
};

CpRegisterCache& cache() {
  static CpRegisterCache instance;
  return instance;
}

bool is_cached(uint8_t reg) {
  return reg == cp_reg::MatrixIndexA || reg == cp_reg::MatrixIndexB || reg == cp_reg::VertexDescLow ||
         reg == cp_reg::VertexDescHigh || (reg >= cp_reg::VertexFormatA && reg < cp_reg::VertexFormatC + 8);
}
}  // namespace

void reset_cp_register_cache() { cache() = {}; }

bool cp_load_repeats(uint8_t reg, uint32_t value) {
  if (!is_cached(reg)) return false;
  CpRegisterCache& entries = cache();
  // The valid flag keeps a first load of 0 from matching the zero-filled table.
  if (entries.valid[reg] && entries.values[reg] == value) return true;
  entries.values[reg] = value;
  entries.valid[reg] = true;
  return false;
}
}  // namespace tessera::gx::fifo
