// The end of the run when the user closes the window or confirms the overlay's quit prompt.
#pragma once

// Finishes the input tape (a failure ends the run with 1), turns the controllers' lights off and stops their
// motors, saves the waiting window placement at once, waits until every queued setting is in Config.toml and ends
// the process with exit code 0 without running the exit handlers. Does not return.
[[noreturn]] void ExitForTesseraWindowClose();
