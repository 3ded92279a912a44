// Hand-written support for the demo guest, not translated code: host-text stores and argument-list wrappers of
// guest calls that a translator would spell out at each call site. The function units call them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "cpu/cpu_context.h"

namespace DemoSupport {
using GuestRoutine = void (*)(CpuContext*);

// strcpy of a host text, NUL included, to guest memory.
void StoreText(uint32_t guestAddr, const char* text);
// Consecutive words from guestAddr on: a block the code would fill with one stw each.
void StoreWords(uint32_t guestAddr, std::initializer_list<uint32_t> words);
// Entry `index` {address, length} of an ioctlv vector table.
void StoreVector(uint32_t table, uint32_t index, uint32_t address, uint32_t length);
// 0 when the step passed, else its bit.
uint32_t FailBit(bool ok, uint32_t bit);
// bl callee with lr = returnAddress.
void Call(CpuContext* ctx, uint32_t returnAddress, GuestRoutine callee);

// OS
void OsInitMessageQueue(CpuContext* ctx, uint32_t queue, uint32_t messages, uint32_t count, uint32_t returnAddress);
void OsSendMessage(CpuContext* ctx, uint32_t queue, uint32_t message, uint32_t flags, uint32_t returnAddress);
// OSReceiveMessage(queue, slot, OS_MESSAGE_BLOCK); returns the word left at slot.
uint32_t OsReceiveMessage(CpuContext* ctx, uint32_t queue, uint32_t slot, uint32_t returnAddress);
void OsLockMutex(CpuContext* ctx, uint32_t mutex, uint32_t returnAddress);
void OsUnlockMutex(CpuContext* ctx, uint32_t mutex, uint32_t returnAddress);
// OSCreateThread(thread, entry, arg, stackTop, stackSize, priority, 0)
void OsCreateThread(CpuContext* ctx, uint32_t thread, uint32_t entry, uint32_t arg, uint32_t stackTop,
                    uint32_t stackSize, uint32_t priority, uint32_t returnAddress);
// OSResumeThread(thread) and OSJoinThread(thread, 0), both with r4 = 0; r3 = their result.
void OsResumeThread(CpuContext* ctx, uint32_t thread, uint32_t returnAddress);
void OsJoinThread(CpuContext* ctx, uint32_t thread, uint32_t returnAddress);
void OsSleepThread(CpuContext* ctx, uint32_t queue, uint32_t returnAddress);
void OsWakeupThread(CpuContext* ctx, uint32_t queue, uint32_t returnAddress);
// OSGetCurrentThread()->priority
uint32_t OsCurrentThreadPriority(CpuContext* ctx, uint32_t returnAddress);
uint64_t OsGetTime(CpuContext* ctx, uint32_t returnAddress);
void OsReport(CpuContext* ctx, uint32_t format, uint32_t r4, uint32_t r5, uint32_t returnAddress);
void DcInvalidateRange(CpuContext* ctx, uint32_t start, uint32_t length, uint32_t returnAddress);

// Audio: the OS audio start and stop, the AX library's DSP start, the DSP mailbox and the AI DMA.
void OsInitAudioSystem(CpuContext* ctx, uint32_t returnAddress);
void OsStopAudioSystem(CpuContext* ctx, uint32_t returnAddress);
void AxOutInitDsp(CpuContext* ctx, uint32_t returnAddress);
void DspSendMail(CpuContext* ctx, uint32_t mail, uint32_t returnAddress);
// DSPCheckMailFromDSP, then DSPReadMailFromDSP when a mail waits; 0 when none does.
uint32_t DspReadMail(CpuContext* ctx, uint32_t returnAddress);
void AiInit(CpuContext* ctx, uint32_t callbackStack, uint32_t returnAddress);
void AiInitDma(CpuContext* ctx, uint32_t start, uint32_t length, uint32_t returnAddress);
void AiRegisterDmaCallback(CpuContext* ctx, uint32_t callback, uint32_t returnAddress);
void AiStartDma(CpuContext* ctx, uint32_t returnAddress);

// GX
// GXCopyDisp(xfb, GX_TRUE)
void GxCopyDisp(CpuContext* ctx, uint32_t xfb, uint32_t returnAddress);
// GXInit(fifo, size); returns the FIFO object.
uint32_t GxInit(CpuContext* ctx, uint32_t fifo, uint32_t size, uint32_t returnAddress);
void GxClearVtxDesc(CpuContext* ctx, uint32_t returnAddress);
void GxSetVtxDesc(CpuContext* ctx, uint32_t attribute, uint32_t type, uint32_t returnAddress);
void GxSetVtxAttrFmt(CpuContext* ctx, uint32_t format, uint32_t attribute, uint32_t cnt, uint32_t type,
                     uint32_t returnAddress);
void GxBegin(CpuContext* ctx, uint32_t primitive, uint32_t format, uint32_t count, uint32_t returnAddress);
void GxSetNumChans(CpuContext* ctx, uint32_t count, uint32_t returnAddress);
// GXSetChanCtrl(channel, enable, ambSrc, matSrc, lightMask, diffFn, attnFn)
void GxSetChanCtrl(CpuContext* ctx, std::initializer_list<uint32_t> args, uint32_t returnAddress);
void GxSetNumTexGens(CpuContext* ctx, uint32_t count, uint32_t returnAddress);
void GxSetNumTevStages(CpuContext* ctx, uint32_t count, uint32_t returnAddress);
void GxSetTevOrder(CpuContext* ctx, uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel,
                   uint32_t returnAddress);
void GxSetTevOp(CpuContext* ctx, uint32_t stage, uint32_t mode, uint32_t returnAddress);
// GXSetProjection(matrix, type): a 4x4 float matrix in guest memory.
void GxSetProjection(CpuContext* ctx, uint32_t matrix, uint32_t type, uint32_t returnAddress);
// GXLoadPosMtxImm(matrix, id): a 3x4 float matrix in guest memory.
void GxLoadPosMtxImm(CpuContext* ctx, uint32_t matrix, uint32_t id, uint32_t returnAddress);
void GxSetCurrentMtx(CpuContext* ctx, uint32_t id, uint32_t returnAddress);
// One position-and-colour vertex to the gather pipe: stfs x ; stfs y ; stfs z ; stw rgba.
void PutVertex(float x, float y, float z, uint32_t rgba);
// A vertex of position, white and texture coordinate: stfs x ; stfs y ; stfs 0 ; stw white ; stfs s ; stfs t.
void PutTexturedVertex(float x, float y, float s, float t);
void GxDrawDone(CpuContext* ctx, uint32_t returnAddress);
void GxSetTexCopySrc(CpuContext* ctx, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                     uint32_t returnAddress);
void GxSetTexCopyDst(CpuContext* ctx, uint32_t width, uint32_t height, uint32_t format, uint32_t mipmap,
                     uint32_t returnAddress);
void GxCopyTex(CpuContext* ctx, uint32_t destination, uint32_t clear, uint32_t returnAddress);
// GXSetTexCoordGen2(coord, type, source, matrix, normalize, postMatrix)
void GxSetTexCoordGen2(CpuContext* ctx, std::initializer_list<uint32_t> args, uint32_t returnAddress);
// GXInitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap)
void GxInitTexObj(CpuContext* ctx, std::initializer_list<uint32_t> args, uint32_t returnAddress);
// GXInitTexObjCI(obj, image, width, height, format, wrapS, wrapT, mipmap, tlutName): the ninth argument in the
// caller's parameter area at r1 + 8.
void GxInitTexObjCI(CpuContext* ctx, std::initializer_list<uint32_t> args, uint32_t tlutName, uint32_t returnAddress);
// GXInitTexObjLOD(obj, minFilter, magFilter, minLod, maxLod, lodBias, GX_FALSE, GX_TRUE, GX_ANISO_1)
void GxInitTexObjLOD(CpuContext* ctx, uint32_t obj, uint32_t minFilter, uint32_t magFilter, float minLod,
                     float maxLod, float lodBias, uint32_t returnAddress);
void GxInitTlutObj(CpuContext* ctx, uint32_t obj, uint32_t palette, uint32_t format, uint32_t entries,
                   uint32_t returnAddress);
void GxLoadTlut(CpuContext* ctx, uint32_t obj, uint32_t index, uint32_t returnAddress);
void GxLoadTexObj(CpuContext* ctx, uint32_t obj, uint32_t map, uint32_t returnAddress);

// Data cache: DCStoreRange and DCFlushRange(address, byteCount).
void DcStoreRange(CpuContext* ctx, uint32_t address, uint32_t byteCount, uint32_t returnAddress);
void DcFlushRange(CpuContext* ctx, uint32_t address, uint32_t byteCount, uint32_t returnAddress);

// NAND: each returns the NAND result.
int32_t NandInit(CpuContext* ctx, uint32_t returnAddress);
int32_t NandCreateDir(CpuContext* ctx, uint32_t path, uint32_t permissions, uint32_t returnAddress);
int32_t NandCreate(CpuContext* ctx, uint32_t path, uint32_t permissions, uint32_t returnAddress);
int32_t NandDelete(CpuContext* ctx, uint32_t path, uint32_t returnAddress);
int32_t NandOpen(CpuContext* ctx, uint32_t path, uint32_t fileInfo, uint32_t access, uint32_t returnAddress);
int32_t NandClose(CpuContext* ctx, uint32_t fileInfo, uint32_t returnAddress);
int32_t NandRead(CpuContext* ctx, uint32_t fileInfo, uint32_t buffer, uint32_t length, uint32_t returnAddress);
int32_t NandWrite(CpuContext* ctx, uint32_t fileInfo, uint32_t buffer, uint32_t length, uint32_t returnAddress);
int32_t NandMove(CpuContext* ctx, uint32_t path, uint32_t destinationDir, uint32_t returnAddress);
int32_t NandGetType(CpuContext* ctx, uint32_t path, uint32_t typeByte, uint32_t returnAddress);
int32_t NandPrivateSafeOpenAsync(CpuContext* ctx, uint32_t path, uint32_t fileInfo, uint32_t access, uint32_t buffer,
                                 uint32_t bufferSize, uint32_t callback, uint32_t block, uint32_t returnAddress);
int32_t NandSafeCloseAsync(CpuContext* ctx, uint32_t fileInfo, uint32_t callback, uint32_t block,
                           uint32_t returnAddress);

// IOS: each returns r3.
uint32_t IosOpen(CpuContext* ctx, uint32_t path, uint32_t mode, uint32_t returnAddress);
uint32_t IosClose(CpuContext* ctx, uint32_t fd, uint32_t returnAddress);
uint32_t IosRead(CpuContext* ctx, uint32_t fd, uint32_t buffer, uint32_t length, uint32_t returnAddress);
uint32_t IosWrite(CpuContext* ctx, uint32_t fd, uint32_t buffer, uint32_t length, uint32_t returnAddress);
uint32_t IosSeek(CpuContext* ctx, uint32_t fd, uint32_t offset, uint32_t whence, uint32_t returnAddress);
uint32_t IosIoctl(CpuContext* ctx, uint32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                  uint32_t outLength, uint32_t returnAddress);
uint32_t IosIoctlv(CpuContext* ctx, uint32_t fd, uint32_t command, uint32_t inCount, uint32_t outCount,
                   uint32_t vectors, uint32_t returnAddress);
}  // namespace DemoSupport
