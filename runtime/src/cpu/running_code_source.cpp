// The running guest code, as the current register record and translated address describe it.
#include "cpu/running_code_source.h"

#include <algorithm>
#include <iterator>

#include "cpu/cpu_context.h"

Memory::RunningCode DescribeRunningCode() {
  Memory::RunningCode code;
  code.translatedAddress = RecompMod::CurrentTranslatedExecutionAddress();
  const CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) return code;
  code.context = ctx;
  code.pc = ctx->pc;
  code.lr = ctx->lr;
  std::copy(std::begin(ctx->r), std::end(ctx->r), code.gpr);
  return code;
}
