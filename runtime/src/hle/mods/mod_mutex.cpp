// The mod registries' lock, created on first use (registrations may run during static initialisation).
#include "hle/mods/mod_mutex.h"

namespace RecompMod {
std::mutex& ModMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace RecompMod
