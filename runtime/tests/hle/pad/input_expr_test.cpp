// Input expressions: parse results and error texts, evaluation, and the timed and latching functions.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hle/pad/input_expr.h"

namespace {
using InputExpr::Expression;

// EvaluateAt takes nanoseconds; the step tables are written in milliseconds.
constexpr int64_t kMs = 1000000;

// Uses EXPECT because a function returning a value cannot use ASSERT. After a failed parse the
// caller gets an empty expression, which evaluates to 0.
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
  // The rows fix precedence and edge results. & binds tighter than |, so the first is 1 | (0 & 0).
  // Comparisons group from the left: (1 < 2) = 1 holds. Division by zero gives 0, ^ is not a
  // power, clamp accepts its bounds in either order, and if needs a condition above 0.5. deadzone
  // rescales what is left: (0.6 - 0.2) / 0.8 is 0.5, with the sign kept.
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
  // Unquoted "Axis X+" fails because + is read as an operator with nothing after it; such names
  // need backticks. Likewise <= is read as < followed by a stray =. A name in backticks is an
  // input and cannot be called, so "`a`(1)" stops at the parenthesis.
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
    // Starts from a working expression to show that a failed parse empties the output instead of
    // leaving the old content.
    Expression expression = Parsed("1");
    std::string error;
    EXPECT_FALSE(Expression::Parse(c.text, expression, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(expression.Empty()) << c.text;
  }
}

TEST(InputExpr, BlankTextIsAnEmptyExpressionThatReadsZero) {
  // Blank text counts as success: the old expression is dropped, the error string is left alone,
  // and the lookup's 5.0 plays no part in the result.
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
  // at() throws for an unknown name, so a name split or trimmed wrongly makes the test fail
  // instead of reading 0.
  const auto lookup = [&](const std::string& name) { return inputs.at(name); };
  const Expression expression = Parsed("Left Stick X  + `Axis X+` * B + B");
  // 0.25 + 0.5 * 1 + 1 is 1.75. B is used twice but listed once below, and names keep the order of
  // their first use.
  EXPECT_DOUBLE_EQ(expression.Evaluate(lookup), 1.75);
  EXPECT_EQ(expression.ReferencedInputs(), (std::vector<std::string>{"Left Stick X", "Axis X+", "B"}));
  EXPECT_EQ(expression.Evaluate({}), 0.0);
}

TEST(InputExpr, IfEvaluatesOnlyTheChosenBranch) {
  // Records the order of reads: the condition comes first, then the chosen branch, and b is never
  // looked up.
  std::vector<std::string> reads;
  const auto lookup = [&](const std::string& name) {
    reads.push_back(name);
    return name == "c" ? 1.0 : 0.0;
  };
  Parsed("if(c, a, b)").Evaluate(lookup);
  EXPECT_EQ(reads, (std::vector<std::string>{"c", "a"}));
}

// One evaluation: the time in milliseconds, the value of the input x and the expected result.
struct Step {
  int64_t ms;
  double x;
  double expected;
};

// Uses a single expression for all steps, since the timed functions keep their state inside it
// between evaluations. The lookup returns x for whatever name is asked.
void ExpectSteps(const char* text, std::initializer_list<Step> steps) {
  const Expression expression = Parsed(text);
  for (const Step& step : steps) {
    const double x = step.x;
    EXPECT_DOUBLE_EQ(expression.EvaluateAt([x](const std::string&) { return x; }, step.ms * kMs), step.expected)
        << text << " at " << step.ms << " ms";
  }
}

TEST(InputExpr, ToggleNeedsAReleaseBeforeTheFirstFlip) {
  // x is already held at the start, which does not count as a press. The release at 2 arms it, the
  // press at 3 flips to 1, and the press at 5 flips back.
  ExpectSteps("toggle(x)", {{0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 1}, {4, 0, 1}, {5, 1, 0}});
  // The second argument clears the latch while it is on, so the release at 2 resets it to 0.
  ExpectSteps("toggle(x, 1 - x)", {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}});
}

TEST(InputExpr, TapIsOneOnTheSecondPressInsideTheWindowAndZeroOnTheThird) {
  // Released past the window, the count starts again.
  ExpectSteps("tap(x, 0.3)", {{0, 0, 0},   {40, 1, 0},  {80, 0, 0},  {120, 1, 1}, {160, 1, 1}, {200, 0, 0},
                              {240, 1, 0}, {680, 0, 0}, {700, 1, 0}, {720, 0, 0}, {740, 1, 1}});
  // The third argument is the number of presses needed, here three, so the press at 30 still gives
  // 0.
  ExpectSteps("tap(x, 1, 3)", {{0, 0, 0}, {10, 1, 0}, {20, 0, 0}, {30, 1, 0}, {40, 0, 0}, {50, 1, 1}});
}

TEST(InputExpr, PulsesOfQuickPressesAddUp) {
  // The press at 10 runs until 1010, and the one at 100 adds another second, so the output ends at
  // 2010 and not at 1100.
  ExpectSteps("pulse(x, 1)", {{0, 0, 0}, {10, 1, 1}, {50, 0, 1}, {100, 1, 1}, {2009, 0, 1}, {2010, 0, 0}});
}

TEST(InputExpr, HoldCountsFromTheLastRelease) {
  // The release was last seen at 0, so the result turns 1 at 500 even though x was first seen
  // pressed at 100. After the release at 600, 1000 is 400 ms later and too early; 1100 is exactly
  // on time.
  ExpectSteps("hold(x, 0.5)",
              {{0, 0, 0}, {100, 1, 0}, {499, 1, 0}, {500, 1, 1}, {600, 0, 0}, {1000, 1, 0}, {1100, 1, 1}});
}

TEST(InputExpr, SmoothRisesOverItsTimeAndFallsOverTheOther) {
  // Rising takes 0.5 s, so 250 ms gives a half. Falling takes 0.25 s, so 125 ms after 600 it is
  // back at a half.
  ExpectSteps("smooth(x, 0.5, 0.25)", {{0, 1, 0}, {250, 1, 0.5}, {500, 1, 1}, {600, 1, 1}, {725, 0, 0.5}, {850, 0, 0}});
}

TEST(InputExpr, TimerIsASawtoothOverItsPeriod) {
  // The first evaluation, at 1000, sets the start. At 4500, 3.5 s have passed, which is 1.5 s into
  // the second period, and 1.5 / 2 is 0.75.
  ExpectSteps("timer(2)", {{1000, 0, 0}, {1500, 0, 0.25}, {4500, 0, 0.75}, {5000, 0, 0}});
}

TEST(InputExpr, TwoUsesOfAFunctionKeepTheirOwnState) {
  // The first stays latched while the second flips on its own press.
  ExpectSteps("toggle(x) + toggle(1 - x)", {{0, 0, 0}, {1, 1, 1}, {2, 0, 2}});
}

std::string Repeated(std::string_view piece, size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

struct BoundCase {
  std::string text;
  const char* error;  // nullptr: parses
};

TEST(InputExpr, TextsPastTheDepthOrSizeBoundAreRefused) {
  using InputExpr::kMaxNestingDepth;
  using InputExpr::kMaxNodeCount;
  // The first four rows go far past a bound and the last two stay just inside. n repeats of "1+"
  // and a final 1 make n + 1 numbers and n operators, so kMaxNodeCount / 2 - 1 repeats come to one
  // node under an even bound.
  const BoundCase cases[] = {
      {Repeated("(", 100000) + "1" + Repeated(")", 100000), "expression nested too deeply"},
      {Repeated("-", 100000) + "1", "expression nested too deeply"},
      {Repeated("min(1, ", 100000) + "1" + Repeated(")", 100000), "expression nested too deeply"},
      {Repeated("1+", 300000) + "1", "expression too long"},
      {Repeated("(", kMaxNestingDepth - 1) + "1" + Repeated(")", kMaxNestingDepth - 1), nullptr},
      {Repeated("1+", kMaxNodeCount / 2 - 1) + "1", nullptr},
  };
  for (const BoundCase& c : cases) {
    Expression expression = Parsed("1");
    std::string error;
    const bool parsed = Expression::Parse(c.text, expression, error);
    EXPECT_EQ(parsed, c.error == nullptr) << c.text.substr(0, 40) << ": " << error;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
      EXPECT_TRUE(expression.Empty());
    }
  }
  // Evaluating the longest accepted chain must work too; it sums kMaxNodeCount / 2 ones.
  EXPECT_EQ(Parsed(Repeated("1+", kMaxNodeCount / 2 - 1) + "1").Evaluate({}), static_cast<double>(kMaxNodeCount / 2));
}

TEST(InputExpr, AVeryDeepTreeIsDestroyedWithoutRecursion) {
  // Built by hand because the parser refuses such depth. Every level gets two children and the
  // first one is extended, a million levels down.
  auto root = std::make_unique<InputExpr::Node>();
  InputExpr::Node* tip = root.get();
  for (int i = 0; i < 1000000; ++i) {
    tip->children.push_back(std::make_unique<InputExpr::Node>());
    tip->children.push_back(std::make_unique<InputExpr::Node>());
    tip = tip->children.front().get();
  }
  // Destroying nested unique_ptrs one inside the other would take stack for each level, so getting
  // past this line is the actual check.
  root.reset();
  SUCCEED();
}

}  // namespace
