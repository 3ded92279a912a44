// The asynchronous NAND entries: each completes at once and queues its full result for the callback.
#include "hle/nand/nand_api.h"
#include "hle/nand/pending_nand_callbacks.h"

namespace {
// Gives the asynchronous entries one shape: the synchronous call runs to its end, its result is
// queued with the guest's callback and context, and a value is returned. The work is therefore
// over before the callback is queued, and failures are queued as well as returned. Complete
// returns the result as it is and serves the calls that answer with a code; CompleteTransfer
// serves those whose result is a count or position.
int32_t Complete(int32_t result, uint32_t callback, uint32_t context) {
  NandQueueIosCallback(callback, result, context);
  return result;
}

// Reads, writes and seeks answer 0 at once unless they failed; the callback gets the count or position.
int32_t CompleteTransfer(int32_t result, uint32_t callback, uint32_t context) {
  // The result is queued before it is reduced: a read of 512 bytes queues 512 and returns 0, while
  // a failure of -8 is both queued and returned.
  NandQueueIosCallback(callback, result, context);
  return result < 0 ? result : 0;
}
}  // namespace

int32_t NANDOpenAsync_HLE(uint32_t path, uint32_t fileInfo, uint32_t accessType, uint32_t callback, uint32_t context) {
  return Complete(NANDOpen_HLE(path, fileInfo, accessType), callback, context);
}
int32_t NANDCloseAsync_HLE(uint32_t fileInfo, uint32_t callback, uint32_t context) {
  return Complete(NANDClose_HLE(fileInfo), callback, context);
}
int32_t NANDReadAsync_HLE(uint32_t fileInfo, uint32_t buffer, uint32_t length, uint32_t callback, uint32_t context) {
  // A short read also returns 0, so only the callback shows it: asking for 64 bytes with 20 left
  // in the file queues 20.
  return CompleteTransfer(NANDRead_HLE(fileInfo, buffer, length), callback, context);
}
int32_t NANDWriteAsync_HLE(uint32_t fileInfo, uint32_t buffer, uint32_t length, uint32_t callback, uint32_t context) {
  return CompleteTransfer(NANDWrite_HLE(fileInfo, buffer, length), callback, context);
}
int32_t NANDSeekAsync_HLE(uint32_t fileInfo, int32_t offset, int32_t whence, uint32_t callback, uint32_t context) {
  // The new position reaches the guest only through the callback; a seek to 0x200 returns 0 and
  // queues 0x200.
  return CompleteTransfer(NANDSeek_HLE(fileInfo, offset, whence), callback, context);
}
int32_t NANDGetLengthAsync_HLE(uint32_t fileInfo, uint32_t lengthOut, uint32_t callback, uint32_t context) {
  // The queued result is the code, not the length, which is already stored at lengthOut when the
  // callback is queued.
  return Complete(NANDGetLength_HLE(fileInfo, lengthOut), callback, context);
}
int32_t NANDPrivateOpenAsync_HLE(uint32_t path, uint32_t fileInfo, uint32_t accessType, uint32_t callback,
                                 uint32_t context) {
  // Runs the same open as NANDOpenAsync_HLE, so the record it fills is closed in the same way.
  return Complete(NANDOpen_HLE(path, fileInfo, accessType), callback, context);
}
int32_t NANDPrivateSafeOpenAsync_HLE(uint32_t path, uint32_t fileInfo, uint32_t accessType, uint32_t, uint32_t,
                                     uint32_t callback, uint32_t context) {
  // The two unnamed parameters are the guest's buffer and its length. They are ignored, so a bad
  // buffer does not make the open fail.
  return Complete(NANDSafeOpen_HLE(path, fileInfo, accessType), callback, context);
}
int32_t NANDSafeCloseAsync_HLE(uint32_t fileInfo, uint32_t callback, uint32_t context) {
  // NANDCloseAsync_HLE cannot take this one's place: NANDClose_HLE refuses a record in a safe-open
  // state.
  return Complete(NANDSafeClose_HLE(fileInfo), callback, context);
}
int32_t NANDPrivateCreateAsync_HLE(uint32_t path, uint32_t permissions, uint32_t attributes, uint32_t callback,
                                   uint32_t context) {
  return Complete(NANDCreate_HLE(path, permissions, attributes), callback, context);
}
int32_t NANDPrivateCreateDirAsync_HLE(uint32_t path, uint32_t permissions, uint32_t attributes, uint32_t callback,
                                      uint32_t context) {
  return Complete(NANDCreateDir_HLE(path, permissions, attributes), callback, context);
}
int32_t NANDPrivateDeleteAsync_HLE(uint32_t path, uint32_t callback, uint32_t context) {
  // The delete runs while the arguments of Complete are evaluated, so it has been tried before
  // anything is queued.
  return Complete(NANDDelete_HLE(path), callback, context);
}
int32_t NANDPrivateGetStatusAsync_HLE(uint32_t path, uint32_t statusOut, uint32_t callback, uint32_t context) {
  return Complete(NANDGetStatus_HLE(path, statusOut), callback, context);
}
int32_t NANDPrivateGetTypeAsync_HLE(uint32_t path, uint32_t typeOut, uint32_t callback, uint32_t context) {
  // The callback gets the code; the type itself goes through typeOut.
  return Complete(NANDGetType_HLE(path, typeOut), callback, context);
}
