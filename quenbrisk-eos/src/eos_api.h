// The EOS SDK's declarations: the SDK's own headers when built against it, else ours.
#pragma once

#ifdef QUENBRISK_EOS_REAL_SDK
#include <eos_connect.h>
#include <eos_lobby.h>
#include <eos_p2p.h>
#include <eos_sdk.h>
#else
#include "eos/eos_declarations.h"
#endif
