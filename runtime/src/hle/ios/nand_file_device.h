// NAND files through IOS (every path outside "/dev/"): descriptors from 100 shared with the NAND library, reads,
// writes and seeks that keep the handle's position, and GETFILESTATS. An IOS open never creates a file and
// never uses a write shadow.
#pragma once

struct IosDevice;

const IosDevice& NandFileDevice();
