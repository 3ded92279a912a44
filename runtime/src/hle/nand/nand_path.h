// Guest NAND paths to host paths below the NAND root. Names are taken literally, letter case included: the
// console's file system tells "A.bin" from "a.bin", and so does the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hle/mods/save_redirect.h"

// The folded absolute form: backslashes become "/", a relative path is taken below the title data directory,
// empty and "." components are dropped, ".." removes the previous component (never above the top).
std::string FoldNandPath(std::string_view guestPath, std::string_view dataDir);

// The mapping of one NAND root and an optional save redirect; the process-wide one is TranslateNandPath.
struct NandPathMap {
  std::filesystem::path root;
  std::optional<RuntimeRiivolution::SaveRedirect> redirect;
  bool writable = true;  // false while another running copy of the program holds the NAND

  // Empty for an empty guest path and for the NAND root itself, which no operation may touch, and (after its
  // line) for a path of the save redirect that a link would lead out of the redirect folder.
  std::filesystem::path Translate(std::string_view guestPath, std::string_view dataDir) const;
  std::filesystem::path BuildHostNandPath(std::string_view foldedPath) const;
};

std::filesystem::path TranslateNandPath(const char* guestPath);
// Whether this copy of the program may write the NAND (see nand_write_lock.h); the first NAND use decides.
bool NandWritesAllowed();
std::filesystem::path BuildHostNandPath(std::string_view foldedPath);
// The title id's high word: a disc game's channel.
inline constexpr uint32_t kQzrTitleIdHigh = 0x00010004;
// The game code at guest 0x80000000 when it is four alphanumeric bytes, else "SQVP".
uint32_t CurrentQzrTitleIdLo();
// "/title/00010004/<title id low word>/data".
std::string CurrentNandDataDir();
// The NAND root, fixed on first use.
const std::filesystem::path& GetNandBasePath();
