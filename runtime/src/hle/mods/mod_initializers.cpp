// The two initializer lists of mods and their run-once steps.
#include "hle/mods/mod_initializers.h"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "hle/mods/mod_mutex.h"

namespace RecompMod {
namespace {
// Keeps two independent lists of callbacks, one per start-up phase, each with its own flag.
// Registration appends under the shared lock, and the run step claims the list under that lock,
// then calls the functions in registration order.
struct InitializerList {
  std::vector<Initializer> functions;
  bool ran = false;
};

InitializerList& MemoryInitializers() {
  static InitializerList list;
  return list;
}

InitializerList& PostRelInitializers() {
  static InitializerList list;
  return list;
}

void Register(InitializerList& list, Initializer initializer) {
  if (initializer == nullptr) return;
  std::lock_guard lock(ModMutex());
  list.functions.push_back(initializer);
}

void RunOnce(InitializerList& list, std::string_view kind) {
  std::vector<Initializer> copy;
  {
    std::lock_guard lock(ModMutex());
    if (list.ran) return;
    // Set before the calls, so a nested or concurrent run returns at once, possibly while the
    // first is still working.
    list.ran = true;
    // The copy lets an initializer register others without deadlocking on the lock or disturbing
    // the loop.
    copy = list.functions;
  }
  for (const Initializer initializer : copy) initializer();
  if (copy.empty()) return;
  fmt::print(stderr, "[mod] Ran {} recomp mod {} initializer(s)\n", copy.size(), kind);
  std::fflush(stderr);
}
}  // namespace

void RegisterMemoryInitializer(Initializer initializer) { Register(MemoryInitializers(), initializer); }
void RegisterPostRelInitializer(Initializer initializer) { Register(PostRelInitializers(), initializer); }
void RunMemoryInitializers() { RunOnce(MemoryInitializers(), "memory"); }
void RunPostRelInitializers() { RunOnce(PostRelInitializers(), "post-REL"); }
}  // namespace RecompMod
