// Host path texts, containment and capped whole-file reads for the overlay-root loader.
#include "hle/mods/riivolution_host_paths.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "config/config_paths.h"

namespace RuntimeRiivolution {
namespace fs = std::filesystem;

// Gives the loader comparable path texts, size-capped reads and a containment test, reporting
// failures through return values rather than file-system exceptions where an error code is passed.
std::string RiivoGenericText(const fs::path& path) {
  std::string text = HostPathText(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::optional<std::string> RiivoReadFile(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (error || size > kMaxDocumentBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content(static_cast<size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file that shrank since the size query fails here instead of leaving trailing zero bytes.
  if (in.gcount() != static_cast<std::streamsize>(content.size())) return std::nullopt;
  return content;
}

bool StaysBelow(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path resolvedFolder = fs::weakly_canonical(folder, error);
  if (error) return false;
  const fs::path relative = resolved.lexically_relative(resolvedFolder);
  // Compares whole components: /mods/ab against /mods/a gives "../ab" and is refused, though the
  // text prefix matches. The folder itself gives "." and passes; an empty result means no relative
  // path exists.
  return !relative.empty() && *relative.begin() != "..";
}
}  // namespace RuntimeRiivolution
