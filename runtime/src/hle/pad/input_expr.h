// Input expressions: a small language over named host inputs that a pad control is bound to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace InputExpr {

// Node kinds; 13 to 30 are the built-in functions.
enum NodeKind : int32_t {
  kNumber = 0,
  kInput = 1,
  kNot = 2,
  kAdd = 3,
  kSub = 4,
  kMul = 5,
  kDiv = 6,
  kAnd = 7,
  kOr = 8,
  kXor = 9,
  kGreater = 10,
  kLess = 11,
  kEqual = 12,
  kIf = 13,
  kMin = 14,
  kMax = 15,
  kClamp = 16,
  kAbs = 17,
  kSqrt = 18,
  kPow = 19,
  kSin = 20,
  kCos = 21,
  kTan = 22,
  kDeadzone = 23,
  kTimer = 24,
  kToggle = 25,
  kHold = 26,
  kTap = 27,
  kPulse = 28,
  kSmooth = 29,
  kNotFunction = 30,
};

// Longer or deeper texts are refused by Expression::Parse.
inline constexpr size_t kMaxNodeCount = 1024;
inline constexpr size_t kMaxNestingDepth = 64;

struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Takes the subtree apart without recursion, so that no tree is too deep to destroy.
  ~Node();

  int32_t kind = kNumber;
  double constant = 0.0;
  std::string name;
  std::vector<std::unique_ptr<Node>> children;
  // State of the stateful functions, kept between evaluations.
  uint8_t armed = 0;
  uint8_t latched = 0;
  int32_t tapCount = 0;
  double smoothedValue = 0.0;
  int64_t timePoint = 0;  // nanoseconds of the host monotonic clock
  uint8_t timePointSet = 0;
};

using InputLookup = std::function<double(const std::string&)>;

class Expression {
 public:
  Expression() = default;
  Expression(Expression&&) noexcept = default;
  Expression& operator=(Expression&&) noexcept = default;
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // Parses text into target (emptied first); on failure returns false with error set.
  static bool Parse(std::string_view text, Expression& target, std::string& error);

  // Reads the host monotonic clock once and evaluates at that time.
  double Evaluate(const InputLookup& lookup) const;
  // Evaluates with "now" given in nanoseconds of the host monotonic clock.
  double EvaluateAt(const InputLookup& lookup, int64_t nowNs) const;
  std::vector<std::string> ReferencedInputs() const;
  bool Empty() const { return root_ == nullptr; }

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace InputExpr
