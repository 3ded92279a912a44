// The process-wide Discord presence client.
#include "presence/discord_presence.h"

#include "config/runtime_config_file.h"
#include "presence/discord_client.h"

#ifndef BRACKENHOLD_DISCORD_APPLICATION_ID
// Gives the process one shared Client and forwards the free functions to it, so start-up and guest
// requests act on the same connection. StartFromConfiguration picks the application id and goes
// through Initialize like other callers.
#define BRACKENHOLD_DISCORD_APPLICATION_ID ""
#endif

namespace DiscordPresence {
namespace {
Client& ProcessClient() {
  // Built on first use; C++ makes this initialization happen once even with several threads.
  static Client client(ClientOptions::ForHost());
  return client;
}
}  // namespace

std::string_view DefaultApplicationId() { return BRACKENHOLD_DISCORD_APPLICATION_ID; }

void StartFromConfiguration() {
  if (!RuntimeConfigFile::DiscordPresenceEnabled(true)) return;
  const std::optional<std::string>& configured = RuntimeConfigFile::Get().discord_client_id;
  // A configured id wins even when invalid; the built-in one is no fallback for it.
  Initialize(configured ? std::string_view(*configured) : DefaultApplicationId(), "Cobbleknot");
}

void Initialize(std::string_view applicationId, std::string_view details) {
  ProcessClient().Initialize(applicationId, details);
}
void SetClient(std::string_view applicationId) { ProcessClient().SetClient(applicationId); }
void SetActivity(Activity activity) { ProcessClient().SetActivity(std::move(activity)); }
void Reset() { ProcessClient().Reset(); }
void Shutdown() { ProcessClient().Shutdown(); }
}  // namespace DiscordPresence
