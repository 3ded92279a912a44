// Host paths below the save redirect folder that lead nowhere else: the folder lies in a mod, and a link in it
// must not carry the game's saves, or what it deletes, out of it.
#pragma once

#include <filesystem>
#include <optional>

// `relative` (plain names, no "." or "..") below `folder` with every link on the way resolved, so that the result
// goes through no link; empty when a link leads out of the folder or cannot be resolved (dangling, a loop, no
// access), or the folder itself has become a link. Names that do not exist yet are taken as they are: what is
// created there lands below the folder. A folder that does not exist has nothing to follow.
std::optional<std::filesystem::path> ResolveBelowFolder(const std::filesystem::path& folder,
                                                        const std::filesystem::path& relative);
