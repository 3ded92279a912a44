// Translated guest functions of the demo guest.
#pragma once

#include "cpu/cpu_context.h"

void func_80006310(CpuContext* ctx);  // __start
void func_80006400(CpuContext* ctx);  // Demo_Add
void func_80006480(CpuContext* ctx);  // Demo_TripleCallback
void func_80006500(CpuContext* ctx);  // Demo_SelectCase
void func_80006540(CpuContext* ctx);  // Demo_SelectCase case 0
void func_80006560(CpuContext* ctx);  // Demo_SelectCase case 1
