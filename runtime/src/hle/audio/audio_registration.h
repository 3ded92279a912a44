// The AI, OS audio, DSP, AX start-up and AXFX reverb replacements' registrations at their guest addresses.
#pragma once

#include <span>

#include "cpu/translated_function.h"

std::span<const TranslatedFunctionInfo> AudioRegistrations();
