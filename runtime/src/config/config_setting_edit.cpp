// Candidate edits of one setting, each read back and compared with the intended document before it is taken.
#include "config/config_setting_edit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include "config/config_writer.h"
#include "config/toml_reader.h"

namespace RuntimeConfigFile {
namespace {
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// Values equal as the reader maps them; a NaN equals a NaN, so that a file holding one still compares.
bool SameValue(const toml::value& a, const toml::value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::value_t::floating:
      return (std::isnan(a.as_floating()) && std::isnan(b.as_floating())) || a.as_floating() == b.as_floating();
    case toml::value_t::string: return a.as_string().str == b.as_string().str;
    case toml::value_t::array: {
      const auto& left = a.as_array();
      const auto& right = b.as_array();
      return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), SameValue);
    }
    case toml::value_t::table: {
      const auto& left = a.as_table();
      const auto& right = b.as_table();
      if (left.size() != right.size()) return false;
      return std::all_of(left.begin(), left.end(), [&right](const auto& entry) {
        const auto other = right.find(entry.first);
        return other != right.end() && SameValue(entry.second, other->second);
      });
    }
    default: return a == b;
  }
}

struct Span {
  size_t begin;
  size_t end;
};

// Where the reader found a value in `text` (whose line starts are `lineStarts`): for a table, its header, its
// inline braces or the dotted key that made it.
std::optional<Span> SpanOf(const toml::value& value, const std::vector<size_t>& lineStarts, size_t textSize) {
  const toml::source_location location = value.location();
  if (location.line() == 0 || location.line() > lineStarts.size() || location.column() == 0) return std::nullopt;
  const size_t begin = lineStarts[location.line() - 1] + location.column() - 1;
  const size_t end = begin + location.region();
  if (end > textSize) return std::nullopt;
  return Span{begin, end};
}

size_t LineOfOffset(const std::vector<size_t>& lineStarts, size_t offset) {
  return static_cast<size_t>(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin()) -
         1;
}

class Editor {
 public:
  Editor(const std::vector<std::string>& lines, std::string_view section, std::string_view key,
         std::string_view valueText, const std::string& sourceName)
      : lines_(lines), text_(JoinLines(lines)), section_(section), key_(key), valueText_(valueText),
        sourceName_(sourceName) {
    lineStarts_.push_back(0);
    for (size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] == '\n') lineStarts_.push_back(i + 1);
    }
  }

  SettingEdit Run() {
    try {
      old_ = ReadTomlDocument(text_, sourceName_);
    } catch (const std::exception& error) {
      return Refuse(std::string("it is not valid TOML (") + error.what() + ")");
    }
    if (!old_.is_table()) return Refuse("it is not a TOML table");
    toml::value value;
    try {
      value = ReadTomlDocument("v = " + std::string(valueText_) + "\n", sourceName_).as_table().at("v");
    } catch (const std::exception&) {
      return Refuse("the new value is not a TOML value");
    }
    expected_ = old_;
    auto& root = expected_.as_table();
    const auto entry = root.find(std::string(section_));
    if (entry == root.end()) {
      root.emplace(std::string(section_), toml::table{{std::string(key_), value}});
    } else if (!entry->second.is_table()) {
      return Refuse(std::string(section_) + " is " + Describe(entry->second) + ", not a table");
    } else {
      entry->second.as_table()[std::string(key_)] = value;
      table_ = &old_.as_table().at(std::string(section_));
    }

    using Candidate = std::optional<std::string> (Editor::*)() const;
    static constexpr Candidate kCandidates[] = {&Editor::LineRewrite,    &Editor::ValueInPlace, &Editor::IntoInlineTable,
                                                &Editor::UnderItsHeader, &Editor::AsDottedKey,  &Editor::AppendedSection};
    for (const Candidate candidate : kCandidates) {
      std::optional<std::string> text = (this->*candidate)();
      if (text && Verified(*text)) return {std::move(text), {}};
    }
    return Refuse("no edit of its text changes " + Name() + " alone");
  }

 private:
  std::string Name() const { return std::string(section_) + "." + std::string(key_); }
  std::string NewKeyLine(std::string_view prefix) const {
    return SettingLine(std::string(prefix) + std::string(key_), valueText_);
  }

  static std::string Describe(const toml::value& value) {
    if (value.is_array()) {
      const auto& elements = value.as_array();
      const bool tables = !elements.empty() && std::all_of(elements.begin(), elements.end(),
                                                           [](const toml::value& e) { return e.is_table(); });
      return tables ? "an array of tables" : "an array";
    }
    return "a value";
  }

  static SettingEdit Refuse(std::string reason) { return {std::nullopt, std::move(reason)}; }

  bool Verified(const std::string& text) const {
    try {
      return SameValue(ReadTomlDocument(text, sourceName_), expected_);
    } catch (const std::exception&) {
      return false;
    }
  }

  std::optional<Span> Find(const toml::value& value) const { return SpanOf(value, lineStarts_, text_.size()); }

  std::string Replaced(Span span, std::string_view with) const {
    return text_.substr(0, span.begin) + std::string(with) + text_.substr(span.end);
  }

  // The line-based rewrite: the form the file is in when the user has not changed it.
  std::optional<std::string> LineRewrite() const {
    std::vector<std::string> lines = lines_;
    ApplySetting(lines, section_, key_, valueText_);
    return JoinLines(lines);
  }

  // The key is there under any spelling (quoted, dotted, inside braces): only its value changes.
  std::optional<std::string> ValueInPlace() const {
    if (table_ == nullptr) return std::nullopt;
    const auto& entries = table_->as_table();
    const auto entry = entries.find(std::string(key_));
    if (entry == entries.end()) return std::nullopt;
    const std::optional<Span> span = Find(entry->second);
    if (!span) return std::nullopt;
    return Replaced(*span, valueText_);
  }

  // `section = { ... }`: the key joins the braces.
  std::optional<std::string> IntoInlineTable() const {
    if (table_ == nullptr) return std::nullopt;
    const std::optional<Span> span = Find(*table_);
    if (!span || span->end - span->begin < 2 || text_[span->begin] != '{' || text_[span->end - 1] != '}') {
      return std::nullopt;
    }
    size_t last = span->end - 1;
    while (last > span->begin + 1 && (text_[last - 1] == ' ' || text_[last - 1] == '\t')) --last;
    const bool empty = last == span->begin + 1;
    const std::string entry = (empty ? " " : ", ") + NewKeyLine("") + " ";
    return text_.substr(0, last) + entry + text_.substr(span->end - 1);
  }

  // A header of the section written another way ([ "video" ], or among lines the line rewrite misread, such as
  // those of a multi-line string): the key goes at the end of that table's lines.
  std::optional<std::string> UnderItsHeader() const {
    if (table_ == nullptr) return std::nullopt;
    std::set<size_t> headers;
    CollectHeaderLines(old_, headers);
    for (auto header = headers.begin(); header != headers.end(); ++header) {
      if (!DeclaresSection(lines_[*header])) continue;
      const auto next = std::next(header);
      std::vector<std::string> lines = lines_;
      InsertIntoSection(lines, *header, next == headers.end() ? lines.size() : *next, NewKeyLine(""));
      return JoinLines(lines);
    }
    return std::nullopt;
  }

  // Entries made by dotted keys (`video.show_fps = true` at the top): one more such line after the last of them.
  std::optional<std::string> AsDottedKey() const {
    if (table_ == nullptr) return std::nullopt;
    std::optional<size_t> lastEnd;
    for (const auto& [name, value] : table_->as_table()) {
      const std::optional<Span> span = Find(value);
      if (span && span->end > span->begin && text_[span->begin] != '[' && (!lastEnd || span->end > *lastEnd)) {
        lastEnd = span->end;
      }
    }
    if (!lastEnd) return std::nullopt;
    std::vector<std::string> lines = lines_;
    const size_t line = LineOfOffset(lineStarts_, *lastEnd - 1);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line) + 1, NewKeyLine(std::string(section_) + "."));
    return JoinLines(lines);
  }

  // A table only named by the headers of its sub-tables may still get its own header, at the end.
  std::optional<std::string> AppendedSection() const {
    std::vector<std::string> lines = lines_;
    AppendSection(lines, section_, NewKeyLine(""));
    return JoinLines(lines);
  }

  // The lines of every table header: the tables below `value` that the reader places at a '['.
  void CollectHeaderLines(const toml::value& value, std::set<size_t>& headers) const {
    const auto visit = [&](const toml::value& child) {
      if (child.is_table()) {
        const std::optional<Span> span = Find(child);
        if (span && span->end > span->begin && text_[span->begin] == '[') {
          headers.insert(LineOfOffset(lineStarts_, span->begin));
        }
      }
      CollectHeaderLines(child, headers);
    };
    if (value.is_array()) {
      for (const toml::value& element : value.as_array()) visit(element);
    } else if (value.is_table()) {
      for (const auto& entry : value.as_table()) visit(entry.second);
    }
  }

  // Whether a header line, read alone, names exactly the section.
  bool DeclaresSection(const std::string& line) const {
    try {
      const toml::value alone = ReadTomlDocument(line + "\n", sourceName_);
      const auto& root = alone.as_table();
      if (root.size() != 1) return false;
      const auto entry = root.find(std::string(section_));
      return entry != root.end() && entry->second.is_table() && entry->second.as_table().empty();
    } catch (const std::exception&) {
      return false;
    }
  }

  const std::vector<std::string>& lines_;
  std::string text_;
  std::vector<size_t> lineStarts_;
  std::string_view section_;
  std::string_view key_;
  std::string_view valueText_;
  const std::string& sourceName_;
  toml::value old_;
  toml::value expected_;
  const toml::value* table_ = nullptr;  // the section's table in old_, when there is one
};
}  // namespace

SettingEdit EditSetting(const std::vector<std::string>& lines, std::string_view section, std::string_view key,
                        std::string_view valueText, const std::string& sourceName) {
  return Editor(lines, section, key, valueText, sourceName).Run();
}
}  // namespace RuntimeConfigFile
