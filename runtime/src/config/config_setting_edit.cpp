// Settings edited into the text where the reader found their tables and keys: one parse of the file places every
// change, so a batch costs one pass over the file however many keys it holds.
#include "config/config_setting_edit.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <map>
#include <toml.hpp>

#include "config/config_text.h"
#include "config/toml_reader.h"
#include "config/toml_shape.h"

namespace RuntimeConfigFile {
namespace {
struct Span {
  size_t begin;
  size_t end;
};

// Where the reader found a value: for a table, its header, its inline braces or the first dotted key that made
// it. The public location counts the lines from the start of the file at every call; the region holds the offset.
std::optional<Span> SpanOf(const toml::value& value) {
  const auto* region = dynamic_cast<const toml::detail::region*>(toml::detail::get_region(value));
  if (region == nullptr || !region->is_ok()) return std::nullopt;
  const auto begin = static_cast<size_t>(region->first() - region->begin());
  return Span{begin, begin + region->size()};
}

std::string Describe(const toml::value& value) {
  if (value.is_array()) {
    const auto& elements = value.as_array();
    const bool tables = !elements.empty() && std::all_of(elements.begin(), elements.end(),
                                                         [](const toml::value& e) { return e.is_table(); });
    return tables ? "an array of tables" : "an array";
  }
  return "a value";
}

// A change of [begin, end) of the text; an insertion when both are the same.
struct Splice {
  size_t begin;
  size_t end;
  std::string text;
};

class Planner {
 public:
  Planner(std::string_view text, const std::vector<Setting>& settings, const std::string& sourceName)
      : text_(text), settings_(settings), sourceName_(sourceName) {
    if (!text_.empty()) lineStarts_.push_back(0);
    for (size_t i = 0; i + 1 < text_.size(); ++i) {
      if (text_[i] == '\n') lineStarts_.push_back(i + 1);
    }
  }

  SettingsEdit Run() {
    try {
      document_ = ReadTomlDocument(text_, sourceName_);
    } catch (const std::exception& error) {
      return RefuseAll(std::string("it is not valid TOML (") + error.what() + ")");
    }
    if (!document_.is_table()) return RefuseAll("it is not a TOML table");
    for (size_t index = 0; index < settings_.size(); ++index) Plan(index);
    if (refusals_.size() == settings_.size()) return {std::nullopt, std::move(refusals_)};
    std::string text = Render();
    // The reader's bounds hold for the whole new text: an inline table grown past a line's items, or a value
    // nested deeper inside its table, would make the next start refuse the file.
    const TomlShape shape = ScanTomlShape(text);
    if (shape.deepest > kMaxTomlNesting || shape.denseLine != 0) {
      return RefuseAll(fmt::format(
          "the changed file would hold a line of more than {} items or nest deeper than {} levels", kMaxTomlLineItems,
          kMaxTomlNesting));
    }
    return {std::move(text), std::move(refusals_)};
  }

 private:
  // New keys that go in at one place, in the order of the settings.
  struct InsertedLines {
    size_t at;
    std::string lines;
  };
  struct InlineEntries {
    Span closing;  // the blanks before the closing brace, and the brace
    bool empty;
    std::vector<std::string> entries;
  };
  struct AppendedSection {
    std::string section;
    std::string lines;
  };

  SettingsEdit RefuseAll(const std::string& reason) const {
    SettingsEdit edit;
    for (size_t index = 0; index < settings_.size(); ++index) edit.refusals.push_back({index, reason});
    return edit;
  }

  void Refuse(size_t index, std::string reason) { refusals_.push_back({index, std::move(reason)}); }
  void RefuseNoPlace(size_t index) {
    const Setting& setting = settings_[index];
    Refuse(index, "no edit of its text changes " + setting.section + "." + setting.key + " alone");
  }

  void Plan(size_t index) {
    const Setting& setting = settings_[index];
    try {
      (void)ReadTomlDocument("v = " + setting.valueText + "\n", sourceName_).as_table().at("v");
    } catch (const std::exception&) {
      return Refuse(index, "the new value is not a TOML value");
    }
    const auto& root = document_.as_table();
    const auto table = root.find(setting.section);
    if (table == root.end()) return Append(setting.section, SettingLine(setting.key, setting.valueText));
    if (!table->second.is_table()) {
      return Refuse(index, setting.section + " is " + Describe(table->second) + ", not a table");
    }
    const auto& entries = table->second.as_table();
    const auto existing = entries.find(setting.key);
    if (existing != entries.end()) return Replace(index, existing->second);
    Insert(index, table->second);
  }

  // The key's value is changed where it stands; a table or an array of tables given by its own header has no
  // value there to change.
  void Replace(size_t index, const toml::value& value) {
    const Setting& setting = settings_[index];
    const std::optional<Span> span = SpanOf(value);
    if (!span || !AfterEquals(span->begin)) return RefuseNoPlace(index);
    const size_t line = LineOf(span->begin);
    const Span whole{LineStart(line), LineEnd(line)};
    const std::string_view content = ConfigLineContent(text_.substr(whole.begin, whole.end - whole.begin));
    const size_t equals = content.find('=');
    if (span->end <= whole.end && equals != std::string_view::npos &&
        TrimWhiteSpace(content.substr(0, equals)) == setting.key) {
      splices_.push_back({whole.begin, whole.end, SettingLine(setting.key, setting.valueText)});
    } else {
      splices_.push_back({span->begin, span->end, setting.valueText});
    }
  }

  void Insert(size_t index, const toml::value& table) {
    const Setting& setting = settings_[index];
    const std::optional<Span> span = SpanOf(table);
    if (!span || span->begin >= text_.size()) return RefuseNoPlace(index);
    const std::string line = SettingLine(setting.key, setting.valueText);
    if (text_[span->begin] == '{') return JoinInlineTable(*span, line);
    if (text_[span->begin] == '[') {
      const size_t header = LineOf(span->begin);
      if (DeclaresSection(header, setting.section)) return InsertLines(AfterSectionLines(header), line + "\n");
      // A table named only by the headers of its sub-tables has the first of those as its place, and may get its
      // own header at the end; the reader takes none after an array of tables' header named it first.
      if (text_.compare(span->begin, 2, "[[") == 0) return RefuseNoPlace(index);
      return Append(setting.section, line);
    }
    const std::optional<size_t> end = DottedKeysEnd(table);
    if (!end) return RefuseNoPlace(index);
    InsertLines(LineStart(LineOf(*end - 1) + 1), SettingLine(setting.section + "." + setting.key, setting.valueText) +
                                                     "\n");
  }

  void Append(const std::string& section, const std::string& line) {
    auto existing = std::find_if(appended_.begin(), appended_.end(),
                                 [&section](const AppendedSection& s) { return s.section == section; });
    if (existing == appended_.end()) existing = appended_.insert(appended_.end(), {section, {}});
    existing->lines += line + "\n";
  }

  void InsertLines(size_t at, const std::string& lines) {
    auto existing =
        std::find_if(inserted_.begin(), inserted_.end(), [at](const InsertedLines& i) { return i.at == at; });
    if (existing == inserted_.end()) existing = inserted_.insert(inserted_.end(), {at, {}});
    existing->lines += lines;
  }

  // `{ a = 1 }` takes `, key = value` before its closing brace; `{}` takes ` key = value `.
  void JoinInlineTable(Span table, const std::string& entry) {
    auto existing = inline_.find(table.begin);
    if (existing == inline_.end()) {
      const size_t brace = table.end - 1;
      size_t last = brace;
      while (last > table.begin + 1 && (text_[last - 1] == ' ' || text_[last - 1] == '\t')) --last;
      existing = inline_.emplace(table.begin, InlineEntries{{last, brace}, last == table.begin + 1, {}}).first;
    }
    existing->second.entries.push_back(entry);
  }

  // The offset of the line after the last non-blank line of the section whose header is on line `header`, never
  // before the line after the header: a comment line counts as not blank.
  size_t AfterSectionLines(size_t header) {
    const std::vector<size_t>& headers = HeaderLines();
    const auto next = std::upper_bound(headers.begin(), headers.end(), header);
    size_t at = next == headers.end() ? lineStarts_.size() : *next;
    while (at > header + 1 && TrimWhiteSpace(LineText(at - 1)).empty()) --at;
    return LineStart(at);
  }

  // Where the dotted keys of a table made at the top of the file end: past the last value among them and the
  // tables they make, not counting sub-tables with headers of their own.
  std::optional<size_t> DottedKeysEnd(const toml::value& table) const {
    std::optional<size_t> end;
    for (const auto& [name, value] : table.as_table()) {
      const std::optional<Span> span = SpanOf(value);
      if (!span || span->begin >= text_.size()) continue;
      std::optional<size_t> valueEnd;
      if (AfterEquals(span->begin)) {
        valueEnd = span->end;
      } else if (text_[span->begin] != '[' && value.is_table()) {
        valueEnd = DottedKeysEnd(value);
      }
      if (valueEnd && (!end || *valueEnd > *end)) end = valueEnd;
    }
    return end;
  }

  // Whether the header on the line, read alone, names exactly the section.
  bool DeclaresSection(size_t line, const std::string& section) const {
    try {
      const toml::value alone = ReadTomlDocument(std::string(LineText(line)) + "\n", sourceName_);
      const auto& root = alone.as_table();
      if (root.size() != 1) return false;
      const auto entry = root.find(section);
      return entry != root.end() && entry->second.is_table() && entry->second.as_table().empty();
    } catch (const std::exception&) {
      return false;
    }
  }

  // The lines of every table header, in order: the tables the reader places at a '['.
  const std::vector<size_t>& HeaderLines() {
    if (!headerLines_) {
      headerLines_.emplace();
      CollectHeaderLines(document_, *headerLines_);
      std::sort(headerLines_->begin(), headerLines_->end());
      headerLines_->erase(std::unique(headerLines_->begin(), headerLines_->end()), headerLines_->end());
    }
    return *headerLines_;
  }

  void CollectHeaderLines(const toml::value& value, std::vector<size_t>& lines) const {
    const auto visit = [&](const toml::value& child) {
      if (child.is_table()) {
        const std::optional<Span> span = SpanOf(child);
        if (span && span->begin < text_.size() && text_[span->begin] == '[') lines.push_back(LineOf(span->begin));
      }
      CollectHeaderLines(child, lines);
    };
    if (value.is_array()) {
      for (const toml::value& element : value.as_array()) visit(element);
    } else if (value.is_table()) {
      for (const auto& entry : value.as_table()) visit(entry.second);
    }
  }

  // A value of a key stands after its '='; a header or a dotted key starts its line.
  bool AfterEquals(size_t offset) const {
    while (offset > 0 && (text_[offset - 1] == ' ' || text_[offset - 1] == '\t')) --offset;
    return offset > 0 && text_[offset - 1] == '=';
  }

  size_t LineOf(size_t offset) const {
    return static_cast<size_t>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) -
                               lineStarts_.begin()) -
           1;
  }
  size_t LineStart(size_t line) const { return line < lineStarts_.size() ? lineStarts_[line] : text_.size(); }
  // The offset of the line's line feed.
  size_t LineEnd(size_t line) const { return std::min(text_.find('\n', LineStart(line)), text_.size()); }
  std::string_view LineText(size_t line) const {
    return text_.substr(LineStart(line), LineEnd(line) - LineStart(line));
  }

  std::string Render() {
    for (const InsertedLines& inserted : inserted_) splices_.push_back({inserted.at, inserted.at, inserted.lines});
    for (const auto& [begin, table] : inline_) {
      std::string entries = table.empty ? " " : ", ";
      for (size_t i = 0; i < table.entries.size(); ++i) entries += (i == 0 ? "" : ", ") + table.entries[i];
      splices_.push_back({table.closing.begin, table.closing.end, entries + " "});
    }
    std::stable_sort(splices_.begin(), splices_.end(),
                     [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
    std::string text;
    size_t at = 0;
    for (const Splice& splice : splices_) {
      text.append(text_.substr(at, splice.begin - at));
      text += splice.text;
      at = splice.end;
    }
    text.append(text_.substr(at));
    for (const AppendedSection& section : appended_) {
      const bool lastLineEmpty = text == "\n" || text.ends_with("\n\n");
      if (!text.empty() && !lastLineEmpty) text += '\n';
      text += "[" + section.section + "]\n" + section.lines;
    }
    return text;
  }

  std::string_view text_;
  const std::vector<Setting>& settings_;
  const std::string& sourceName_;
  std::vector<size_t> lineStarts_;
  toml::value document_;
  std::optional<std::vector<size_t>> headerLines_;
  std::vector<Splice> splices_;
  std::vector<InsertedLines> inserted_;
  std::map<size_t, InlineEntries> inline_;
  std::vector<AppendedSection> appended_;
  std::vector<SettingsEdit::Refusal> refusals_;
};
}  // namespace

std::string_view ConfigLineContent(std::string_view line) {
  bool inDouble = false;
  bool inSingle = false;
  bool escaped = false;
  size_t end = line.size();
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (escaped) {
      escaped = false;
    } else if (inDouble && c == '\\') {
      escaped = true;
    } else if (!inDouble && c == '\'') {
      inSingle = !inSingle;
    } else if (!inSingle && c == '"') {
      inDouble = !inDouble;
    } else if (c == '#' && !inDouble && !inSingle) {
      end = i;
      break;
    }
  }
  return TrimWhiteSpace(line.substr(0, end));
}

std::string SettingLine(std::string_view key, std::string_view valueText) {
  return std::string(key) + " = " + std::string(valueText);
}

void MergeSetting(std::vector<Setting>& settings, Setting setting) {
  const auto same = std::find_if(settings.begin(), settings.end(), [&setting](const Setting& s) {
    return s.section == setting.section && s.key == setting.key;
  });
  if (same == settings.end()) {
    settings.push_back(std::move(setting));
  } else {
    same->valueText = std::move(setting.valueText);
  }
}

SettingsEdit EditSettings(std::string_view text, const std::vector<Setting>& settings, const std::string& sourceName) {
  return Planner(text, settings, sourceName).Run();
}
}  // namespace RuntimeConfigFile
