// An extracted disc in a temporary folder, guest memory in the console layout, and a disc to initialise over them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc_tree_fixture.h"
#include "hle/dvd/dvd_disc.h"
#include "hle/dvd/synthetic_fst.h"
#include "hle/dvd/dvd_init.h"
#include "hle/dvd/fst_reservation.h"
#include "support/gx_recorders.h"
#include "memory/memory_regions.h"

class DvdDiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Memory::Init(Memory::Config::WiiDefaults());
    SeedDvdFstReservation(Memory::Config::WiiDefaults());
    GxDmaNotify::RecordedNotices().clear();
    tree.Folder("files");
  }

  // Writes sys/fst.bin in the console's format, listing the files at the given byte offsets.
  void WriteDiscTable(const std::vector<DvdFstContract::RegisteredFile>& listed) const {
    const auto image = DvdFstContract::BuildImage(listed);
    tree.Write("sys/fst.bin", std::string(image.bytes.begin(), image.bytes.end()));
  }

  // Runs the initialisation; returns what it wrote on standard error.
  std::string Initialize(const std::vector<RuntimeRiivolution::Overlay>& overlays = {}) {
    testing::internal::CaptureStderr();
    InitializeDvd(
        disc, [this]() -> const std::filesystem::path& { return tree.Root(); }, overlays);
    return testing::internal::GetCapturedStderr();
  }

  const DVDFileEntry& Record(std::string_view discPath) const {
    const DVDFileEntry* record = disc.index.Find(discPath);
    EXPECT_NE(record, nullptr) << discPath;
    return *record;
  }

  DiscTreeFixture tree;
  DvdDisc disc;
};
