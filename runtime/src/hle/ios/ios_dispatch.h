// The IOS client entries: every call routed through the device table (ios_device_table.h) to a device, a NAND
// file, a hashing context or a network device. Descriptors: 1 "/dev/fs", 3 "/dev/es", 4 "/dev/dolphin" (fixed),
// NAND files from 100, network devices from 2000, hashing contexts from 65537, each family in ranges of its own
// (ios_descriptor_ranges.h); no number is reused in a run.
// Guest thread only.
#pragma once

#include <cstdint>

#include "hle/nand/ios_descriptor_ranges.h"

struct CpuContext;

inline constexpr int32_t kIosFsFd = 1;
inline constexpr int32_t kIosEsFd = 3;
inline constexpr int32_t kIosDolphinFd = 4;
static_assert(InIosDescriptorRanges(kFixedIosDescriptors, kIosFsFd) &&
              InIosDescriptorRanges(kFixedIosDescriptors, kIosEsFd) &&
              InIosDescriptorRanges(kFixedIosDescriptors, kIosDolphinFd));
inline constexpr uint32_t kIosMaxPathBytes = 1024;
inline constexpr uint32_t kIosGetFileStats = 11;

int32_t NAND_IOS_Open_HLE(uint32_t path, uint32_t mode);
int32_t NAND_IOS_Close_HLE(int32_t fd);
int32_t NAND_IOS_Read_HLE(int32_t fd, uint32_t buffer, uint32_t length);
int32_t NAND_IOS_Write_HLE(int32_t fd, uint32_t buffer, uint32_t length);
int32_t NAND_IOS_Seek_HLE(int32_t fd, int32_t offset, int32_t whence);
int32_t NAND_IOS_Ioctl_HLE(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                           uint32_t outLength);
int32_t NAND_IOS_Ioctlv_HLE(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors);
int32_t Stub_8001B408(uint32_t value, int32_t number);

extern "C" {
// Entered after IOS_Open's prologue pushed 32 bytes: opens with r3, r4 and pops that frame.
void NAND_IOS_OpenBody_HLE_8003B1F4(CpuContext* ctx);
// r3..r8 / r3..r7; a request the descriptor's device defers parks the calling thread (see ios_park.h).
void NAND_IOS_Ioctl_Entry_HLE(CpuContext* ctx);
void NAND_IOS_Ioctlv_Entry_HLE(CpuContext* ctx);
}
