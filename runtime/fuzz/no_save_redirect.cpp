// The fuzz targets load no patch sets, so no save folder is redirected.
#include "hle/mods/save_redirect.h"

namespace RuntimeRiivolution {
const std::optional<SaveRedirect>& GetSaveRedirect() {
  static const std::optional<SaveRedirect> none;
  return none;
}
}  // namespace RuntimeRiivolution
