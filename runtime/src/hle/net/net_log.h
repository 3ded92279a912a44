// The network devices' messages: "[net] " and the text on standard error, flushed.
#pragma once

namespace NetworkHle {
void NetFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace NetworkHle
