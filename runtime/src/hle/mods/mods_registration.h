// The mods' replacements at their guest addresses.
#pragma once

#include <span>

#include "cpu/translated_function.h"

std::span<const TranslatedFunctionInfo> ModsRegistrations();
