// Symbol lookup in an already loaded shared object.
#include "tessera/platform/loaded_symbol.h"

#include <dlfcn.h>

namespace tessera::platform {
// Queries modules without loading them: RTLD_NOLOAD makes dlopen fail instead. Success adds a
// reference, which dlclose drops, so a returned address is valid only while the module stays
// loaded.
void* find_loaded_symbol(const char* module, const char* symbol) {
  void* handle = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* address = dlsym(handle, symbol);
  dlclose(handle);
  return address;
}

bool module_loaded(const char* module) {
  void* handle = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}
}  // namespace tessera::platform
