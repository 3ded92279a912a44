// Input expressions: parse results and error texts, evaluation, and the timed and latching functions.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hle/pad/input_expr.h"

namespace {
using InputExpr::Expression;

constexpr int64_t kMs = 1000000;

Expression Parsed(const std::string& text) {
  Expression expression;
  std::string error;
  EXPECT_TRUE(Expression::Parse(text, expression, error)) << text << ": " << error;
  return expression;
}

struct ValueCase {
  const char* text;
  double value;
};

TEST(InputExpr, TextsEvaluateToTheirValues) {
  const ValueCase cases[] = {
      {"1 | 0 & 0", 1.0},          {"2 - 1 - 1", 0.0},        {"-2 * 3", -6.0},
      {"!!1", 1.0},                {"!0.3", 0.7},             {"1 / 0", 0.0},
      {"0.5 ^ 0.5", 0.5},          {"clamp(5, 3, 1)", 3.0},   {"deadzone(-0.6, 0.2)", -0.5},
      {"1.2.3", 1.2},              {"2 * 3 + 1", 7.0},        {"2 * (3 + 1)", 8.0},
      {"1 < 2 = 1", 1.0},          {"not(0.25)", 0.75},       {"if(0.5, 1, 2)", 2.0},
      {"if(0.6, 1, 2)", 1.0},      {"max(1, 3) - min(1, 3)", 2.0}, {"pow(2, 10)", 1024.0},
      {"abs(-2) + sqrt(9)", 5.0},  {"clamp(-1, 3, 1)", 1.0},  {"deadzone(0.1, 0.2)", 0.0},
      {"+-+1", -1.0},              {"3 > 2 > 0", 1.0},        {".5 * 4", 2.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(Parsed(c.text).Evaluate({}), c.value, 1e-12) << c.text;
}

struct ErrorCase {
  const char* text;
  const char* error;
};

TEST(InputExpr, BadTextsFailWithTheirMessage) {
  const ErrorCase cases[] = {
      {"a <= b", "expected start of expression"},
      {"Axis X+", "expected start of expression"},
      {"min(1)", "min takes 2 to 2 arguments"},
      {"if(1, 2)", "if takes 3 to 3 arguments"},
      {"tap(1, 2, 3, 4)", "tap takes 2 to 3 arguments"},
      {"min(1 2)", "expected closing paren after min arguments"},
      {"foo(1)", "unknown function 'foo'"},
      {"(1", "expected closing paren"},
      {"1 $", "unexpected character '$' in expression"},
      {"$", "unexpected character '$' in expression"},
      {"`Button A", "unterminated ` in expression"},
      {"2a", "unexpected trailing input in expression"},
      {"`a`(1)", "unexpected trailing input in expression"},
      {"1 ! 2", "unexpected trailing input in expression"},
      {"1 +", "expected start of expression"},
      {")", "expected start of expression"},
  };
  for (const auto& c : cases) {
    Expression expression = Parsed("1");
    std::string error;
    EXPECT_FALSE(Expression::Parse(c.text, expression, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(expression.Empty()) << c.text;
  }
}

TEST(InputExpr, BlankTextIsAnEmptyExpressionThatReadsZero) {
  for (const char* text : {"", " \t\r\n"}) {
    Expression expression = Parsed("1");
    std::string error = "untouched";
    EXPECT_TRUE(Expression::Parse(text, expression, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(expression.Empty());
    EXPECT_EQ(expression.Evaluate([](const std::string&) { return 5.0; }), 0.0);
  }
}

TEST(InputExpr, NamesWithSpacesAndQuotedNamesAreInputs) {
  const std::map<std::string, double> inputs = {{"Left Stick X", 0.25}, {"Axis X+", 0.5}, {"B", 1.0}};
  const auto lookup = [&](const std::string& name) { return inputs.at(name); };
  const Expression expression = Parsed("Left Stick X  + `Axis X+` * B + B");
  EXPECT_DOUBLE_EQ(expression.Evaluate(lookup), 1.75);
  EXPECT_EQ(expression.ReferencedInputs(), (std::vector<std::string>{"Left Stick X", "Axis X+", "B"}));
  EXPECT_EQ(expression.Evaluate({}), 0.0);
}

TEST(InputExpr, IfEvaluatesOnlyTheChosenBranch) {
  std::vector<std::string> reads;
  const auto lookup = [&](const std::string& name) {
    reads.push_back(name);
    return name == "c" ? 1.0 : 0.0;
  };
  Parsed("if(c, a, b)").Evaluate(lookup);
  EXPECT_EQ(reads, (std::vector<std::string>{"c", "a"}));
}

// Drives one input through an expression at chosen times.
struct Driven {
  Expression expression;
  double x = 0.0;
  double At(int64_t nowNs) {
    return expression.EvaluateAt([this](const std::string&) { return x; }, nowNs);
  }
};

TEST(InputExpr, ToggleNeedsAReleaseBeforeTheFirstFlip) {
  Driven toggle{Parsed("toggle(x)"), 1.0};
  EXPECT_EQ(toggle.At(0), 0.0);
  EXPECT_EQ(toggle.At(1), 0.0);
  toggle.x = 0.0;
  EXPECT_EQ(toggle.At(2), 0.0);
  toggle.x = 1.0;
  EXPECT_EQ(toggle.At(3), 1.0);
  toggle.x = 0.0;
  EXPECT_EQ(toggle.At(4), 1.0);
  toggle.x = 1.0;
  EXPECT_EQ(toggle.At(5), 0.0);
}

TEST(InputExpr, TapIsOneOnTheSecondPressInsideTheWindowAndZeroOnTheThird) {
  Driven tap{Parsed("tap(x, 0.3)")};
  const std::pair<double, double> steps[] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 0.0}, {1.0, 1.0}, {1.0, 1.0},
                                             {0.0, 0.0}, {1.0, 0.0}};
  int64_t now = 0;
  for (const auto& [x, expected] : steps) {
    tap.x = x;
    EXPECT_EQ(tap.At(now), expected) << "at " << now / kMs << " ms";
    now += 40 * kMs;
  }
  // Released past the window, the count starts again.
  tap.x = 0.0;
  EXPECT_EQ(tap.At(now + 400 * kMs), 0.0);
  tap.x = 1.0;
  EXPECT_EQ(tap.At(now + 420 * kMs), 0.0);
  tap.x = 0.0;
  EXPECT_EQ(tap.At(now + 440 * kMs), 0.0);
  tap.x = 1.0;
  EXPECT_EQ(tap.At(now + 460 * kMs), 1.0);
}

TEST(InputExpr, PulsesOfQuickPressesAddUp) {
  Driven pulse{Parsed("pulse(x, 1)")};
  EXPECT_EQ(pulse.At(0), 0.0);
  pulse.x = 1.0;
  EXPECT_EQ(pulse.At(10 * kMs), 1.0);
  pulse.x = 0.0;
  EXPECT_EQ(pulse.At(50 * kMs), 1.0);
  pulse.x = 1.0;
  EXPECT_EQ(pulse.At(100 * kMs), 1.0);
  pulse.x = 0.0;
  EXPECT_EQ(pulse.At(2009 * kMs), 1.0);
  EXPECT_EQ(pulse.At(2010 * kMs), 0.0);
}

TEST(InputExpr, HoldCountsFromTheLastRelease) {
  Driven hold{Parsed("hold(x, 0.5)")};
  EXPECT_EQ(hold.At(0), 0.0);
  hold.x = 1.0;
  EXPECT_EQ(hold.At(100 * kMs), 0.0);
  EXPECT_EQ(hold.At(499 * kMs), 0.0);
  EXPECT_EQ(hold.At(500 * kMs), 1.0);
  hold.x = 0.0;
  EXPECT_EQ(hold.At(600 * kMs), 0.0);
  hold.x = 1.0;
  EXPECT_EQ(hold.At(1000 * kMs), 0.0);
  EXPECT_EQ(hold.At(1100 * kMs), 1.0);
}

TEST(InputExpr, SmoothRisesOverItsTimeAndFallsOverTheOther) {
  Driven smooth{Parsed("smooth(x, 0.5, 0.25)"), 1.0};
  EXPECT_EQ(smooth.At(0), 0.0);
  EXPECT_DOUBLE_EQ(smooth.At(250 * kMs), 0.5);
  EXPECT_DOUBLE_EQ(smooth.At(500 * kMs), 1.0);
  EXPECT_DOUBLE_EQ(smooth.At(600 * kMs), 1.0);
  smooth.x = 0.0;
  EXPECT_DOUBLE_EQ(smooth.At(725 * kMs), 0.5);
  EXPECT_DOUBLE_EQ(smooth.At(850 * kMs), 0.0);
}

TEST(InputExpr, TimerIsASawtoothOverItsPeriod) {
  Driven timer{Parsed("timer(2)")};
  EXPECT_EQ(timer.At(1000 * kMs), 0.0);
  EXPECT_DOUBLE_EQ(timer.At(1500 * kMs), 0.25);
  EXPECT_DOUBLE_EQ(timer.At(4500 * kMs), 0.75);
  EXPECT_DOUBLE_EQ(timer.At(5000 * kMs), 0.0);
}

TEST(InputExpr, TwoUsesOfAFunctionKeepTheirOwnState) {
  Driven twice{Parsed("toggle(x) + toggle(1 - x)")};
  EXPECT_EQ(twice.At(0), 0.0);
  twice.x = 1.0;
  EXPECT_EQ(twice.At(1), 1.0);
  twice.x = 0.0;
  EXPECT_EQ(twice.At(2), 2.0);  // the first stays latched while the second flips on its own press
}

}  // namespace
