// The expression tokenizer and precedence-climbing parser, and the tree's destruction.
#include <cctype>
#include <charconv>
#include <string>
#include <unordered_map>

#include "config/config_text.h"
#include "hle/pad/input_expr.h"

namespace InputExpr {
namespace {

// Turns expression text into a node tree and takes such trees apart again. Expression::Parse loads
// the first token with Advance and calls ParseBinary, which gets its operands from ParseUnary;
// that one handles literals, prefix operators and parentheses and leaves names and calls to
// ParseNameOrCall. The parser looks one token ahead, and each parsing method leaves the first
// token it did not use for its caller. A null node means failure with the error text set, while
// tokenizer failures are kept in the parser until someone asks for them.
struct FnInfo {
  int32_t kind;
  uint32_t minArgs;
  uint32_t maxArgs;
};

// Names match exactly, including case. The argument counts are checked here by the parser because
// evaluation indexes the children without testing how many there are.
const std::unordered_map<std::string, FnInfo>& FunctionTable() {
  static const std::unordered_map<std::string, FnInfo> table = {
      {"not", {kNotFunction, 1, 1}}, {"if", {kIf, 3, 3}},       {"min", {kMin, 2, 2}},
      {"max", {kMax, 2, 2}},         {"clamp", {kClamp, 3, 3}}, {"abs", {kAbs, 1, 1}},
      {"sqrt", {kSqrt, 1, 1}},       {"pow", {kPow, 2, 2}},     {"sin", {kSin, 1, 1}},
      {"cos", {kCos, 1, 1}},         {"tan", {kTan, 1, 1}},     {"deadzone", {kDeadzone, 2, 2}},
      {"timer", {kTimer, 1, 1}},     {"toggle", {kToggle, 1, 2}}, {"hold", {kHold, 2, 2}},
      {"tap", {kTap, 2, 3}},         {"pulse", {kPulse, 2, 2}}, {"smooth", {kSmooth, 2, 3}},
  };
  return table;
}

enum class TokenKind { End, QuotedName, Number, Name, Operator, LeftParen, RightParen, Comma };

// Binary precedence of an operator character; 0 for none.
int Precedence(char op) {
  switch (op) {
    // A higher number binds tighter, so a | b & c is read as a | (b & c). The prefix-only ! gets 0
    // and thus ends a chain of binary operators.
    case '|': return 1;
    case '^': return 2;
    case '&': return 3;
    case '<': case '=': case '>': return 4;
    case '+': case '-': return 5;
    case '*': case '/': return 6;
    default: return 0;
  }
}

// Called only for characters with a nonzero precedence, so the default case is division.
int32_t BinaryKind(char op) {
  switch (op) {
    case '|': return kOr;
    case '^': return kXor;
    case '&': return kAnd;
    case '<': return kLess;
    case '=': return kEqual;
    case '>': return kGreater;
    case '+': return kAdd;
    case '-': return kSub;
    case '*': return kMul;
    default: return kDiv;
  }
}

// Reads as much as forms a number: "1.2.3" gives 1.2, and a lone "." leaves 0. The result does not
// depend on the locale.
double NumberPrefix(const std::string& text) {
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return value;
}

// The cast is needed because the character functions are undefined for negative char values.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

class Parser {
 public:
  // Keeps a view, so the text must outlive the parser. Advance must run once before parsing, since
  // the current token starts as End.
  explicit Parser(std::string_view text) : text_(text) {}

  void Advance() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    token_.clear();
    if (pos_ >= text_.size()) {
      kind_ = TokenKind::End;
      return;
    }
    const char c = text_[pos_];
    if (c == '`') {
      // Between backticks every character belongs to the name, operators included, so names that
      // the plain form cannot spell can be quoted.
      const size_t close = text_.find('`', pos_ + 1);
      if (close == std::string_view::npos) return Fail("unterminated ` in expression");
      token_ = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      kind_ = TokenKind::QuotedName;
    } else if (IsDigit(c) || c == '.') {
      const size_t start = pos_;
      while (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
      token_ = std::string(text_.substr(start, pos_ - start));
      kind_ = TokenKind::Number;
    } else if (IsLetter(c) || c == '_') {
      const size_t start = pos_;
      // Names may contain spaces but not end in them: in "Button A & x" the scan runs up to the &,
      // then goes back to just after the A, giving "Button A".
      size_t lastSolid = pos_;
      while (pos_ < text_.size()) {
        const char n = text_[pos_];
        if (!(IsLetter(n) || IsDigit(n) || n == '_' || n == ' ')) break;
        if (n != ' ') lastSolid = pos_;
        ++pos_;
      }
      pos_ = lastSolid + 1;
      token_ = std::string(text_.substr(start, pos_ - start));
      kind_ = TokenKind::Name;
    } else if (c == ',' || c == '(' || c == ')') {
      kind_ = c == ',' ? TokenKind::Comma : c == '(' ? TokenKind::LeftParen : TokenKind::RightParen;
      ++pos_;
    } else if (std::string_view("!&|^+-*/><=").find(c) != std::string_view::npos) {
      token_ = std::string(1, c);
      kind_ = TokenKind::Operator;
      ++pos_;
    } else {
      Fail(std::string("unexpected character '") + c + "' in expression");
    }
  }

  // Climbs by precedence and groups to the left. In 8 - 3 - 2 the right side is parsed with
  // minimum 6, so it takes only the 3, and the loop then builds (8 - 3) - 2. In 1 + 2 * 3 the same
  // minimum lets the right side take 2 * 3.
  std::unique_ptr<Node> ParseBinary(int minPrecedence, std::string& error) {
    auto left = ParseUnary(error);
    if (!left) return nullptr;
    while (kind_ == TokenKind::Operator) {
      if (nodeCount_ >= kMaxNodeCount) return Error(error, "expression too long");
      const char op = token_[0];
      const int precedence = Precedence(op);
      // The operator stays the current token, so a caller with a lower minimum can take it.
      if (precedence == 0 || precedence < minPrecedence) break;
      Advance();
      auto right = ParseBinary(precedence + 1, error);
      if (!right) return nullptr;
      left = MakeNode(BinaryKind(op), std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<Node> ParseUnary(std::string& error) {
    // Tested first, because a tokenizer failure also sets the kind to End and would otherwise be
    // reported as a missing operand.
    if (tokenizerFailed_) return Error(error, tokenizerError_);
    if (nodeCount_ >= kMaxNodeCount) return Error(error, "expression too long");
    if (depth_ >= kMaxNestingDepth) return Error(error, "expression nested too deeply");
    const NestingLevel level(depth_);
    switch (kind_) {
      case TokenKind::QuotedName: {
        auto node = MakeNode(kInput);
        node->name = token_;
        Advance();
        return node;
      }
      case TokenKind::Number: {
        auto node = MakeNode(kNumber);
        node->constant = NumberPrefix(token_);
        Advance();
        return node;
      }
      case TokenKind::Name: return ParseNameOrCall(error);
      case TokenKind::Operator: {
        const char op = token_[0];
        if (op != '!' && op != '+' && op != '-') break;
        Advance();
        auto operand = ParseUnary(error);
        // A plus sign adds no node; a null operand passes the failure on with its error already
        // set.
        if (!operand || op == '+') return operand;
        if (op == '!') {
          auto node = MakeNode(kNot);
          node->children.push_back(std::move(operand));
          return node;
        }
        // Negation is built as 0 - x, using the default constant of a new number node. The sign
        // binds before any binary operator, so -2 * 3 is (0 - 2) * 3.
        return MakeNode(kSub, MakeNode(kNumber), std::move(operand));
      }
      case TokenKind::LeftParen: {
        Advance();
        auto inner = ParseBinary(0, error);
        if (!inner) return nullptr;
        if (kind_ != TokenKind::RightParen) return Error(error, "expected closing paren");
        Advance();
        return inner;
      }
      default: break;
    }
    return Error(error, "expected start of expression");
  }

  bool AtEnd() const { return kind_ == TokenKind::End; }
  bool TokenizerFailed() const { return tokenizerFailed_; }
  const std::string& TokenizerError() const { return tokenizerError_; }

 private:
  // One level of ParseUnary recursion, counted while it runs.
  struct NestingLevel {
    explicit NestingLevel(size_t& depth) : depth(depth) { ++depth; }
    ~NestingLevel() { --depth; }
    size_t& depth;
  };

  std::unique_ptr<Node> MakeNode(int32_t kind) {
    ++nodeCount_;
    auto node = std::make_unique<Node>();
    node->kind = kind;
    return node;
  }

  std::unique_ptr<Node> MakeNode(int32_t kind, std::unique_ptr<Node> left, std::unique_ptr<Node> right) {
    auto node = MakeNode(kind);
    node->children.push_back(std::move(left));
    node->children.push_back(std::move(right));
    return node;
  }

  std::unique_ptr<Node> ParseNameOrCall(std::string& error) {
    // Copied because Advance overwrites the token. Only a following parenthesis makes the name a
    // function, so "min" alone is an input.
    const std::string name = token_;
    Advance();
    if (kind_ != TokenKind::LeftParen) {
      auto node = MakeNode(kInput);
      node->name = name;
      return node;
    }
    const auto& table = FunctionTable();
    const auto entry = table.find(name);
    if (entry == table.end()) return Error(error, "unknown function '" + name + "'");
    Advance();
    auto node = MakeNode(entry->second.kind);
    // An empty list skips the loop and meets the count check below, so "timer()" fails there.
    if (kind_ != TokenKind::RightParen) {
      while (true) {
        auto argument = ParseBinary(0, error);
        if (!argument) return nullptr;
        node->children.push_back(std::move(argument));
        if (kind_ == TokenKind::Comma) {
          Advance();
          continue;
        }
        if (kind_ == TokenKind::RightParen) break;
        return Error(error, "expected closing paren after " + name + " arguments");
      }
    }
    Advance();
    const size_t count = node->children.size();
    if (count < entry->second.minArgs || count > entry->second.maxArgs) {
      return Error(error, name + " takes " + std::to_string(entry->second.minArgs) + " to " +
                              std::to_string(entry->second.maxArgs) + " arguments");
    }
    return node;
  }

  // Setting End stops the parsing loops without a check after each Advance; the flag tells this
  // from the real end of the text.
  void Fail(std::string message) {
    tokenizerError_ = std::move(message);
    tokenizerFailed_ = true;
    kind_ = TokenKind::End;
    token_.clear();
  }

  static std::unique_ptr<Node> Error(std::string& error, const std::string& message) {
    error = message;
    return nullptr;
  }

  std::string_view text_;
  size_t pos_ = 0;
  TokenKind kind_ = TokenKind::End;
  std::string token_;
  std::string tokenizerError_;
  bool tokenizerFailed_ = false;
  size_t nodeCount_ = 0;
  size_t depth_ = 0;
};

std::string_view Trim(std::string_view text) { return RuntimeConfigFile::TrimAny(text, " \t\r\n"); }

}  // namespace

Node::~Node() {
  std::vector<std::unique_ptr<Node>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<Node> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children) pending.push_back(std::move(child));
    // The moved-from pointers are still in the vector as nulls. Without the clear, the node's own
    // destructor would queue them and dereference null; with it, that destructor finds nothing to
    // do.
    node->children.clear();
  }
}

bool Expression::Parse(std::string_view text, Expression& target, std::string& error) {
  // Emptied before parsing, so a failure leaves no former expression behind. Blank text succeeds
  // and stays empty, which evaluates to 0.
  target.root_.reset();
  if (Trim(text).empty()) return true;
  Parser parser(text);
  parser.Advance();
  auto root = parser.ParseBinary(0, error);
  if (!root) return false;
  // Catches a bad character after a complete operand: in "a $" the tree for a is built without
  // error, and only the flag shows the failure.
  if (parser.TokenizerFailed()) {
    error = parser.TokenizerError();
    return false;
  }
  if (!parser.AtEnd()) {
    error = "unexpected trailing input in expression";
    return false;
  }
  target.root_ = std::move(root);
  return true;
}

}  // namespace InputExpr
