// Evaluation of parsed input expressions, with the state of the timed and latching functions.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "hle/pad/input_expr.h"

namespace InputExpr {
namespace {

// Evaluates a parsed expression tree against a lookup of host inputs at one moment. EvaluateAt
// starts at the root, and Eval picks the operation by node kind and fetches operands through Arg,
// which calls Eval again. The timed and latching functions keep their state in the nodes, so a
// result can depend on earlier evaluations. One time value goes through the whole tree, so its
// functions agree on what now is.
constexpr double kNanosPerSecond = 1e9;

// Exactly 0.5 counts as pressed and NaN as released; the condition of if and the reset of toggle
// need more than 0.5.
bool Pressed(double value) { return value >= 0.5; }

double Seconds(int64_t nanoseconds) { return static_cast<double>(nanoseconds) / kNanosPerSecond; }

double Sign(double value) { return value > 0.0 ? 1.0 : value < 0.0 ? -1.0 : 0.0; }

// Time counts from a node's first evaluation; the separate flag is needed because 0 is itself a
// possible time.
void StartClock(Node& node, int64_t now) {
  if (node.timePointSet) return;
  node.timePoint = now;
  node.timePointSet = 1;
}

double Eval(Node& node, const InputLookup& lookup, int64_t now);

double Arg(Node& node, size_t index, const InputLookup& lookup, int64_t now) {
  return Eval(*node.children[index], lookup, now);
}

double Timer(Node& node, const InputLookup& lookup, int64_t now) {
  StartClock(node, now);
  const double period = Arg(node, 0, lookup, now);
  double ratio = Seconds(now - node.timePoint) / period;
  // A zero period gives an infinite ratio; it restarts like a negative one.
  if (!(ratio >= 0.0) || std::isinf(ratio)) {
    node.timePoint = now;
    return 0.0;
  }
  if (ratio >= 1.0) {
    const double periods = std::floor(ratio);
    // Moving the start by whole periods keeps the phase: with a period of 2 s and 5 s elapsed,
    // ratio is 2.5, the start moves by 4 s and 0.5 is returned.
    node.timePoint += static_cast<int64_t>(period * kNanosPerSecond * periods);
    ratio -= periods;
  }
  return ratio;
}

double Toggle(Node& node, const InputLookup& lookup, int64_t now) {
  if (Pressed(Arg(node, 0, lookup, now))) {
    // Only a release arms the node, so an input already held at the first evaluation does not flip
    // the latch, and a long press flips it once.
    if (node.armed) {
      node.armed = 0;
      node.latched = !node.latched;
    }
  } else {
    node.armed = 1;
  }
  // The reset follows the flip, so it wins when both fall in one evaluation.
  if (node.children.size() > 1 && Arg(node, 1, lookup, now) > 0.5) node.latched = 0;
  return node.latched ? 1.0 : 0.0;
}

double Hold(Node& node, const InputLookup& lookup, int64_t now) {
  StartClock(node, now);
  if (!Pressed(Arg(node, 0, lookup, now))) {
    node.latched = 0;
    // The start follows the latest evaluation that found the input released, so any release begins
    // the wait again.
    node.timePoint = now;
    return 0.0;
  }
  if (node.latched) return 1.0;
  if (Seconds(now - node.timePoint) >= Arg(node, 1, lookup, now)) {
    node.latched = 1;
    return 1.0;
  }
  return 0.0;
}

int32_t TapTarget(double presses) {
  const double target = presses + 0.5;
  // Converting NaN to an integer is undefined, so it is caught here; the clamp bounds the rest, so
  // 2.6 gives 3 and 0 gives 1.
  if (std::isnan(target)) return 64;
  return static_cast<int32_t>(std::clamp(target, 1.0, 64.0));
}

double Tap(Node& node, const InputLookup& lookup, int64_t now) {
  StartClock(node, now);
  const int64_t sequenceStart = node.timePoint;
  const bool pressed = Pressed(Arg(node, 0, lookup, now));
  const double window = Arg(node, 1, lookup, now);
  const int32_t target = node.children.size() > 2 ? TapTarget(Arg(node, 2, lookup, now)) : 2;
  if (pressed) {
    if (node.armed) {
      if (node.tapCount == 0) node.timePoint = now;
      ++node.tapCount;
      node.armed = 0;
    }
    // For two taps within 0.3 s, presses at 10.0 and 10.2 s give 1 until the second release;
    // another press at 10.28 s raises the count to 3 and gives 0.
    return node.tapCount == target ? 1.0 : 0.0;
  }
  node.armed = 1;
  if (node.tapCount != 0 && Seconds(now - sequenceStart) > window) node.tapCount = 0;
  return 0.0;
}

double Pulse(Node& node, const InputLookup& lookup, int64_t now) {
  const bool pressed = Pressed(Arg(node, 0, lookup, now));
  if (pressed && node.armed) {
    node.armed = 0;
    // The duration is read only on a new press, and its cap of 3600 s keeps the nanoseconds within
    // int64_t.
    const double seconds = Arg(node, 1, lookup, now);
    // A duration that is not a number counts as none.
    const int64_t duration =
        seconds > 0.0 ? static_cast<int64_t>(std::min(seconds, 3600.0) * kNanosPerSecond) : 0;
    if (node.latched) {
      // A press during a pulse lengthens it: 1 s pulses begun at 10.0 and 10.5 s end at 12.0 s.
      node.timePoint += duration;
    } else {
      node.latched = 1;
      node.timePoint = now + duration;
    }
  } else if (!pressed) {
    node.armed = 1;
  }
  if (!node.latched) return 0.0;
  if (now < node.timePoint) return 1.0;
  node.latched = 0;
  return 0.0;
}

double Smooth(Node& node, const InputLookup& lookup, int64_t now) {
  const int64_t previous = node.timePointSet ? node.timePoint : now;
  node.timePoint = now;
  node.timePointSet = 1;
  const double elapsed = Seconds(now - previous);
  const double target = Arg(node, 0, lookup, now);
  const double up = Arg(node, 1, lookup, now);
  const double down = node.children.size() > 2 ? Arg(node, 2, lookup, now) : up;
  const double value = node.smoothedValue;
  // The times are seconds per unit of change: with 2 s, an elapsed 0.5 s moves the value by at
  // most 0.25.
  const double step = elapsed / (target < value ? down : up);
  node.smoothedValue = value + Sign(target - value) * std::min(std::abs(target - value), std::abs(step));
  return node.smoothedValue;
}

double Deadzone(double x, double zone) {
  // The cap keeps the divisor above zero. What lies outside the zone is stretched to the full
  // range: 0.6 with a zone of 0.2 gives 0.4 / 0.8 = 0.5.
  const double d = zone < 0.0 ? 0.0 : std::min(zone, 0.999);
  return Sign(x) * std::max(std::abs(x) - d, 0.0) / (1.0 - d);
}

double Clamp(double x, double a, double b) {
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  return x < lo ? lo : std::min(x, hi);
}

double Binary(int32_t kind, double a, double b) {
  switch (kind) {
    case kAdd: return a + b;
    case kSub: return a - b;
    case kMul: return a * b;
    case kDiv: return (b == 0.0 || std::isnan(b)) ? 0.0 : a / b;
    case kAnd: case kMin: return std::min(a, b);
    case kOr: case kMax: return std::max(a, b);
    case kXor: return std::max(std::min(a, 1.0 - b), std::min(1.0 - a, b));
    case kGreater: return a > b ? 1.0 : 0.0;
    case kLess: return a < b ? 1.0 : 0.0;
    case kEqual: return a == b ? 1.0 : 0.0;
    default: return std::pow(a, b);
  }
}

double Unary(int32_t kind, double x) {
  switch (kind) {
    case kAbs: return std::abs(x);
    case kSqrt: return std::sqrt(x);
    case kSin: return std::sin(x);
    case kCos: return std::cos(x);
    case kTan: return std::tan(x);
    default: return 1.0 - x;
  }
}

double Eval(Node& node, const InputLookup& lookup, int64_t now) {
  switch (node.kind) {
    case kNumber: return node.constant;
    case kInput: return lookup ? lookup(node.name) : 0.0;
    case kNot: case kNotFunction: case kAbs: case kSqrt: case kSin: case kCos: case kTan:
      return Unary(node.kind, Arg(node, 0, lookup, now));
    case kIf:
      // Only the chosen branch is evaluated, so stateful functions in the other one stand still
      // meanwhile.
      return Arg(node, 0, lookup, now) > 0.5 ? Arg(node, 1, lookup, now) : Arg(node, 2, lookup, now);
    case kClamp: {
      // The locals fix the order in which stateful operands run, since C++ leaves the order of
      // call arguments open.
      const double x = Arg(node, 0, lookup, now);
      const double a = Arg(node, 1, lookup, now);
      return Clamp(x, a, Arg(node, 2, lookup, now));
    }
    case kDeadzone: {
      const double x = Arg(node, 0, lookup, now);
      return Deadzone(x, Arg(node, 1, lookup, now));
    }
    case kTimer: return Timer(node, lookup, now);
    case kToggle: return Toggle(node, lookup, now);
    case kHold: return Hold(node, lookup, now);
    case kTap: return Tap(node, lookup, now);
    case kPulse: return Pulse(node, lookup, now);
    case kSmooth: return Smooth(node, lookup, now);
    default: {
      const double a = Arg(node, 0, lookup, now);
      return Binary(node.kind, a, Arg(node, 1, lookup, now));
    }
  }
}

// Walks both branches of an if, and lists a name once, in order of first appearance.
void Collect(const Node& node, std::vector<std::string>& names) {
  if (node.kind == kInput && std::find(names.begin(), names.end(), node.name) == names.end()) {
    names.push_back(node.name);
  }
  for (const auto& child : node.children) Collect(*child, names);
}

}  // namespace

double Expression::Evaluate(const InputLookup& lookup) const {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return EvaluateAt(lookup, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

double Expression::EvaluateAt(const InputLookup& lookup, int64_t nowNs) const {
  return root_ ? Eval(*root_, lookup, nowNs) : 0.0;
}

std::vector<std::string> Expression::ReferencedInputs() const {
  std::vector<std::string> names;
  if (root_) Collect(*root_, names);
  return names;
}

}  // namespace InputExpr
