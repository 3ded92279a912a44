// The NAND replacements' registrations at their guest addresses.
#pragma once

#include <span>

#include "cpu/translated_function.h"

// In registration order: the synchronous calls, then the asynchronous ones.
std::span<const TranslatedFunctionInfo> NandRegistrations();
