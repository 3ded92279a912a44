// The six KPAD and WPAD replacements the input unit registers at static initialisation.
#pragma once

#include <span>

#include "cpu/translated_function.h"

std::span<const TranslatedFunctionInfo> InputUnitRegistrations();
