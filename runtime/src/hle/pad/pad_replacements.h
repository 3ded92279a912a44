// The GameCube-pad library replacements over the host pad layer, with the user's rumble switch.
#pragma once

#include <cstdint>

#include "hle/pad/pad_input.h"

// The pad layer calls the replacements make; the host's unless a test installed others.
struct PadHost {
  int32_t (*init)();
  uint32_t (*read)(PADStatus status[kPadPorts]);
  int32_t (*reset)(uint32_t mask);
  int32_t (*recalibrate)(uint32_t mask);
  void (*controlMotor)(int32_t channel, uint32_t command);
};

class ScopedPadHost {
 public:
  explicit ScopedPadHost(const PadHost& host);
  ~ScopedPadHost();
  ScopedPadHost(const ScopedPadHost&) = delete;
  ScopedPadHost& operator=(const ScopedPadHost&) = delete;

 private:
  const PadHost* previous_;
};

inline constexpr uint32_t kGuestPadStatusBytes = 12;

int32_t PAD__Init_HLE();
int32_t PAD__Reset_HLE(uint32_t mask);
int32_t PAD__Recalibrate_HLE(uint32_t mask);
// Rumble on (1) reaches the motor only while rumble is enabled.
void PAD__ControlMotor_HLE(int32_t channel, uint32_t command);
void PAD_HLE_SetRumbleEnabled(bool enabled);
// Writes four 12-byte guest pad records at statusArray and answers the pad read's result; 0 for address 0.
uint32_t PAD__Read_HLE(uint32_t statusArray);
