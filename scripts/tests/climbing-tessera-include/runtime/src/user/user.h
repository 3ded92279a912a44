#pragma once
#include "tessera/high/high.h"
#include "tessera/low/low.h"
