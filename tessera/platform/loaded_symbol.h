// Symbols of libraries already loaded in the process; never loads one.
#pragma once

namespace tessera::platform {
// Null when the module is not loaded or lacks the symbol.
void* find_loaded_symbol(const char* module, const char* symbol);
// Whether the module is loaded in the process.
bool module_loaded(const char* module);
}  // namespace tessera::platform
