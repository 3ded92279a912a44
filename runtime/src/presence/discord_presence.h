// Discord rich presence for the process: one client, shared by start-up, shutdown and the guest's requests.
#pragma once

#include <string_view>

#include "presence/discord_activity.h"

namespace DiscordPresence {
// The build's application id, used when the configuration names none (empty: presence off).
std::string_view DefaultApplicationId();

// The start-up presence: unless [discord] enabled is false, Initialize with [discord] client_id (else the
// built-in id) and the details text "Cobbleknot".
void StartFromConfiguration();

// Each operation runs on the calling thread under one mutex; one that connects can block for about two seconds
// when the Discord client does not answer.
void Initialize(std::string_view applicationId, std::string_view details);
void SetClient(std::string_view applicationId);
void SetActivity(Activity activity);
void Reset();
void Shutdown();
}  // namespace DiscordPresence
