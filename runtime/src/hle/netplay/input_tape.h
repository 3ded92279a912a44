// Motion input tapes (record or replay of the virtual Wii Remote's motion), as far as start-up and exit use them.
#pragma once

namespace Quenbrisk::Netplay::InputTape {
// Opens the tape named by TORVIK_INPUT_RECORD or TORVIK_INPUT_REPLAY; throws standard exceptions.
void InitializeFromEnvironment();
// Finishes an open tape; does nothing when none is open. Throws std::runtime_error when it cannot finish.
void Finish();
}  // namespace Quenbrisk::Netplay::InputTape

namespace Quenbrisk::Netplay::Live {
// Sets up the online bridge when the launcher's variables ask for it; throws standard exceptions.
void InitializeFromEnvironment();
}  // namespace Quenbrisk::Netplay::Live
