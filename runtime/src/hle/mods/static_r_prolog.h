// The replacement at the prolog of the game's main relocatable module: where mods' initializers run.
#pragma once

struct CpuContext;

extern "C" {
// The memory initializers, the translated prolog (func_8055531C) on ctx, then the post-REL initializers; a
// program without the prolog stops as a missing target.
void StaticRProlog_RecompModInit_8055531c(CpuContext* ctx);
}
