// The ES replacements' registrations at their guest addresses.
#pragma once

#include <span>

#include "cpu/translated_function.h"

std::span<const TranslatedFunctionInfo> EsRegistrations();
