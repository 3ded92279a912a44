// The game's WPAD and WUD entries, answered for the channels the virtual Wii Remote serves. Main thread only.
#pragma once

#include <cstdint>

namespace TorvikWiimote {
bool IsVirtualRemote(uint32_t channel);
// False when the channel is not served; otherwise writes the device type (5 with MotionPlus on, else 0).
bool Probe(uint32_t channel, uint32_t deviceTypeAddr, int32_t& result);
}  // namespace TorvikWiimote

void WPADGetMplsCalibration_HLE(uint32_t channel, uint32_t fastAddr, uint32_t slowAddr);
int32_t WPADControlMpls_HLE(uint32_t channel, uint32_t mode, uint32_t callback);
int32_t WPADGetMplsStatus_HLE(uint32_t channel);
int32_t WPADIsDpdEnabled_HLE(uint32_t channel);
int32_t WPADGetStatus_HLE();
int32_t WPADInitSub_HLE();
int32_t WPADInit_HLE();
int32_t WUDGetStatus_HLE();
int32_t WPADGetDataFormat_HLE(uint32_t channel);
int32_t WPADSetDataFormat_HLE(uint32_t channel, uint32_t format);
int32_t WPADProbe_HLE(uint32_t channel, uint32_t deviceTypeAddr);
void WPADControlMotor_HLE(uint32_t channel, uint32_t command);
int32_t WPADGetInfoAsync_HLE(uint32_t channel, uint32_t infoAddr, uint32_t callback);
int32_t WPADControlLed_HLE(uint32_t channel, uint32_t pattern, uint32_t callback);
int32_t WPADStartSimpleSync_HLE();
int32_t WPADStopSimpleSync_HLE();
uint32_t WPADSetSyncDeviceCallback_HLE(uint32_t callback);
int32_t WPADGetDpdSensitivity_HLE();
