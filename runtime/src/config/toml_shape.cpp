// The shape scan of a TOML text: strings (basic, literal, and their multi-line forms) and comments are skipped;
// keys and values are told apart by '=' so that only the dots of keys and headers count as levels.
#include "config/toml_shape.h"

#include <algorithm>
#include <vector>

namespace RuntimeConfigFile {
namespace {
// The position just past the string that starts at `start` (its first quote), or the end of the text. A one-line
// string left open ends before its line break.
size_t SkipString(std::string_view text, size_t start) {
  const char quote = text[start];
  const bool escapes = quote == '"';
  const std::string_view triple = quote == '"' ? std::string_view("\"\"\"") : std::string_view("'''");
  if (text.substr(start, 3) == triple) {
    for (size_t i = start + 3; i < text.size(); ++i) {
      if (escapes && text[i] == '\\') {
        ++i;
      } else if (text.substr(i, 3) == triple) {
        // Up to two quotes before the closing three belong to the string's text.
        size_t run = 3;
        while (run < 5 && i + run < text.size() && text[i + run] == quote) ++run;
        return i + run;
      }
    }
    return text.size();
  }
  for (size_t i = start + 1; i < text.size(); ++i) {
    if (text[i] == '\n') return i;
    if (escapes && text[i] == '\\') {
      if (i + 1 < text.size() && text[i + 1] == '\n') return i + 1;
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return text.size();
}

// An open '[' or '{' of a value, and the dots of the key being read inside an inline table.
struct Level {
  char open;
  size_t keyDots = 0;
  bool inKey = false;
};

class ShapeScan {
 public:
  explicit ShapeScan(std::string_view text) : text_(text) {}

  TomlShape Run() {
    for (size_t i = 0; i < text_.size() && !Done();) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        CountItem();
        const size_t end = SkipString(text_, i);
        for (size_t at = i; at < end; ++at) {
          if (text_[at] == '\n') NewLine();
        }
        i = end;
        statementStart_ = false;
      } else if (c == '#') {
        const size_t lineEnd = text_.find('\n', i);
        i = lineEnd == std::string_view::npos ? text_.size() : lineEnd;
      } else if (c == '\n') {
        NewLine();
        if (levels_.empty() || header_) EndStatement();
        ++i;
      } else {
        i = Structural(i);
      }
    }
    return shape_;
  }

 private:
  bool Done() const { return shape_.deepest > kMaxTomlNesting || shape_.denseLine != 0; }

  void CountItem() {
    if (++lineItems_ > kMaxTomlLineItems && shape_.denseLine == 0) shape_.denseLine = line_;
  }

  void NewLine() {
    ++line_;
    lineItems_ = 0;
  }

  void Open(size_t levels) {
    depth_ += levels;
    shape_.deepest = std::max(shape_.deepest, depth_);
  }

  void EndStatement() {
    if (header_) tableDepth_ = headerClosed_ ? headerDepth_ : depth_;
    levels_.clear();
    header_ = false;
    headerClosed_ = false;
    statementKey_ = true;
    statementStart_ = true;
    depth_ = tableDepth_;
  }

  bool InKey() const { return levels_.empty() ? statementKey_ : levels_.back().inKey; }

  // One character outside strings and comments; the position after what it consumed.
  size_t Structural(size_t i) {
    const char c = text_[i];
    if (c == ' ' || c == '\t' || c == '\r') return i + 1;
    if (statementStart_ && c == '[') {
      // A table header: its brackets and dots open tables from the root, not from the current table.
      CountItem();
      statementStart_ = false;
      header_ = true;
      depth_ = 0;
      const size_t brackets = i + 1 < text_.size() && text_[i + 1] == '[' ? 2 : 1;
      Open(brackets);
      return i + brackets;
    }
    statementStart_ = false;
    switch (c) {
      case '.':
        CountItem();
        if (InKey()) {
          if (!levels_.empty()) ++levels_.back().keyDots;
          Open(1);
        }
        break;
      case '=':
        CountItem();
        if (levels_.empty()) {
          statementKey_ = false;
        } else {
          levels_.back().inKey = false;
        }
        break;
      case ',':
        CountItem();
        if (!levels_.empty() && levels_.back().open == '{') {
          depth_ -= levels_.back().keyDots;
          levels_.back().keyDots = 0;
          levels_.back().inKey = true;
        }
        break;
      case '[':
      case '{':
        CountItem();
        levels_.push_back({c, 0, c == '{'});
        Open(1);
        break;
      case ']':
      case '}':
        if (!levels_.empty()) {
          depth_ -= 1 + levels_.back().keyDots;
          levels_.pop_back();
        } else if (header_ && !headerClosed_) {
          headerClosed_ = true;
          headerDepth_ = depth_;
        }
        break;
      default: break;
    }
    return i + 1;
  }

  std::string_view text_;
  TomlShape shape_;
  size_t line_ = 1;
  size_t lineItems_ = 0;
  std::vector<Level> levels_;
  size_t depth_ = 0;       // containers open around the current position
  size_t tableDepth_ = 0;  // containers around the keys of the current table (its header's depth)
  size_t headerDepth_ = 0;
  bool header_ = false;
  bool headerClosed_ = false;
  bool statementKey_ = true;  // the statement is still reading its key
  bool statementStart_ = true;
};
}  // namespace

TomlShape ScanTomlShape(std::string_view text) { return ShapeScan(text).Run(); }

}  // namespace RuntimeConfigFile
