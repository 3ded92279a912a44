// The run's overlay roots and save redirect: built once from Config.toml, the mod-pack profile and mods.
#include "hle/mods/riivolution_overlays.h"

#include <mutex>

#include "config/config_paths.h"
#include "config/runtime_config_file.h"
#include "config/runtime_product.h"
#include "hle/mods/overlay_roots.h"
#include "hle/mods/riivolution_patch_set.h"
#include "hle/mods/riivolution_registrations.h"
#include "hle/mods/running_game_identity.h"
#include "hle/mods/save_redirect.h"

namespace RuntimeRiivolution {
namespace {
// Builds one process-wide state on first use and hands out const references to its parts. The
// build first gathers the overlay roots in precedence order, then walks the finished list to load
// each root's patch set. The same save redirect is passed to each load, so the first load that
// fills it wins. Both accessors go through the same once-only build, so whichever is called first
// pays for it.
struct RiivoState {
  std::vector<Overlay> overlays;
  std::optional<SaveRedirect> saveRedirect;
};

PatchSetInputs ModInputs() {
  RunningGame game = ReadRunningGame();
  PatchSetInputs inputs{std::move(game.gameId), game.discNumber, game.revision, RecompMod::RiivolutionXml(), {}};
  // Copied field by field because registrations and document matching use separate selection
  // types.
  for (const RecompMod::RiivolutionOptionSelection& selection : RecompMod::RiivolutionOptionSelections()) {
    inputs.selections.push_back({selection.section, selection.option, selection.choice});
  }
  return inputs;
}

void RiivoInitialize(RiivoState& state) {
  const RuntimeUserConfig& config = RuntimeConfigFile::Get();
  RootRejections rejections;
  for (const std::string& root : config.overlay_roots) {
    RiivoAddRoot(state.overlays, RuntimeConfigFile::ResolveRelativeToConfig(root), "command line or Config.toml",
                 rejections);
  }
  if (RuntimeProduct::Active().profileId == RuntimeProduct::kModPackProfile && config.gildercrest_root &&
      !config.gildercrest_root->empty()) {
    RiivoAddRoot(state.overlays, RuntimeConfigFile::ResolveRelativeToConfig(*config.gildercrest_root),
                 "canonical Gildercrest installation", rejections);
  }
  for (const std::filesystem::path& root : RecompMod::DvdOverlayRoots()) {
    RiivoAddRoot(state.overlays, root, "recomp mod manifest", rejections);
  }
  ReportUnshownRejections(rejections);
  const PatchSetInputs inputs = ModInputs();
  // Runs after all roots are in and from front to back, so the redirect comes from the
  // highest-precedence root that supplies one.
  for (Overlay& overlay : state.overlays) {
    overlay.patchSet = RiivoLoadPatchSet(overlay.root, inputs, state.saveRedirect);
  }
}

// The state is never rebuilt, so anything a mod registers after the first call has no effect here.
const RiivoState& State() {
  static std::once_flag g_riivoOnce;
  static RiivoState state;
  std::call_once(g_riivoOnce, [] { RiivoInitialize(state); });
  return state;
}
}  // namespace

const std::vector<Overlay>& Overlays() { return State().overlays; }
const std::optional<SaveRedirect>& GetSaveRedirect() { return State().saveRedirect; }
}  // namespace RuntimeRiivolution
