// The anonymous device-identity login: the device id, the login, the user created on first use, re-login on expiry.
#pragma once

#include "bridge.h"

namespace quenbrisk_eos {

// Creates the device id (or finds it exists) and then logs in; completes inside ticks.
void StartDeviceLogin(Bridge& bridge);

// Authentication about to expire: logs in again unless shutting down.
void expired(const EOS_Connect_AuthExpirationCallbackInfo* info);

}  // namespace quenbrisk_eos
