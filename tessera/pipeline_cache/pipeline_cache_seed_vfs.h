// A read-only SQLite VFS over SDL file streams, through which the bundled seed database is read.
#pragma once

namespace tessera::gfx {
inline constexpr const char* kPipelineCacheSeedVfsName = "tessera_pipeline_cache_sdl_vfs";

// Registers the VFS once per process (never as the default); false when registration failed.
bool register_pipeline_cache_seed_vfs();
}  // namespace tessera::gfx
