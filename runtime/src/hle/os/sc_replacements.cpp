// SC replacements: the configuration is always ready, the aspect follows the video settings, EURGB60 is on.
#include "hle/os/sc_replacements.h"

#include "config/runtime_config_file.h"

int32_t SCCheckStatus_HLE() { return 0; }

int32_t SCGetAspectRatio_HLE() {
  const RuntimeUserConfig& config = RuntimeConfigFile::Get();
  return config.widescreen.value_or(true) || config.force_16_9.value_or(false) ? 1 : 0;
}

int32_t SCGetEuRgb60Mode_HLE() { return 1; }
