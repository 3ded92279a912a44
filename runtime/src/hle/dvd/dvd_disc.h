// The state of the one disc: its file index, the disc's own table, the published extents and the logged errors.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "hle/dvd/disc_file_index.h"
#include "hle/dvd/fst_table_reader.h"

// The disc range of one placed file.
struct PublishedExtent {
  uint64_t start;  // word offset x 4
  uint64_t end;    // exclusive; a file of size 0 covers one byte
  int32_t index;   // record in DiscFileIndex::fileEntries, equal to its FST entry number
};

// Built once by the DVD initialisation and read-only afterwards, except loggedReadErrors. Guest thread only.
struct DvdDisc {
  DiscFileIndex index;
  std::vector<FstFileEntry> fstFiles;
  std::vector<PublishedExtent> publishedExtents;  // sorted by start
  std::unordered_set<std::string> loggedReadErrors;
  bool initialized = false;
  bool initializing = false;
  bool fstLoaded = false;

  // The extent holding disc byte `position`, or null.
  const PublishedExtent* ExtentAt(uint64_t position) const;
};

// The process's disc.
DvdDisc& ProcessDvdDisc();
