// The AI, OS audio, DSP, AX start-up and AXFX reverb replacements' registrations at their guest addresses.
#include "hle/audio/audio_registration.h"

#include "cpu/native_registration.h"
#include "hle/audio/ai_dma.h"
#include "hle/audio/axfx_reverb.h"
#include "hle/audio/dsp_replacements.h"

// Builds the table that ties guest addresses to native replacement functions. The macro passes the
// function as a template argument and its own spelling as the registered name, so the two cannot
// drift apart. It suits the entries that need nothing beyond address and name.
#define AUDIO_REPLACEMENT(address, function) NativeRegistration<&function>(address, #function)

// The table is a function-local static, built once on the first call, with C++ guarding that step
// against concurrent callers. The returned span only points into it and stays valid because the
// array lives until the program ends. The last two entries are written without the macro because
// they pass a third argument, kNonvolatileFprMaskBits; an entry that needs it must spell out its
// name by hand.
std::span<const TranslatedFunctionInfo> AudioRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      AUDIO_REPLACEMENT(0x80045BD0, AIClockInit_80045BD0),
      AUDIO_REPLACEMENT(0x80045DF0, OSInitAudioSystem_80045DF0),
      AUDIO_REPLACEMENT(0x80045FC0, OSStopAudioSystem_80045FC0),
      AUDIO_REPLACEMENT(0x80061600, AIInit_80061600),
      AUDIO_REPLACEMENT(0x800615F0, AICheckInit_800615F0),
      AUDIO_REPLACEMENT(0x80061510, AIInitDMA_80061510),
      AUDIO_REPLACEMENT(0x800614C0, AIRegisterDMACallback_800614c0),
      AUDIO_REPLACEMENT(0x80061590, AIStartDMA_80061590),
      AUDIO_REPLACEMENT(0x800615B0, AIGetDMABytesLeft_800615b0),
      AUDIO_REPLACEMENT(0x800615C0, AIGetDMAStartAddr_800615c0),
      AUDIO_REPLACEMENT(0x800615E0, AIGetDMALength_800615E0),
      AUDIO_REPLACEMENT(0x80099B00, DSPInit_80099b00),
      AUDIO_REPLACEMENT(0x80099BC0, DSPCheckInit_80099bc0),
      AUDIO_REPLACEMENT(0x80099BD0, DSPAddTask_80099bd0),
      AUDIO_REPLACEMENT(0x8009A330, __DSP_boot_task_8009a330),
      AUDIO_REPLACEMENT(0x80099C40, DSPAssertTask_80099c40),
      AUDIO_REPLACEMENT(0x80099AE0, DSPSendMailToDSP_80099ae0),
      AUDIO_REPLACEMENT(0x80099AA0, DSPCheckMailToDSP_80099aa0),
      AUDIO_REPLACEMENT(0x80099AB0, DSPCheckMailFromDSP_80099ab0),
      AUDIO_REPLACEMENT(0x80099AC0, DSPReadMailFromDSP_80099ac0),
      NativeRegistration<&__AXOutInitDSP_80064160>(0x80064160, "__AXOutInitDSP_80064160", kNonvolatileFprMaskBits),
      NativeRegistration<&AXFXReverbStdExpCallback_800691b0>(0x800691B0, "AXFXReverbStdExpCallback_800691b0",
                                                             kNonvolatileFprMaskBits),
  };
  return registrations;
}
