// The session's plain exports for the launcher, other than creation and destruction.
#include "bridge.h"
#include "lobby.h"
#include "peer_channel.h"
#include "quenbrisk_eos.h"

using namespace quenbrisk_eos;

// The completions of login and lobby requests run inside this call, so a caller that polls the
// ready flags without ticking sees no progress.
extern "C" void qnbr_eos_tick(qnbr_eos_bridge* session) { EOS_Platform_Tick(session->platform); }

extern "C" const char* qnbr_eos_error(const qnbr_eos_bridge* session) { return session->error.c_str(); }

extern "C" const char* qnbr_eos_room_id(const qnbr_eos_bridge* session) { return session->lobbyId.c_str(); }

extern "C" const char* qnbr_eos_user_id(const qnbr_eos_bridge* session) {
  // Room for 32 characters and the terminating null.
  thread_local char text[33];
  // Cleared first because the buffer still holds the text of this thread's previous call and is
  // returned as it is before login.
  text[0] = '\0';
  if (!session->localUser)
    return text;
  // Goes in as the buffer's size, 33, and comes back as the length written.
  std::int32_t length = sizeof(text);
  // Emptied again on failure, so the caller reads either a whole id or an empty text.
  if (EOS_ProductUserId_ToString(session->localUser, text, &length) != EOS_Success)
    text[0] = '\0';
  return text;
}

extern "C" int qnbr_eos_login_ready(const qnbr_eos_bridge* session) { return session->loginReady; }

extern "C" int qnbr_eos_room_ready(const qnbr_eos_bridge* session) { return session->roomReady; }

extern "C" int qnbr_eos_network(const qnbr_eos_bridge* session) { return session->networkType; }

extern "C" void qnbr_eos_host(qnbr_eos_bridge* session) { HostLobby(*session); }

extern "C" void qnbr_eos_join(qnbr_eos_bridge* session, const char* lobbyId, const char* hostUserId) {
  JoinLobby(*session, lobbyId, hostUserId);
}

extern "C" int qnbr_eos_select_peer(qnbr_eos_bridge* session) { return SelectPeer(*session); }

extern "C" int qnbr_eos_send(qnbr_eos_bridge* session, const void* data, std::uint32_t length) {
  return SendToPeer(*session, data, length);
}

extern "C" int qnbr_eos_receive(qnbr_eos_bridge* session, void* buffer, std::uint32_t capacity) {
  return ReceiveFromPeer(*session, buffer, capacity);
}
