// Static initialisation order (lower runs first), so it never depends on link order: the processor check at 101,
// then the process's signal dispositions, then the runtime's layers connected, then the generated registration
// units, then the generated profile, then the runtime's own registrations.
#pragma once

namespace StaticInitOrder {
inline constexpr int kProcessSignals = 800;
inline constexpr int kLayerConnections = 900;
inline constexpr int kGeneratedRegistration = 1000;
inline constexpr int kGeneratedProfile = 1020;
inline constexpr int kRuntimeRegistration = 1100;
}  // namespace StaticInitOrder
