// Reading four ports from gamepad state through their mappings, dead zones and suppression, and PADRead of four
// virtual SDL gamepads (which must not allocate once their mappings are loaded), against copying the four
// status records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "allocation_count.h"
#include "hle/pad/gamepad_read.h"
#include "hle/pad/input_suppression.h"
#include "hle/pad/pad_buttons.h"
#include "tessera/tests/virtual_gamepad.h"

namespace {

const GamepadIdentity kPad = {"Bench Pad", 1, 0x045E, 0x028E, false};

// One hand-built mapping and pad state serve all four ports, so SDL takes no part in the timing.
// Each port has its own suppression record, which lives across iterations, while its status is
// rebuilt on each pass.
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
    // Without these two the compiler could drop the status writes, since nothing else reads them.
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReadFourGamepads);

void BM_PADReadFourPorts(benchmark::State& state) {
  // Returning here skips the timing loop, which is allowed once SkipWithError has been called.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  std::unique_ptr<tessera::testing::VirtualGamepad> pads[kPadPorts];
  for (uint16_t port = 0; port < kPadPorts; ++port) {
    // The product id differs per port, 0x0B00 to 0x0B03, so the four pads don't share one
    // identity.
    pads[port] = std::make_unique<tessera::testing::VirtualGamepad>("Bench Pad", 0x045E, 0x0B00 + port);
    tessera::input::add_controller(pads[port]->id());
    pads[port]->SetButton(SDL_CONTROLLER_BUTTON_A, true);
    pads[port]->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 12000);
  }
  tessera::testing::VirtualGamepad::Update();
  PADStatus status[kPadPorts];
  PADRead(status);  // loads the mappings and the keyboard bindings
  // Taken after the first read, so that loading the mappings is not counted against the loop.
  const uint64_t allocationsBefore = AllocationCount();
  uint64_t reads = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PADRead(status));
    benchmark::ClobberMemory();
    ++reads;
  }
  const uint64_t allocations = AllocationCount() - allocationsBefore;
  state.counters["allocations_per_read"] = static_cast<double>(allocations) / static_cast<double>(reads);
  // Port 3 was added last. The comparison is exact, so an extra button bit fails it as well as a
  // missing A.
  if (status[3].err != 0 || status[3].button != kPadA) state.SkipWithError("port 3 was not read");
  // Tests the total, not the rate: 1 allocation in 1000 reads shows as 0.001 and still fails.
  if (allocations != 0) state.SkipWithError("PADRead allocated");
  // The pads must still be alive here because id() is asked of each; they are destroyed only on
  // return.
  for (auto& pad : pads) tessera::input::remove_controller(pad->id());
}
BENCHMARK(BM_PADReadFourPorts);

void BM_CopyFourStatusRecords(benchmark::State& state) {
  PADStatus source[kPadPorts] = {};
  PADStatus status[kPadPorts];
  for (auto _ : state) {
    // Makes the compiler assume the source may have changed, so it cannot turn the copy into
    // storing known zeros.
    benchmark::DoNotOptimize(source);
    std::memcpy(status, source, sizeof(status));
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFourStatusRecords);

}  // namespace
