// The anonymous device-identity login: the device id, the login, the user created on first use, re-login on expiry.
#include "login.h"

namespace quenbrisk_eos {
namespace {

// Reached only through loggedIn, for a device that has no user yet. It completes the login itself;
// no second login call follows.
void createdUser(const EOS_Connect_CreateUserCallbackInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  if (!bridge.succeeded("Create device user", info->ResultCode))
    return;
  bridge.localUser = info->LocalUserId;
  bridge.loginReady = 1;
}

void loggedIn(const EOS_Connect_LoginCallbackInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  if (info->ResultCode == EOS_Success) {
    // A repeated login must give the same user, because lobby and P2P calls already use localUser.
    // A different id is refused and the old one stays.
    if (bridge.localUser && bridge.localUser != info->LocalUserId) {
      bridge.error = "Device identity changed during the session.";
      return;
    }
    bridge.localUser = info->LocalUserId;
    bridge.loginReady = 1;
    return;
  }
  // The credential was accepted but no user belongs to it; the continuance token carries this
  // login over into the user's creation. With a user already set, the same result is reported as a
  // failure.
  if (info->ResultCode == EOS_InvalidUser && !bridge.localUser) {
    EOS_Connect_CreateUserOptions options{};
    options.ApiVersion = EOS_CONNECT_CREATEUSER_API_LATEST;
    options.ContinuanceToken = info->ContinuanceToken;
    EOS_Connect_CreateUser(bridge.connect, &options, &bridge, createdUser);
    return;
  }
  bridge.fail("Device login", info->ResultCode);
}

void StartLogin(Bridge& bridge) {
  EOS_Connect_Credentials credentials{};
  credentials.ApiVersion = EOS_CONNECT_CREDENTIALS_API_LATEST;
  // A device-id login takes no token; the SDK uses the credential stored on this device.
  credentials.Token = nullptr;
  credentials.Type = EOS_ECT_DEVICEID_ACCESS_TOKEN;
  EOS_Connect_UserLoginInfo user{};
  user.ApiVersion = EOS_CONNECT_USERLOGININFO_API_LATEST;
  user.DisplayName = bridge.displayName.c_str();
  EOS_Connect_LoginOptions options{};
  options.ApiVersion = EOS_CONNECT_LOGIN_API_LATEST;
  options.Credentials = &credentials;
  options.UserLoginInfo = &user;
  EOS_Connect_Login(bridge.connect, &options, &bridge, loggedIn);
}

void deviceCreated(const EOS_Connect_CreateDeviceIdCallbackInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  // A duplicate means that the device id exists already, as on any later run, and it serves the
  // login just as well.
  if (info->ResultCode == EOS_Success || info->ResultCode == EOS_DuplicateNotAllowed)
    StartLogin(bridge);
  else
    bridge.fail("Create device credential", info->ResultCode);
}

}  // namespace

void StartDeviceLogin(Bridge& bridge) {
  EOS_Connect_CreateDeviceIdOptions options{};
  options.ApiVersion = EOS_CONNECT_CREATEDEVICEID_API_LATEST;
  options.DeviceModel = "Quenbrisk Linux PC";
  EOS_Connect_CreateDeviceId(bridge.connect, &options, &bridge, deviceCreated);
}

void expired(const EOS_Connect_AuthExpirationCallbackInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  // Ends in loggedIn again; loginReady stays 1 meanwhile.
  if (!bridge.shuttingDown)
    StartLogin(bridge);
}

}  // namespace quenbrisk_eos
