// Places every indexed file on the synthetic disc and derives the extents the reads resolve through.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hle/dvd/disc_file_index.h"
#include "hle/dvd/dvd_disc.h"
#include "hle/dvd/fst_table_reader.h"

// Files the disc's table lists keep its offsets; every other file follows the highest end, each on a 32-byte
// boundary, never at byte 0 (word offset 0 means "not placed"). Returns the error text when the disc would
// outgrow 32-bit word offsets.
std::optional<std::string> PlaceSyntheticDisc(DiscFileIndex& index, const std::vector<FstFileEntry>& fstFiles);
// One extent per placed file record, sorted by start.
std::vector<PublishedExtent> BuildPublishedExtents(const DiscFileIndex& index);
