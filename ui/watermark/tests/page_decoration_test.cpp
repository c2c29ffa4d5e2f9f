// The page-decoration exchange with the renderer: the page information as
// the renderer writes it (float rectangles), and the PostScript host's
// decoration blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PageDecoration.h"

namespace {

using namespace Kzpf;

// Hand-builds the exchange's bytes and checks both directions: a buffer decoded into a PageInfo,
// and a text cut into injection blocks. The two tests share no state. Offsets are written as plain
// numbers, so a change of layout shows up here.
TEST(PageDecoration, PageInformationIsReadAsTheRendererWritesIt) {
  BYTE bytes[44] = {};
  const uint32_t flags[3] = {1, 0, 1};
  const float rects[8] = {118.0f, 118.0f, 4842.0f, 6896.0f, 0.0f, 0.0f, 4960.0f, 7015.5f};
  // Three 32-bit flags fill bytes 0 to 11, the frame follows at 12 and the page at 28, so 43 bytes
  // are one short.
  std::memcpy(bytes, flags, 12);
  std::memcpy(bytes + 12, rects, 32);
  PageInfo info;
  ASSERT_TRUE(DecodePageInfo(bytes, sizeof bytes, &info));
  EXPECT_EQ(info.stampAtEnd, 1u);
  EXPECT_EQ(info.headerFooter, 1u);
  EXPECT_EQ(info.frame[2], 4842.0f);
  EXPECT_EQ(info.page[3], 7015.5f) << "floats, not integers";
  EXPECT_FALSE(DecodePageInfo(bytes, 43, &info));
}

TEST(PageDecoration, TextsAreCutIntoBlocksOfTheEscapesSize) {
  struct Case {
    size_t length;
    size_t blocks;
  } cases[] = {{0, 1}, {65535, 1}, {65536, 2}, {3 * 65535 + 1, 4}};
  for (const Case& c : cases) {
    const std::string text(c.length, 'x');
    const auto blocks = MakeDecorationBlocks(text, kPsInjectEndPageSetup, 3);
    ASSERT_EQ(blocks.size(), c.blocks) << c.length;
    size_t carried = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const auto& b = blocks[i];
      // The size holds even for an empty text: 12 bytes of header, up to 65535 of text and a zero.
      ASSERT_EQ(b.size(), 65548u);
      EXPECT_EQ(b[0], i == 0 ? 0 : 1) << "continuation";
      EXPECT_EQ(b[6], 1) << "0x10000";
      EXPECT_EQ(b[8] | (b[9] << 8), kPsInjectEndPageSetup);
      EXPECT_EQ(b[10], 3) << "page index";
      carried += static_cast<size_t>(std::count(b.begin() + 12, b.end(), 'x'));
      EXPECT_EQ(b.back(), 0) << "a zero after the text";
    }
    EXPECT_EQ(carried, c.length);
  }
}

}  // namespace
