#pragma once
#include "tessera/high/high.h"
