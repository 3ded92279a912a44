// The end of the run when the user closes the window (input tape and controllers join here when they exist).
#pragma once

// Finishes the input tape (a failure ends the run with 1), saves the waiting window placement at once and ends the process with exit code 0 without running the exit
// handlers. Does not return.
[[noreturn]] void ExitForTesseraWindowClose();
