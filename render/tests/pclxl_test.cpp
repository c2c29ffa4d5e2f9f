// The PCL XL encoder byte for byte, the output channel's buffer and modes,
// and what a failed write does to the rest of the stream.
#include <gtest/gtest.h>

#include <functional>

#include "PclXlReader.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/windows.h"

namespace kzrtest {
namespace {

using namespace kzr;

class PclXlTest : public qvtest::FreshMachine {
 protected:
  // The bytes one call of the writers makes.
  std::vector<uint8_t> Encode(const std::function<int(RendererContext*)>& write, int expected = 0) {
    // A new context for each call keeps the bytes of one case, and a failure that would stick to
    // its channel, out of the next. The expected result is a parameter because some writers return
    // a count instead of 0.
    TestContext context;
    context.WriteToFile(u"C:\\stream.bin");
    EXPECT_EQ(write(context.get()), expected);
    return context.Written();
  }
};

// The head is taken by value, so appending to it leaves the caller's bytes alone.
std::vector<uint8_t> Plus(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(PclXlTest, EveryWriterEncodesItsType) {
  struct Case {
    const char* what;
    std::function<int(RendererContext*)> write;
    std::vector<uint8_t> bytes;
  };
  // The two lengths lie on either side of the largest one-byte count: 255 is written as 0xC0 0xFF,
  // 256 needs the 16-bit form 0xC1 0x00 0x01.
  const std::vector<uint8_t> filler255(255, 0x11), filler256(256, 0x22);
  const uint16_t words[2] = {0x0102, 0xFFFF};
  const int16_t signedWords[2] = {-2, 3};
  // More values than one write of the encoder takes at a time.
  std::vector<uint16_t> manyWords(300);
  // The array tag, then the count as a uint16: 300 is 0x012C, low byte first.
  std::vector<uint8_t> manyWordsBytes = Bytes({0xC9, 0xC1, 0x2C, 0x01});
  for (size_t i = 0; i < manyWords.size(); ++i) {
    // Neighbouring values differ in the high byte, so a value lost or doubled between two writes
    // shows up, as do swapped bytes. The cast wraps at i = 256, where the value is 7 again as for
    // i = 0.
    manyWords[i] = static_cast<uint16_t>(0x0100 * i + 7);
    manyWordsBytes.insert(manyWordsBytes.end(), {uint8_t(manyWords[i]), uint8_t(manyWords[i] >> 8)});
  }
  // The tags follow a pattern: 0xC0, 0xC1, 0xC3 and 0xC5 mark single values, 0x10 more makes a
  // pair, 0x20 more a box and 8 more an array. PxlWriteBox uses bytes only if all four values lie
  // in 0 to 255; a single -1 or 256 turns the whole box into sint16. In the page cases a tray of
  // -1 leaves attribute 0x26 out, and a size of -1 replaces attribute 0x25 with the two
  // custom-size attributes 0x2F and 0x30.
  const Case cases[] = {
      {"operator byte", [](RendererContext* c) { return PxlWriteByte(c, 0x41); }, Bytes({0x41})},
      {"raw uint16", [](RendererContext* c) { return PxlWriteUInt16Raw(c, 0x1234); }, Bytes({0x34, 0x12})},
      {"raw uint32", [](RendererContext* c) { return PxlWriteUInt32Raw(c, 0x01020304); }, Bytes({4, 3, 2, 1})},
      {"raw real32", [](RendererContext* c) { return PxlWriteReal32Raw(c, 1.5f); }, Bytes({0, 0, 0xC0, 0x3F})},
      {"attribute below 256", [](RendererContext* c) { return PxlWriteAttrId(c, 0x81); }, Bytes({0xF8, 0x81})},
      {"attribute of 256 and more", [](RendererContext* c) { return PxlWriteAttrId(c, 0x1234); },
       Bytes({0xF9, 0x34, 0x12})},
      {"ubyte", [](RendererContext* c) { return PxlWriteUByte(c, 5); }, Bytes({0xC0, 5})},
      {"uint16", [](RendererContext* c) { return PxlWriteUInt16(c, 600); }, Bytes({0xC1, 0x58, 0x02})},
      {"sint16", [](RendererContext* c) { return PxlWriteSInt16(c, -2); }, Bytes({0xC3, 0xFE, 0xFF})},
      {"real32", [](RendererContext* c) { return PxlWriteReal32(c, -2.0f); }, Bytes({0xC5, 0, 0, 0, 0xC0})},
      {"ubyte_xy", [](RendererContext* c) { return PxlWriteUByteXY(c, 1, 2); }, Bytes({0xD0, 1, 2})},
      {"uint16_xy", [](RendererContext* c) { return PxlWriteUInt16XY(c, 600, 1200); },
       Bytes({0xD1, 0x58, 0x02, 0xB0, 0x04})},
      {"sint16_xy", [](RendererContext* c) { return PxlWriteSInt16XY(c, -1, 1); }, Bytes({0xD3, 0xFF, 0xFF, 1, 0})},
      {"real32_xy", [](RendererContext* c) { return PxlWriteReal32XY(c, 1.0f, 2.0f); },
       Bytes({0xD5, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40})},
      {"ubyte_box", [](RendererContext* c) { return PxlWriteUByteBox(c, 1, 2, 3, 4); }, Bytes({0xE0, 1, 2, 3, 4})},
      {"box that fits bytes", [](RendererContext* c) { return PxlWriteBox(c, 0, 1, 254, 255); },
       Bytes({0xE0, 0, 1, 254, 255})},
      {"box with -1", [](RendererContext* c) { return PxlWriteBox(c, -1, 0, 0, 0); },
       Bytes({0xE3, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0})},
      {"box with 256", [](RendererContext* c) { return PxlWriteBox(c, 0, 0, 256, 1); },
       Bytes({0xE3, 0, 0, 0, 0, 0, 1, 1, 0})},
      {"ubyte_array of 255", [&](RendererContext* c) { return PxlWriteUByteArray(c, 255, filler255.data()); },
       Plus(Bytes({0xC8, 0xC0, 0xFF}), filler255)},
      {"ubyte_array of 256", [&](RendererContext* c) { return PxlWriteUByteArray(c, 256, filler256.data()); },
       Plus(Bytes({0xC8, 0xC1, 0x00, 0x01}), filler256)},
      {"ubyte_array with a 16-bit count",
       [](RendererContext* c) {
         // PxlWriteUByteArray would write this count as a ubyte; this writer keeps the 16-bit form
         // even for 1.
         const uint8_t one = 9;
         return PxlWriteUByteArray16(c, 1, &one);
       },
       Bytes({0xC8, 0xC1, 1, 0, 9})},
      {"uint16_array", [&](RendererContext* c) { return PxlWriteUInt16Array(c, 2, words); },
       Bytes({0xC9, 0xC0, 2, 2, 1, 0xFF, 0xFF})},
      {"sint16_array", [&](RendererContext* c) { return PxlWriteSInt16Array(c, 2, signedWords); },
       Bytes({0xCB, 0xC0, 2, 0xFE, 0xFF, 3, 0})},
      {"uint16_array of 300",
       [&](RendererContext* c) { return PxlWriteUInt16Array(c, uint32_t(manyWords.size()), manyWords.data()); },
       manyWordsBytes},
      {"embedded data of 255", [](RendererContext* c) { return PxlWriteDataLength(c, 255); }, Bytes({0xFB, 0xFF})},
      {"embedded data of 256", [](RendererContext* c) { return PxlWriteDataLength(c, 256); },
       Bytes({0xFA, 0, 1, 0, 0})},
      {"data", [](RendererContext* c) {
         // The length goes out in front of the bytes, here in the one-byte form 0xFB because 2 is
         // below 256.
         const uint8_t d[2] = {7, 8};
         return PxlWriteData(c, 2, d);
       },
       Bytes({0xFB, 2, 7, 8})},
      {"comment", [](RendererContext* c) { return PxlComment(c, "KZPT=01"); },
       Bytes({0xC8, 0xC0, 7, 'K', 'Z', 'P', 'T', '=', '0', '1', 0xF8, 0x81, 0x47})},
      {"page of a tray and a standard size", [](RendererContext* c) { return PxlBeginPage(c, 1, 2, 0, 0); },
       Bytes({0xC0, 0, 0xF8, 0x28, 0xC0, 1, 0xF8, 0x26, 0xC0, 2, 0xF8, 0x25, 0x43})},
      {"page of no tray and a custom size", [](RendererContext* c) { return PxlBeginPage(c, -1, -1, 1.0f, 2.0f); },
       Bytes({0xC0, 0, 0xF8, 0x28, 0xD5, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0xF8, 0x2F, 0xC0, 1, 0xF8, 0x30, 0x43})},
  };
  // The lambdas that capture by reference run only here, while the arrays they point to are still
  // alive.
  for (const Case& c : cases) EXPECT_EQ(Encode(c.write), c.bytes) << c.what;
}

TEST_F(PclXlTest, PassThroughTakesOnlyWhatItsCountWordCovers) {
  // The count word says 3 and four bytes follow, so 'd' is dropped and the call returns 3. The
  // length always takes the four-byte form 0xFA here, unlike PxlWriteDataLength, which would use
  // 0xFB for 3.
  const uint8_t good[] = {3, 0, 'a', 'b', 'c', 'd'};
  EXPECT_EQ(Encode([&](RendererContext* c) { return static_cast<int>(PxlPassThrough(c, sizeof(good), good)); }, 3),
            Bytes({0xBF, 0xFA, 3, 0, 0, 0, 'a', 'b', 'c'}));
  // A count of 0 is refused, and so is a count of 5 with only two bytes behind it. Nothing may
  // reach the stream in either case, not even the operator byte.
  const uint8_t zero[] = {0, 0, 'a'};
  const uint8_t tooLong[] = {5, 0, 'a', 'b'};
  EXPECT_TRUE(Encode([&](RendererContext* c) { return static_cast<int>(PxlPassThrough(c, 3, zero)); }, -1).empty());
  EXPECT_TRUE(Encode([&](RendererContext* c) { return static_cast<int>(PxlPassThrough(c, 4, tooLong)); }, -1).empty());
}

TEST_F(PclXlTest, TheBufferFlushesOnlyWhenAWriteDoesNotFit) {
  TestContext context;
  context.WriteToFile(u"C:\\stream.bin");
  OutputChannel* channel = context->channel;
  // One byte short of the buffer, so that the next single byte fills it exactly.
  const std::vector<uint8_t> block(kChannelBufferSize - 1, 0x5A);
  EXPECT_EQ(PxlWriteBlock(channel, static_cast<uint32_t>(block.size()), block.data()), int64_t(block.size()));
  EXPECT_EQ(PxlWriteByte(context.get(), 1), 0);
  EXPECT_EQ(channel->buffered, kChannelBufferSize);
  // A full buffer is not flushed yet: the file stays empty until a write finds no room.
  EXPECT_EQ(GetFileSize(channel->file, nullptr), 0u);
  EXPECT_EQ(PxlWriteByte(context.get(), 2), 0);  // flushes 2048 bytes and writes this one by itself
  EXPECT_EQ(channel->buffered, 0u);
  EXPECT_EQ(GetFileSize(channel->file, nullptr), kChannelBufferSize + 1);
  // A null pointer is accepted as long as the count is 0; with a count of 1 it is an error.
  EXPECT_EQ(PxlWriteBlock(channel, 0, nullptr), 0);
  EXPECT_EQ(PxlWriteBlock(channel, 1, nullptr), -1);
  // A closed channel takes nothing.
  channel->mode = kChannelClosed;
  EXPECT_EQ(PxlWriteByte(context.get(), 3), -1);
}

TEST_F(PclXlTest, AFailedWriteStopsTheWholeStream) {
  TestContext context;
  context.WriteToFile(u"C:\\stream.bin");
  OutputChannel* channel = context->channel;
  // This byte only sits in the buffer, which gives the flush below something to write.
  EXPECT_EQ(PxlWriteByte(context.get(), 1), 0);
  // The file stops taking bytes: the flush fails (the user is told, where a
  // desktop shows it), and every later write fails too, so the stream never
  // goes on with a hole.
  qvplat::ScriptedMessageBoxes boxes;
  CloseHandle(channel->file);
  // The same file opened for reading only: the handle is valid, but writing through it fails.
  channel->file = CreateFileW(u"C:\\stream.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(ChannelFlush(channel), -1);
  EXPECT_EQ(boxes.Shown().size(), 1u);
  // A writable file does not bring the channel back. The failure stays with it, and the byte still
  // waiting from before must not turn up in the new file either.
  context.WriteToFile(u"C:\\again.bin");
  EXPECT_EQ(PxlWriteByte(context.get(), 2), -1);
  EXPECT_EQ(ChannelFlush(channel), -1);
  EXPECT_TRUE(context.Written().empty());
  // Without a desktop the failure is logged instead.
  qvplat::SetWindowStationVisible(false);
  // The first context can no longer write, so the logged failure needs one of its own.
  TestContext other;
  other.WriteToFile(u"C:\\third.bin");
  PxlWriteByte(other.get(), 1);
  CloseHandle(other->channel->file);
  other->channel->file = CreateFileW(u"C:\\third.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(ChannelFlush(other->channel), -1);
  // Still the one box from the first failure, since the count runs over both contexts.
  EXPECT_EQ(boxes.Shown().size(), 1u);
  // The setting is not tied to a context, so it is put back for whatever runs next. The checks
  // above do not end the test when they fail, so this line is reached.
  qvplat::SetWindowStationVisible(true);
}

}  // namespace
}  // namespace kzrtest

namespace kzrtest {
namespace {

// The reader the tests check every job with: a small whole job it accepts,
// and one fault at a time that it must find.
TEST(PclXlReaderTest, ItFindsWhatMakesAJobIllFormed) {
  const std::string uel = "\x1B%-12345X";
  // The opening parenthesis of the stream header line announces little-endian binary data. The UEL
  // comes first so that the cases below can cut it off with substr.
  const std::string header = uel + "@PJL JOB\r\n@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;1;test\n";
  const std::string trailer = uel + "@PJL EOJ\r\n";
  // BeginSession with a ubyte attribute, the data source, one page.
  const std::string body = std::string("\xC0\x01\xF8\x86\x41\x48\x43\x44\x49\x42", 10);
  // Copies by iterator, so zero bytes inside a job survive.
  auto job = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  const PxlJob good = ReadPxlJob(job(header + body + trailer));
  ASSERT_TRUE(good.ok) << good.error;
  EXPECT_EQ(good.pages, 1);
  // The bytes 0x41, 0x48, 0x43, 0x44, 0x49 and 0x42 are the six operators; the four bytes ahead of
  // them are the value 1 and its identifier 0x86, which belong to the first. The check must stop
  // the test, because operators[0] is read next.
  ASSERT_EQ(good.operators.size(), 6u);
  ASSERT_NE(good.operators[0].Attribute(0x86), nullptr);
  EXPECT_EQ(good.operators[0].Attribute(0x86)->Number(), 1);
  EXPECT_TRUE(good.ticket.empty());
  // A special-pages ticket in front of the UEL is kept apart and the job
  // after it read as one without.
  const std::string ticket = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ktif version=\"1.0\">\r\n</ktif>";
  // The ticket's end tag touches the UEL directly; a line break between them is one of the faults
  // below.
  const PxlJob ticketed = ReadPxlJob(job(ticket + header + body + trailer));
  ASSERT_TRUE(ticketed.ok) << ticketed.error;
  EXPECT_EQ(ticketed.ticket, ticket);
  EXPECT_EQ(ticketed.pages, 1);
  EXPECT_EQ(ticketed.pjlHeader, good.pjlHeader);

  // Each job differs from a good one in one place. The array cut short has no trailer, because the
  // trailer's bytes would otherwise supply the three missing of its five. Binary pieces are built
  // with their length, since a string made from the literal alone would end at the first zero byte
  // of the embedded-data case.
  struct Case {
    std::string job;
    const char* error;
  } cases[] = {
      {header.substr(uel.size()) + body + trailer, "the job does not start with the UEL"},
      {ticket.substr(0, ticket.size() - 7) + header + body + trailer, "has no end tag </ktif>"},
      {ticket + "\r\n" + header + body + trailer, "the ticket ahead of the job is not followed by the UEL"},
      {uel + "JOB\r\n" + header.substr(uel.size()) + body + trailer, "does not start with @PJL"},
      {uel + "@PJL ENTER LANGUAGE=PCL\r\n) HP-PCL XL;2;1;\n" + body + trailer, "the language is not PCL XL"},
      {header + std::string("\xC0\x01\x41\x48\x43\x44\x49\x42", 8) + trailer, "without its attribute identifier"},
      {header + std::string("\xF8\x86\x41\x48\x43\x44\x49\x42", 8) + trailer, "an attribute identifier without a value"},
      {header + std::string("\xC7\x41", 2) + trailer, "an unknown data type tag"},
      {header + std::string("\xC8\xC0\x05\x61\x62", 5), "a value cut short"},
      {header + std::string("\x41\x48\x44\x49\x42", 5) + trailer, "EndPage without BeginPage"},
      {header + std::string("\x41\x48\x43\x44\x49", 5) + trailer, "the stream ends without EndSession"},
      {header + std::string("\x41\x48\x43\x49\x42", 5) + trailer, "CloseDataSource without a data source or in a page"},
      {header + std::string("\x41\x48\x43\x44\x49\x42\x41", 7) + trailer, "a second BeginSession"},
      {header + std::string("\x41\xFA\x00\x00\x00\x00", 6) + trailer, "embedded data behind no operator"},
      {header + body + uel + "@PJL\r\n", "no @PJL EOJ at the end"},
      {header + body, "the stream does not end with the UEL"},
  };
  for (const Case& c : cases) {
    const PxlJob read = ReadPxlJob(job(c.job));
    EXPECT_FALSE(read.ok) << c.error;
    // Only part of the message has to match, so the reader may add details around it.
    EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
  }
}

}  // namespace
}  // namespace kzrtest
