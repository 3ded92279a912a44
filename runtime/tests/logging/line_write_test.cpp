// Log lines leave in one write each: LogLine, and WriteWholeLines line by line.
#include "logging/line_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/log_line.h"
#include "support/write_record.h"

namespace {
using Writes = std::vector<std::string>;
using test_support::WritesOf;

// WritesOf gives one string per write, so comparing it with a one-element list fails on wrong text
// and also when tag, message or newline leave separately.
TEST(LogLine, IsOneWriteWithItsTagAndNewline) {
  EXPECT_EQ(WritesOf(stderr, [] { LogLine("tag", "a {} c", "b"); }), Writes{"[tag] a b c\n"});
  EXPECT_EQ(WritesOf(stderr, [] { LogLine("runtime-config", "import {}: {}", "Buttons/A", "bad"); }),
            Writes{"[runtime-config] import Buttons/A: bad\n"});
}

// Empty text must cause no write at all. An empty line still goes out as its own "\n", and a last
// line without a newline is written as it stands, so "one\n\nthree" makes three writes.
TEST(WriteWholeLines, WritesEachLineWhole) {
  const struct {
    const char* text;
    Writes writes;
  } cases[] = {
      {"", {}},
      {"one\n", {"one\n"}},
      {"one\ntwo\n", {"one\n", "two\n"}},
      {"one\n\nthree", {"one\n", "\n", "three"}},
  };
  for (const auto& c : cases) EXPECT_EQ(WritesOf(stderr, [&] { WriteWholeLines(stderr, c.text); }), c.writes) << c.text;
}
}  // namespace
