// The pad API's module state shared by its source files. Main thread only, except the block flag.
#pragma once

#include <array>
#include <atomic>

#include "hle/pad/input_suppression.h"
#include "hle/pad/keyboard_bindings_file.h"
#include "tessera/core/logging.h"

namespace PadState {
// The pad API logs as the graphics layer's controller code does.
inline constexpr tessera::Module Log{"tessera::input"};

struct State {
  bool initialized = false;              // PADInit ran
  bool keyboardBindingsLoaded = false;   // "keyboard_bindings.dat" was read
  std::atomic<bool> blockPAD{false};
  bool suppressHeldOnRead = false;       // the next read records what is held
  std::array<PortSuppression, 4> suppression{};
  KeyboardBindings keyboard = [] {
    KeyboardBindings bindings;
    bindings.fill(DefaultKeyboardBindings());
    return bindings;
  }();
};
State& Get();

// The first-call part of PADInit: the default keyboard table.
void EnsureInitialized();
// Reads the keyboard file once per process.
void EnsureKeyboardBindingsLoaded();
}  // namespace PadState
