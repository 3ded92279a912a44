// Hand-written support for the demo guest, not translated code: the bodies of the helpers in demo_support.h.
#include "functions/demo_support.h"

#include <initializer_list>

#include "cpu/direct_calls.h"
#include "cpu/translated_code.h"

namespace DemoSupport {
namespace {
// Byte offset of the priority word in the guest's thread record, read by OsCurrentThreadPriority.
constexpr uint32_t kThreadPriorityOffset = 0x2D0;
// The graphics FIFO's write port. Successive stores go to this one address and are queued in
// order, so it is never advanced.
constexpr uint32_t kGatherPipe = 0xCC008000;

// bl callee with r3, r4, ... loaded from `args`; returns r3.
uint32_t CallWith(CpuContext* ctx, uint32_t returnAddress, GuestRoutine callee, std::initializer_list<uint32_t> args) {
  // Arguments fill consecutive registers from r3: {queue, messages, count} lands in r3, r4 and r5.
  // Registers past the list keep their old values. The calling convention passes at most eight
  // words this way, r3 to r10; a ninth goes on the stack, as in GxInitTexObjCI.
  uint32_t reg = 3;
  for (const uint32_t value : args) ctx->r[reg++] = value;
  Call(ctx, returnAddress, callee);
  return ctx->r[3];
}
}  // namespace

// Writes the text and its terminator, so the guest buffer needs one byte more than the text's
// length: "ab" takes three bytes, and an empty text still writes one zero.
void StoreText(uint32_t guestAddr, const char* text) {
  uint32_t i = 0;
  for (; text[i] != '\0'; ++i) PpcStoreDirect<uint8_t>(guestAddr + i, static_cast<uint8_t>(text[i]));
  PpcStoreDirect<uint8_t>(guestAddr + i, 0);
}

// Stores the words four bytes apart, so three words at address A fill A, A + 4 and A + 8. An empty
// list writes nothing.
void StoreWords(uint32_t guestAddr, std::initializer_list<uint32_t> words) {
  for (const uint32_t word : words) {
    PpcStoreDirect<uint32_t>(guestAddr, word);
    guestAddr += 4;
  }
}

// Fills one 8-byte entry, address first and length second: index 2 writes at table + 16 and table
// + 20. IosIoctlv takes a table of such entries.
void StoreVector(uint32_t table, uint32_t index, uint32_t address, uint32_t length) {
  PpcStoreDirect<uint32_t>(table + 8 * index, address);
  PpcStoreDirect<uint32_t>(table + 8 * index + 4, length);
}

// Gives 0 on success and a single set bit on failure, so results of several steps can be combined
// and still tell which failed: bit 3 gives 8. The bit must be below 32 for the shift to be
// defined.
uint32_t FailBit(bool ok, uint32_t bit) { return ok ? 0 : (1u << bit); }

// Does what a guest bl does: lr receives the return address before the callee runs, since the
// callee may save it in its frame. The old lr is lost, so a routine that needs its own must store
// it first and reload it afterwards, as func_800640E0 does around its mailbox loop.
void Call(CpuContext* ctx, uint32_t returnAddress, GuestRoutine callee) {
  ctx->lr = returnAddress;
  callee(ctx);
}

void OsInitMessageQueue(CpuContext* ctx, uint32_t queue, uint32_t messages, uint32_t count, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004B700>, {queue, messages, count});
}

// The guest's result is not returned from here, but it is still in r3 of the context right after
// the call.
void OsSendMessage(CpuContext* ctx, uint32_t queue, uint32_t message, uint32_t flags, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004B760>, {queue, message, flags});
}

// The flag 1 asks for a blocking receive, so the thread waits while the queue is empty and the
// slot holds a message by the time it is loaded. The slot must be the guest address of a writable
// word.
uint32_t OsReceiveMessage(CpuContext* ctx, uint32_t queue, uint32_t slot, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004B830>, {queue, slot, 1});
  return PpcLoad<uint32_t>(slot);
}

void OsLockMutex(CpuContext* ctx, uint32_t mutex, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004C1D0>, {mutex});
}

void OsUnlockMutex(CpuContext* ctx, uint32_t mutex, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004C2B0>, {mutex});
}

// Seven arguments, r3 to r9. Stacks grow downwards, so stackTop is the high end and the stack
// covers the stackSize bytes below it. The closing 0 is the attribute word: the thread is not
// detached and can be joined. A new thread is suspended until OsResumeThread.
void OsCreateThread(CpuContext* ctx, uint32_t thread, uint32_t entry, uint32_t arg, uint32_t stackTop,
                    uint32_t stackSize, uint32_t priority, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004E2C0>, {thread, entry, arg, stackTop, stackSize, priority, 0});
}

void OsResumeThread(CpuContext* ctx, uint32_t thread, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004E9F0>, {thread, 0});
}

// The 0 in r4 is a null result pointer, so the joined thread's exit value is not stored.
void OsJoinThread(CpuContext* ctx, uint32_t thread, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004E800>, {thread, 0});
}

// Puts the calling thread to sleep on the queue until OsWakeupThread is called on the same queue.
void OsSleepThread(CpuContext* ctx, uint32_t queue, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004EE20>, {queue});
}

void OsWakeupThread(CpuContext* ctx, uint32_t queue, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004EF10>, {queue});
}

// The call takes no arguments and returns the thread record's address in r3; the priority is then
// loaded from guest memory at that address plus 0x2D0.
uint32_t OsCurrentThreadPriority(CpuContext* ctx, uint32_t returnAddress) {
  const uint32_t thread = CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8004DCC0>, {});
  return PpcLoad<uint32_t>(thread + kThreadPriorityOffset);
}

// A 64-bit result comes back in two registers, high word in r3 and low word in r4: 1 and 2 give
// 0x100000002. The high word is widened before the shift, because shifting a 32-bit value by 32 is
// undefined.
uint64_t OsGetTime(CpuContext* ctx, uint32_t returnAddress) {
  Call(ctx, returnAddress, &InvokeDirectCpu<0x8004F230>);
  return (uint64_t{ctx->r[3]} << 32) | ctx->r[4];
}

// Both values are loaded whatever the format uses. Floating-point conversions would read the f
// registers, which are not set here.
void OsReport(CpuContext* ctx, uint32_t format, uint32_t r4, uint32_t r5, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80235FE8>, {format, r4, r5});
}

// Invalidating discards cached data without writing it back, whereas DcStoreRange writes it back
// and DcFlushRange writes it back and then drops it. The three are therefore not interchangeable.
void DcInvalidateRange(CpuContext* ctx, uint32_t start, uint32_t length, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x800460B0>, {start, length});
}

void OsInitAudioSystem(CpuContext* ctx, uint32_t returnAddress) {
  Call(ctx, returnAddress, &InvokeDirectCpu<0x80045DF0>);
}

void OsStopAudioSystem(CpuContext* ctx, uint32_t returnAddress) {
  Call(ctx, returnAddress, &InvokeDirectCpu<0x80045FC0>);
}

void AxOutInitDsp(CpuContext* ctx, uint32_t returnAddress) { Call(ctx, returnAddress, &InvokeDirectCpu<0x80064160>); }

void DspSendMail(CpuContext* ctx, uint32_t mail, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80099AE0>, {mail});
}

// Asks first whether mail is waiting and reads only if it is. An empty mailbox gives 0, which lets
// a caller drain it by looping until 0 comes back.
uint32_t DspReadMail(CpuContext* ctx, uint32_t returnAddress) {
  Call(ctx, returnAddress, &InvokeDirectCpu<0x80099AB0>);
  if (ctx->r[3] == 0) return 0;
  Call(ctx, returnAddress + 8, &InvokeDirectCpu<0x80099AC0>);
  return ctx->r[3];
}

void AiInit(CpuContext* ctx, uint32_t callbackStack, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80061600>, {callbackStack});
}

// Sets only the buffer's address and byte length; playback begins with AiStartDma.
void AiInitDma(CpuContext* ctx, uint32_t start, uint32_t length, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80061510>, {start, length});
}

void AiRegisterDmaCallback(CpuContext* ctx, uint32_t callback, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x800614C0>, {callback});
}

void AiStartDma(CpuContext* ctx, uint32_t returnAddress) { Call(ctx, returnAddress, &InvokeDirectCpu<0x80061590>); }

// The 1 in r4 asks for the embedded frame buffer to be cleared after the copy, ready for the next
// frame.
void GxCopyDisp(CpuContext* ctx, uint32_t xfb, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x800363B0>, {xfb, 1});
}

uint32_t GxInit(CpuContext* ctx, uint32_t fifo, uint32_t size, uint32_t returnAddress) {
  return CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80031DE0>, {fifo, size});
}

void GxClearVtxDesc(CpuContext* ctx, uint32_t returnAddress) {
  Call(ctx, returnAddress, &InvokeDirectCpu<0x800341F0>);
}

void GxSetVtxDesc(CpuContext* ctx, uint32_t attribute, uint32_t type, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80033940>, {attribute, type});
}

// The closing 0 is the number of fraction bits, so integer components are taken as whole numbers.
void GxSetVtxAttrFmt(CpuContext* ctx, uint32_t format, uint32_t attribute, uint32_t cnt, uint32_t type,
                     uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80034230>, {format, attribute, cnt, type, 0});
}

// Exactly `count` vertices must follow through the vertex helpers, laid out as the current
// descriptor and format say; otherwise the FIFO reads later commands as vertex data.
void GxBegin(CpuContext* ctx, uint32_t primitive, uint32_t format, uint32_t count, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x800357D0>, {primitive, format, count});
}

void GxSetNumChans(CpuContext* ctx, uint32_t count, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80036D60>, {count});
}

// The list goes to r3 onwards unchanged, so it must hold the guest routine's full argument list in
// order.
void GxSetChanCtrl(CpuContext* ctx, std::initializer_list<uint32_t> args, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80036D90>, args);
}

void GxSetNumTexGens(CpuContext* ctx, uint32_t count, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80034BA0>, {count});
}

void GxSetNumTevStages(CpuContext* ctx, uint32_t count, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80038C20>, {count});
}

void GxSetTevOrder(CpuContext* ctx, uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel,
                   uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80038AC0>, {stage, coord, map, channel});
}

void GxSetTevOp(CpuContext* ctx, uint32_t stage, uint32_t mode, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80038580>, {stage, mode});
}

void GxSetProjection(CpuContext* ctx, uint32_t matrix, uint32_t type, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x800399E0>, {matrix, type});
}

void GxLoadPosMtxImm(CpuContext* ctx, uint32_t matrix, uint32_t id, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80039AE0>, {matrix, id});
}

// The id has to name the slot that GxLoadPosMtxImm filled for the matrix to be the one used.
void GxSetCurrentMtx(CpuContext* ctx, uint32_t id, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80039C00>, {id});
}

// Sends 16 bytes: three floats, then one packed colour with red in the top byte. Position before
// colour is the order the hardware expects, and the active descriptor must enable just these two
// for an untextured vertex.
void PutVertex(float x, float y, float z, uint32_t rgba) {
  PpcStoreFloat32Computed(kGatherPipe, x);
  PpcStoreFloat32Computed(kGatherPipe, y);
  PpcStoreFloat32Computed(kGatherPipe, z);
  PpcStoreComputed<uint32_t>(kGatherPipe, rgba);
}

// Adds two floats to a white vertex at depth 0, making 24 bytes. The texture coordinates must come
// after the colour, and white leaves a texture unchanged when the two are multiplied.
void PutTexturedVertex(float x, float y, float s, float t) {
  PutVertex(x, y, 0.0f, 0xFFFFFFFF);
  PpcStoreFloat32Computed(kGatherPipe, s);
  PpcStoreFloat32Computed(kGatherPipe, t);
}

void GxDrawDone(CpuContext* ctx, uint32_t returnAddress) { Call(ctx, returnAddress, &InvokeDirectCpu<0x800350E0>); }

void GxSetTexCopySrc(CpuContext* ctx, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                     uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80035BC0>, {left, top, width, height});
}

void GxSetTexCopyDst(CpuContext* ctx, uint32_t width, uint32_t height, uint32_t format, uint32_t mipmap,
                     uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80035C30>, {width, height, format, mipmap});
}

// Uses the source rectangle and destination format set beforehand with GxSetTexCopySrc and
// GxSetTexCopyDst. Unlike GxCopyDisp, the caller chooses whether to clear.
void GxCopyTex(CpuContext* ctx, uint32_t destination, uint32_t clear, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x800364F0>, {destination, clear});
}

void GxSetTexCoordGen2(CpuContext* ctx, std::initializer_list<uint32_t> args, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80034950>, args);
}

void GxInitTexObj(CpuContext* ctx, std::initializer_list<uint32_t> args, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80037030>, args);
}

// The guest routine takes nine words. The list fills r3 to r10, and the palette name is passed on
// the stack.
void GxInitTexObjCI(CpuContext* ctx, std::initializer_list<uint32_t> args, uint32_t tlutName, uint32_t returnAddress) {
  // The first stack argument lies 8 bytes above r1, past the back chain and the saved lr word. r1
  // is not moved, so the caller's frame must have that word free.
  PpcStoreDirect<uint32_t>(ctx->r[1] + 8, tlutName);
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80037240>, args);
}

void GxInitTexObjLOD(CpuContext* ctx, uint32_t obj, uint32_t minFilter, uint32_t magFilter, float minLod,
                     float maxLod, float lodBias, uint32_t returnAddress) {
  // Floats travel in f1 to f3 and use up no general registers, so the integer arguments after them
  // continue at r6. The registers hold doubles, hence the widening.
  ctx->f[1].f64 = minLod;
  ctx->f[2].f64 = maxLod;
  ctx->f[3].f64 = lodBias;
  // The last three words turn bias clamping off, edge LOD on and leave anisotropy at its lowest
  // setting.
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80037290>, {obj, minFilter, magFilter, 0, 1, 0});
}

void GxInitTlutObj(CpuContext* ctx, uint32_t obj, uint32_t palette, uint32_t format, uint32_t entries,
                   uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x800377E0>, {obj, palette, format, entries});
}

// The index is the palette name that a colour-indexed texture made with GxInitTexObjCI refers to.
void GxLoadTlut(CpuContext* ctx, uint32_t obj, uint32_t index, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80037810>, {obj, index});
}

void GxLoadTexObj(CpuContext* ctx, uint32_t obj, uint32_t map, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80037780>, {obj, map});
}

void DcStoreRange(CpuContext* ctx, uint32_t address, uint32_t byteCount, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80046110>, {address, byteCount});
}

void DcFlushRange(CpuContext* ctx, uint32_t address, uint32_t byteCount, uint32_t returnAddress) {
  CallWith(ctx, returnAddress, &InvokeDirectCpu<0x800460E0>, {address, byteCount});
}

// The NAND helpers return r3 as a signed number so that error codes show as negatives: 0xFFFFFFFF
// becomes -1.
int32_t NandInit(CpuContext* ctx, uint32_t returnAddress) {
  Call(ctx, returnAddress, &InvokeDirectCpu<0x80042900>);
  return static_cast<int32_t>(ctx->r[3]);
}

// The NAND calls below load r3..r5 whatever their argument count, as the demo's call sites do.
int32_t NandCreateDir(CpuContext* ctx, uint32_t path, uint32_t permissions, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80040660>, {path, permissions, 0}));
}

int32_t NandCreate(CpuContext* ctx, uint32_t path, uint32_t permissions, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8003FE20>, {path, permissions, 0}));
}

int32_t NandDelete(CpuContext* ctx, uint32_t path, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80040120>, {path, 0, 0}));
}

// fileInfo is the guest address of a record that the open fills in and that the read, write and
// close calls then take.
int32_t NandOpen(CpuContext* ctx, uint32_t path, uint32_t fileInfo, uint32_t access, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80041460>, {path, fileInfo, access}));
}

int32_t NandClose(CpuContext* ctx, uint32_t fileInfo, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80041700>, {fileInfo, 0, 0}));
}

int32_t NandRead(CpuContext* ctx, uint32_t fileInfo, uint32_t buffer, uint32_t length, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80040330>, {fileInfo, buffer, length}));
}

int32_t NandWrite(CpuContext* ctx, uint32_t fileInfo, uint32_t buffer, uint32_t length, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80040420>, {fileInfo, buffer, length}));
}

int32_t NandMove(CpuContext* ctx, uint32_t path, uint32_t destinationDir, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80040B20>, {path, destinationDir, 0}));
}

int32_t NandGetType(CpuContext* ctx, uint32_t path, uint32_t typeByte, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80042F10>, {path, typeByte, 0}));
}

// Seven arguments, r3 to r9. The value returned only tells whether the request was accepted; the
// outcome arrives through the callback, so the file record, buffer and command block must stay in
// place until then.
int32_t NandPrivateSafeOpenAsync(CpuContext* ctx, uint32_t path, uint32_t fileInfo, uint32_t access, uint32_t buffer,
                                 uint32_t bufferSize, uint32_t callback, uint32_t block, uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80041800>,
                                       {path, fileInfo, access, buffer, bufferSize, callback, block}));
}

int32_t NandSafeCloseAsync(CpuContext* ctx, uint32_t fileInfo, uint32_t callback, uint32_t block,
                           uint32_t returnAddress) {
  return static_cast<int32_t>(CallWith(ctx, returnAddress, &InvokeDirectCpu<0x80041E10>, {fileInfo, callback, block}));
}

// The IOS helpers return r3 unsigned, so an error is a large value rather than a negative one: -6
// shows as 0xFFFFFFFA.
uint32_t IosOpen(CpuContext* ctx, uint32_t path, uint32_t mode, uint32_t returnAddress) {
  return CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8003B1F0>, {path, mode});
}

// Close and seek load r3..r5 like read and write.
uint32_t IosClose(CpuContext* ctx, uint32_t fd, uint32_t returnAddress) {
  return CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8003B3E0>, {fd, 0, 0});
}

uint32_t IosRead(CpuContext* ctx, uint32_t fd, uint32_t buffer, uint32_t length, uint32_t returnAddress) {
  return CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8003B590>, {fd, buffer, length});
}

uint32_t IosWrite(CpuContext* ctx, uint32_t fd, uint32_t buffer, uint32_t length, uint32_t returnAddress) {
  return CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8003B7A0>, {fd, buffer, length});
}

uint32_t IosSeek(CpuContext* ctx, uint32_t fd, uint32_t offset, uint32_t whence, uint32_t returnAddress) {
  return CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8003B990>, {fd, offset, whence});
}

// Carries one input and one output buffer, each as address and byte length, in r5 to r8.
uint32_t IosIoctl(CpuContext* ctx, uint32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                  uint32_t outLength, uint32_t returnAddress) {
  return CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8003BBC0>, {fd, command, in, inLength, out, outLength});
}

// The table lists the input entries first and the output ones after them, so 2 in and 1 out need
// three StoreVector entries, 24 bytes.
uint32_t IosIoctlv(CpuContext* ctx, uint32_t fd, uint32_t command, uint32_t inCount, uint32_t outCount,
                   uint32_t vectors, uint32_t returnAddress) {
  return CallWith(ctx, returnAddress, &InvokeDirectCpu<0x8003BF20>, {fd, command, inCount, outCount, vectors});
}
}  // namespace DemoSupport
