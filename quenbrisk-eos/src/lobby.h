// The two-member lobby: the host creates it, the guest finds it by id and joins after the owner check.
#pragma once

#include "bridge.h"

namespace quenbrisk_eos {

void HostLobby(Bridge& bridge);
void JoinLobby(Bridge& bridge, const char* lobbyId, const char* hostUserId);

// Member-status notices: a player leaving the session's lobby becomes the error.
void memberChanged(const EOS_Lobby_LobbyMemberStatusReceivedCallbackInfo* info);

// Releases the guest's lobby search and lobby details, when present.
void ReleaseLobbyHandles(Bridge& bridge);

// The host destroys the lobby, the guest leaves it; either completion sets lobby exit done.
void StartLobbyExit(Bridge& bridge);

}  // namespace quenbrisk_eos
