// The NAND host layer's answers for a refused write, a file that is not there and a failed host operation, on
// each of its two roads: the NAND library's calls, and the IOS file calls that open NAND files through the same
// layer.
#pragma once

#include <cstdint>

#include "hle/nand/nand_guest_args.h"

inline constexpr int32_t kIosAccessDenied = -102;
inline constexpr int32_t kIosNotFound = -106;
inline constexpr int32_t kIosHostFailure = -114;

struct NandRoadCodes {
  int32_t accessDenied;
  int32_t notFound;
  int32_t hostFailure;
};
inline constexpr NandRoadCodes kNandLibraryCodes{NandGuest::kAccessDenied, NandGuest::kNotFound,
                                                 NandGuest::kHostFailure};
inline constexpr NandRoadCodes kIosFileCodes{kIosAccessDenied, kIosNotFound, kIosHostFailure};

constexpr const NandRoadCodes& RoadCodes(bool iosCodes) { return iosCodes ? kIosFileCodes : kNandLibraryCodes; }
