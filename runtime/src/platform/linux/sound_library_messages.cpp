// alsa-lib's error handler, reached through the library the audio layer loaded: a handler that drops the
// messages, or the library's own default.
#include "platform/sound_library_messages.h"

#include <dlfcn.h>

namespace platform {
namespace {
using ErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using SetErrorHandler = int (*)(ErrorHandler handler);

void DropMessage(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void SetSoundLibraryMessagesQuiet(bool quiet) {
  // Only a library already loaded: nothing is loaded for this.
  void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return;
  if (const auto set = reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"))) {
    // A null handler puts the library's default back.
    set(quiet ? &DropMessage : nullptr);
  }
  dlclose(library);
}
}  // namespace platform
