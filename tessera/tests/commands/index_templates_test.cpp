/*
 * Checks how a primitive and a vertex count become a list of 16-bit indices, and how such lists
 * are cached. Each table case goes through prepare_idx_template and cached_index_template, and
 * both must give the expected list. The cache hands out references to shared slots, so a later
 * call can change what an earlier reference shows.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tessera/commands/index_templates.h"
#include "tessera/fifo/command_stream.h"

namespace tessera::gx::fifo {
namespace {
struct TemplateCase {
  uint32_t primitive;
  uint16_t count;
  std::vector<uint16_t> indices;
};

class IndexTemplateTest : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(IndexTemplateTest, ListMatchesTheWorkedOutIndices) {
  const TemplateCase& c = GetParam();
  // Starts with old contents to show that the list is replaced and not appended to.
  std::vector<uint16_t> indices{9, 9, 9};
  EXPECT_EQ(prepare_idx_template(indices, c.primitive, c.count), c.indices.size());
  EXPECT_EQ(indices, c.indices);
  const IndexTemplate& cached = cached_index_template(c.primitive, c.count);
  EXPECT_EQ(cached.indexCount, c.indices.size());
  EXPECT_EQ(cached.indices, c.indices);
}

// Three vertices left over after whole quads make a triangle, while one or two are dropped. Every
// second strip triangle swaps its first two indices (2, 1, 3) to keep the winding. Lines and
// points get one quad whatever the count.
INSTANTIATE_TEST_SUITE_P(
    Primitives, IndexTemplateTest,
    ::testing::Values(TemplateCase{GX_QUADS, 7, {0, 1, 2, 2, 3, 0, 4, 5, 6}},
                      TemplateCase{GX_QUADS, 8, {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}},
                      TemplateCase{GX_QUADS, 6, {0, 1, 2, 2, 3, 0}},
                      TemplateCase{GX_TRIANGLES, 7, {0, 1, 2, 3, 4, 5}},
                      TemplateCase{GX_TRIANGLESTRIP, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
                      TemplateCase{GX_TRIANGLEFAN, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
                      TemplateCase{GX_LINES, 10, {0, 1, 3, 3, 2, 0}},
                      TemplateCase{GX_LINESTRIP, 2, {0, 1, 3, 3, 2, 0}},
                      TemplateCase{GX_POINTS, 1, {0, 1, 3, 3, 2, 0}}));

TEST(IndexTemplateCacheTest, SharedSlotIsRebuiltForAnotherPrimitiveOrCount) {
  // Counts 3 and 0x202 share slot 3: 0x202 ^ (0x202 >> 9) is 0x203.
  const IndexTemplate& strip = cached_index_template(GX_TRIANGLESTRIP, 3);
  EXPECT_EQ(strip.indices, (std::vector<uint16_t>{0, 1, 2}));
  const IndexTemplate& again = cached_index_template(GX_TRIANGLES, 0x202);
  EXPECT_EQ(&again, &strip);
  // 0x202 is 514 vertices, which hold 171 whole triangles, or 513 indices.
  EXPECT_EQ(again.indexCount, 0x201u);
  EXPECT_EQ(cached_index_template(GX_TRIANGLESTRIP, 3).indexCount, 3u);
}

TEST(IndexTemplateCacheTest, ListsOfMoreThan4096VerticesShareOneSlotOfTheirOwn) {
  // 0x100E vertices would hash to the slot of 6 (0x100E ^ 8 is 0x1006): a long list never takes a cache slot, so
  // the 256 slots never hold more than lists of 4096 vertices.
  const IndexTemplate& small = cached_index_template(GX_TRIANGLES, 6);
  const IndexTemplate& longList = cached_index_template(GX_TRIANGLES, 0x100E);
  EXPECT_NE(&longList, &small);
  EXPECT_EQ(longList.indexCount, 0x100Eu);
  EXPECT_EQ(longList.indices.back(), 0x100D);
  const IndexTemplate& longQuads = cached_index_template(GX_QUADS, 8000);
  EXPECT_EQ(&longQuads, &longList) << "one slot for every long list";
  // 8000 / 4 quads of six indices each.
  EXPECT_EQ(longQuads.indexCount, 12000u);
  EXPECT_EQ(small.indexCount, 6u);
  EXPECT_EQ(&cached_index_template(GX_TRIANGLES, 6), &small);
}

TEST(IndexTemplateTest, QuadsTwoIsNotAListPrimitive) {
  EXPECT_FALSE(primitive_supported(GX_QUADS2));
  EXPECT_FALSE(primitive_supported(0x00));
  EXPECT_TRUE(primitive_supported(GX_POINTS));
}
}  // namespace
}  // namespace tessera::gx::fifo
