// "[nand] <tag>: <message>" lines on stderr; a message is cut at 511 characters.
#pragma once

void LogNandError(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogNandWarning(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
