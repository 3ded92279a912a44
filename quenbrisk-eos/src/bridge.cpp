// The session's error text.
#include "bridge.h"

void qnbr_eos_bridge::fail(const char* operation, EOS_EResult result) {
  error = std::string(operation) + ": " + quenbrisk_eos::TextOrEmpty(EOS_EResult_ToString(result));
}

bool qnbr_eos_bridge::succeeded(const char* operation, EOS_EResult result) {
  // Any result other than EOS_Success counts as a failure; a success leaves an earlier error text
  // in place.
  if (result != EOS_Success)
    fail(operation, result);
  return result == EOS_Success;
}
