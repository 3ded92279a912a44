// The face-library resource "RFL_Res.dat", extracted from the disc's "RFLRes01.arc" when the guest asks for
// it and the NAND lacks it.
#pragma once

#include <filesystem>
#include <string_view>

inline constexpr std::string_view kFaceLibResourceName = "RFL_Res.dat";

bool IsFaceLibResourcePath(std::string_view guestPath);
// True when the resource was written to target.
bool SeedFaceLibResource(const std::filesystem::path& target);
// The same from a given extracted disc folder.
bool SeedFaceLibResourceFrom(const std::filesystem::path& dvdRoot, const std::filesystem::path& target);
