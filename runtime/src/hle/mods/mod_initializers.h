// Functions mods run just before and just after the game's main relocatable module (StaticR.rel) starts.
#pragma once

namespace RecompMod {
using Initializer = void (*)();

// A null function is ignored; one function registered twice runs twice.
void RegisterMemoryInitializer(Initializer initializer);
void RegisterPostRelInitializer(Initializer initializer);
// Each runs its list once per process, without the lock held; later registrations never run.
void RunMemoryInitializers();
void RunPostRelInitializers();
}  // namespace RecompMod
