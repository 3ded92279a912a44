// The AI, OS audio, DSP and AX start-up replacements' registrations at their guest addresses.
#pragma once

#include <span>

#include "cpu/translated_function.h"

std::span<const TranslatedFunctionInfo> AudioRegistrations();
