// Static initialisation order (lower runs first), so it never depends on link order:
// the processor check at 101, then the generated registration units, then the generated profile, then the
// runtime's own registrations.
#pragma once

#define BRACKENHOLD_INIT_GENERATED_REGISTRATION 1000
#define BRACKENHOLD_INIT_GENERATED_PROFILE 1020
#define BRACKENHOLD_INIT_RUNTIME_REGISTRATION 1100
// The runtime's first groups of native replacements run after every other runtime unit, 3 last of all.
#define BRACKENHOLD_INIT_RUNTIME_GROUP_0 1190
#define BRACKENHOLD_INIT_RUNTIME_GROUP_1 1191
#define BRACKENHOLD_INIT_RUNTIME_GROUP_3 1199
