#pragma once
#include "tessera/low/low.h"
