// The cpu layer's answer to memory's question of what guest code is running.
#pragma once

#include "memory/running_code.h"

// The calling thread's current register record and translated address. Installed into memory at start-up.
Memory::RunningCode DescribeRunningCode();
