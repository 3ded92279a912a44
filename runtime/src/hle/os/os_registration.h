// The registration records of the guest OS replacements, in the order they are registered.
#pragma once

#include <vector>

#include "cpu/translated_function_registry.h"

namespace OsHleInternal {
// Every record the guest OS services hand the registry at static initialisation, in table order.
const std::vector<TranslatedFunctionInfo>& OsReplacementTable();
}  // namespace OsHleInternal
