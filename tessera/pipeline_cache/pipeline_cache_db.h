// The pipeline cache database "pipeline_cache.db": stored pipeline configurations, the seed merge, pruning by
// configuration version, validated loading and one writer thread with batched upserts.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "tessera/core/byte_buffer.h"
#include "tessera/frame/draw_records.h"

namespace tessera::gfx {
inline constexpr int PipelineCacheSchema = 1;

// One queued row write.
struct PipelineCacheWrite {
  uint8_t type = 0;
  uint64_t hash = 0;
  uint32_t configVersion = 0;
  ByteBuffer config;
  uint32_t firstFrame = 0;
};

// One kind of stored configuration and where its loaded rows go.
struct PipelineCacheEntryType {
  ShaderType type;
  uint32_t configVersion;
  uint32_t configSize;
  // The check a row's bytes must pass before they reach shader generation (size, hash and version are checked
  // already); a row it refuses is deleted.
  std::function<bool(std::span<const uint8_t> config)> validate;
  // Requests the pipeline of one accepted row; a row whose request throws is deleted.
  std::function<void(uint64_t hash, std::span<const uint8_t> config, uint32_t firstFrame)> request;
};

// The handle of a configuration: XXH3 64-bit of its bytes seeded with the type.
uint64_t pipeline_config_hash(ShaderType type, std::span<const uint8_t> config);

// Opens (rebuilding an unreadable file), creates the schema and merges the seed; false when not usable.
bool prepare_pipeline_cache_db();
// Marks the database broken for the run and closes it.
void pipeline_cache_abort();
// Deletes the rows of `type` older than `configVersion`; false (database broken) on failure.
bool prune_pipeline_cache(ShaderType type, uint32_t configVersion);
// Hands every valid stored row of the type's version to its request, first use first; deletes the rows that fail.
void load_pipeline_cache_entries(const PipelineCacheEntryType& entryType);
// Starts the writer thread when the database is usable.
void start_pipeline_cache_writer();
// Queues a row write for the writer; a hash already queued keeps the first write.
void enqueue_pipeline_cache_write(PipelineCacheWrite write);
// Deletes the stored row of a configuration whose pipeline cannot be made; its later writes this run are dropped.
void enqueue_pipeline_cache_removal(ShaderType type, uint64_t hash);
// Drains and joins the writer, drops what is left and closes the database; a later prepare opens it again.
void shutdown_pipeline_cache_db();
}  // namespace tessera::gfx
