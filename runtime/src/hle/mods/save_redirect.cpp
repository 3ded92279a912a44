// The save redirect. Patch sets are not loaded yet, so nothing is redirected.
#include "hle/mods/save_redirect.h"

namespace RuntimeRiivolution {
const std::optional<SaveRedirect>& GetSaveRedirect() {
  static const std::optional<SaveRedirect> redirect;
  return redirect;
}
}  // namespace RuntimeRiivolution
