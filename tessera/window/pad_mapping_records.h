// The pad records a controller carries: how its native buttons and axes feed the GameCube pad, its dead zones
// and its rumble strengths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct PADButtonMapping {
  uint32_t nativeButton;  // 0xFFFFFFFF: no native input
  uint16_t padButton;
};

struct PADAxisMapping {
  int32_t nativeAxis;  // -1: take nativeButton instead
  int32_t nativeDirection;
  int32_t nativeButton;
  uint16_t padAxis;
};

struct PADDeadZones {
  uint8_t triggerButtonsFromAnalog;
  uint8_t applyStickDeadZones;
  uint16_t mainStickDeadZone;
  uint16_t cStickDeadZone;
  uint16_t leftTriggerThreshold;
  uint16_t rightTriggerThreshold;
};

inline constexpr size_t kButtonMappingCount = 12;
inline constexpr size_t kAxisMappingCount = 10;
inline constexpr uint32_t kNoNativeButton = 0xFFFFFFFF;

struct ControllerMapping {
  PADDeadZones deadZones;
  std::array<PADButtonMapping, kButtonMappingCount> buttonMappings;
  std::array<PADButtonMapping, kButtonMappingCount> altButtonMappings;
  std::array<PADAxisMapping, kAxisMappingCount> axisMappings;
  uint16_t rumbleIntensityLow;
  uint16_t rumbleIntensityHigh;
};

// The second-generation GameCube controller reports SDL's Switch Pro type with this product id.
inline constexpr uint16_t kNsoGamecubeProduct = 0x2073;

// Analog triggers press L and R except on a GameCube adapter and the second-generation GameCube controller.
inline constexpr PADDeadZones default_dead_zones(bool analogOnlyTriggers) {
  return {static_cast<uint8_t>(analogOnlyTriggers ? 0 : 1), 1, 8000, 8000, 31150, 31150};
}
