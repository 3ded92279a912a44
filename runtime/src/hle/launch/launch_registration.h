// The launch replacement's registration at its guest address.
#pragma once

#include <span>

#include "cpu/translated_function.h"

std::span<const TranslatedFunctionInfo> LaunchRegistrations();
