// The standard-error report of a guest memory access violation that ended the run.
#pragma once

#include <string_view>

#include "memory/access_violation.h"

struct CpuContext;

// ctx may be null.
void DumpAccessViolationReport(const Memory::AccessViolation& violation, std::string_view entryLabel,
                               const CpuContext* ctx);
