// Reading four ports from gamepad state through their mappings, dead zones and suppression, against copying
// the four status records.
#include <benchmark/benchmark.h>

#include <cstring>

#include "hle/pad/gamepad_read.h"
#include "hle/pad/input_suppression.h"

namespace {

const GamepadIdentity kPad = {"Bench Pad", 1, 0x045E, 0x028E, false};

void BM_ReadFourGamepads(benchmark::State& state) {
  ControllerMapping mapping{};
  mapping.deadZones = DefaultDeadZones(kPad);
  SetDefaultButtons(kPad, mapping);
  mapping.axisMappings = DefaultAxes();
  GamepadState gamepad{};
  gamepad.buttons[0] = gamepad.buttons[11] = true;
  gamepad.axes = {12000, -20000, 300, 9000, 32000, 0};
  PortSuppression suppression[kPadPorts];
  PADStatus status[kPadPorts];
  for (auto _ : state) {
    for (uint32_t port = 0; port < kPadPorts; ++port) {
      status[port] = {};
      ReadGamepad(mapping, gamepad, false, status[port]);
      ApplyBlockAndSuppression(status[port], suppression[port], false, false);
    }
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReadFourGamepads);

void BM_CopyFourStatusRecords(benchmark::State& state) {
  PADStatus source[kPadPorts] = {};
  PADStatus status[kPadPorts];
  for (auto _ : state) {
    benchmark::DoNotOptimize(source);
    std::memcpy(status, source, sizeof(status));
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFourStatusRecords);

}  // namespace
