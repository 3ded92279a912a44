// Whole lines to a stream: each line leaves in one write, so another thread's line never lands inside it.
#pragma once

#include <cstdio>
#include <string_view>

// Writes `text` one line (its newline included) a write; a last piece without a newline gets a write of its own.
void WriteWholeLines(std::FILE* stream, std::string_view text);
