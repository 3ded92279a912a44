// The NAND library replacements: plain functions of guest addresses and words, answering with the NAND
// library's codes (0, -1, -6, -8, -12, -64). Guest thread only. A guest pointer that is not mapped is an
// invalid argument (-8), never a host fault.
#pragma once

#include <cstdint>

int32_t NANDInit_HLE();
int32_t NANDGetCurrentDir_HLE(uint32_t buffer);
int32_t NANDCheck_HLE(uint32_t blockSize, uint32_t blockCount, uint32_t answer);
int32_t NANDOpen_HLE(uint32_t path, uint32_t fileInfo, uint32_t accessType);
int32_t NANDClose_HLE(uint32_t fileInfo);
int32_t NANDRead_HLE(uint32_t fileInfo, uint32_t buffer, uint32_t length);
int32_t NANDWrite_HLE(uint32_t fileInfo, uint32_t buffer, uint32_t length);
int32_t NANDSeek_HLE(uint32_t fileInfo, int32_t offset, int32_t whence);
int32_t NANDGetLength_HLE(uint32_t fileInfo, uint32_t lengthOut);
int32_t NANDCreate_HLE(uint32_t path, uint32_t permissions, uint32_t attributes);
int32_t NANDDelete_HLE(uint32_t path);
int32_t NANDCreateDir_HLE(uint32_t path, uint32_t permissions, uint32_t attributes);
int32_t NANDMove_HLE(uint32_t path, uint32_t destDir);
int32_t NANDGetStatus_HLE(uint32_t path, uint32_t statusOut);
int32_t NANDGetType_HLE(uint32_t path, uint32_t typeOut);

// Safe save: a safe open for writing works on a shadow of an existing file and never creates one.
int32_t NANDSafeOpen_HLE(uint32_t path, uint32_t fileInfo, uint32_t accessType);
int32_t NANDSafeClose_HLE(uint32_t fileInfo);

// Asynchronous entries: the synchronous call, then its full result queued for the callback.
int32_t NANDOpenAsync_HLE(uint32_t path, uint32_t fileInfo, uint32_t accessType, uint32_t callback, uint32_t context);
int32_t NANDCloseAsync_HLE(uint32_t fileInfo, uint32_t callback, uint32_t context);
int32_t NANDReadAsync_HLE(uint32_t fileInfo, uint32_t buffer, uint32_t length, uint32_t callback, uint32_t context);
int32_t NANDWriteAsync_HLE(uint32_t fileInfo, uint32_t buffer, uint32_t length, uint32_t callback, uint32_t context);
int32_t NANDSeekAsync_HLE(uint32_t fileInfo, int32_t offset, int32_t whence, uint32_t callback, uint32_t context);
int32_t NANDGetLengthAsync_HLE(uint32_t fileInfo, uint32_t lengthOut, uint32_t callback, uint32_t context);
int32_t NANDPrivateOpenAsync_HLE(uint32_t path, uint32_t fileInfo, uint32_t accessType, uint32_t callback,
                                 uint32_t context);
int32_t NANDPrivateSafeOpenAsync_HLE(uint32_t path, uint32_t fileInfo, uint32_t accessType, uint32_t buffer,
                                     uint32_t bufferLength, uint32_t callback, uint32_t context);
int32_t NANDSafeCloseAsync_HLE(uint32_t fileInfo, uint32_t callback, uint32_t context);
int32_t NANDPrivateCreateAsync_HLE(uint32_t path, uint32_t permissions, uint32_t attributes, uint32_t callback,
                                   uint32_t context);
int32_t NANDPrivateCreateDirAsync_HLE(uint32_t path, uint32_t permissions, uint32_t attributes, uint32_t callback,
                                      uint32_t context);
int32_t NANDPrivateDeleteAsync_HLE(uint32_t path, uint32_t callback, uint32_t context);
int32_t NANDPrivateGetStatusAsync_HLE(uint32_t path, uint32_t statusOut, uint32_t callback, uint32_t context);
int32_t NANDPrivateGetTypeAsync_HLE(uint32_t path, uint32_t typeOut, uint32_t callback, uint32_t context);
