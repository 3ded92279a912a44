// Reading a text file the user keeps in the user-data folder: a regular file of bounded size, read whole.
#include "hle/pad/user_text_file.h"

#include "tessera/platform/regular_file.h"

namespace PadFiles {
UserTextFile ReadUserTextFile(const std::filesystem::path& path, size_t maxBytes) {
  using tessera::platform::RegularFileRead;
  const RegularFileRead file = tessera::platform::read_regular_file(path, maxBytes + 1);
  UserTextFile result;
  result.missing = file.status == RegularFileRead::Status::Missing;
  if (file.status != RegularFileRead::Status::Read) {
    result.problem = tessera::platform::unread_reason(file);
  } else if (file.bytes.size() > maxBytes) {
    result.problem = "is larger than " + std::to_string(maxBytes) + " bytes";
  } else {
    result.text.emplace(file.bytes.begin(), file.bytes.end());
  }
  return result;
}
}  // namespace PadFiles
