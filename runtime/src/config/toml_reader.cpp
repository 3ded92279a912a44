// The checks that keep what the TOML library cannot read safely, or in linear time, away from it.
#include "config/toml_reader.h"

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>

#include "config/toml_shape.h"
#include "config/utf8_validity.h"

namespace RuntimeConfigFile {
toml::value ReadTomlDocument(std::string_view text, const std::string& sourceName) {
  // TOML is UTF-8; toml11 reads past its buffer on some malformed sequences, so they never reach it.
  if (!IsValidUtf8(text)) throw std::runtime_error(sourceName + " is not valid UTF-8");
  const TomlShape shape = ScanTomlShape(text);
  if (shape.deepest > kMaxTomlNesting) {
    throw std::runtime_error(
        fmt::format("{} nests arrays or tables deeper than {} levels", sourceName, kMaxTomlNesting));
  }
  if (shape.denseLine != 0) {
    throw std::runtime_error(fmt::format(
        "{} line {} holds more than {} values, keys and separators; put the elements of a long array on lines of "
        "their own",
        sourceName, shape.denseLine, kMaxTomlLineItems));
  }
  std::istringstream document{std::string(text)};
  return toml::parse(document, sourceName);
}
}  // namespace RuntimeConfigFile
