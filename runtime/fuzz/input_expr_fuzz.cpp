// Fuzz target: any text parses or is refused without a crash, an accepted one evaluates and lists its inputs,
// and the same text nested past the depth bound or repeated past the size bound is always refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hle/pad/input_expr.h"

namespace {
using InputExpr::Expression;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Repeated(std::string_view piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

bool Parses(const std::string& text) {
  Expression expression;
  std::string error;
  const bool parsed = Expression::Parse(text, expression, error);
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
  Require(expression.Empty() == (!parsed || blank));
  if (parsed) {
    expression.EvaluateAt([](const std::string& name) { return static_cast<double>(name.size()) / 8.0; }, 1);
    expression.ReferencedInputs();
  } else {
    Require(!error.empty());
  }
  return parsed;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Parses(text);
  const size_t past = InputExpr::kMaxNestingDepth;
  Require(!Parses(Repeated("(", past) + text + Repeated(")", past)));
  Require(!Parses(Repeated("-", past) + text));
  Require(!Parses(Repeated("1+", InputExpr::kMaxNodeCount) + "(" + text + ")"));
  return 0;
}
