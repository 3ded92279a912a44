// The halting stubs bound at every GX entry without a replacement.
#pragma once

#include <span>

#include "cpu/translated_function.h"

// One registration per stub, with the nonvolatile FPR mask of FPR14-FPR31.
std::span<const TranslatedFunctionInfo> GxFatalStubRegistrations();
