// Small services: numbers, model keys, locks, the chunked record list and
// the trace log with its switches.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "DllLocks.h"
#include "JobAttrTable.h"
#include "JobServices.h"
#include "RecordList.h"
#include "Support.h"
#include "TraceLog.h"
#include "fakes.h"
#include "fresh_machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

// The whole text has to be a number: "12a" gives 0 rather than 12, and a bare "0x" is refused too.
// The value is compared only after success, so the table leaves open what a failed call writes.
TEST(Support, NumbersInDecimalOrHexadecimal) {
  struct Case {
    const char16_t* text;
    int ok;
    uint32_t value;
  } cases[] = {{u"0x1F", 1, 31}, {u"0X1f", 1, 31}, {u"42", 1, 42}, {u"12a", 0, 0}, {u"", 0, 0}, {u"0x", 0, 0}};
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ParseNumber(c.text, &value), c.ok) << qvplat::ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  EXPECT_EQ(ParseNumber(u"1", nullptr), 0);
}

TEST(Support, ModelKeysAreComparedExactly) {
  DdmManager manager;
  FakePdev pdev(&manager);
  TestContext context(&pdev, 2);
  uint8_t kind = 2;
  manager.globals["*RMColorDevice:"] = "Color";
  EXPECT_EQ(GetColorKind(context.get(), &kind), 1);
  EXPECT_EQ(kind, 2);
  manager.globals["*RMColorDevice:"] = "COLORONLY";
  EXPECT_EQ(GetColorKind(context.get(), &kind), 0);
  EXPECT_EQ(kind, 18);
  manager.globals["*RMDeviceMode:"] = "DIRECTFAX";
  EXPECT_EQ(GetDeviceModeCode(context.get()), 2);
  manager.globals["*CapSupport_JBA:"] = "True";
  manager.globals["*CapSupport_HEISEI_FONT:"] = "true";
  EXPECT_EQ(GetCapSupport(context.get(), 0x02000000), 1);
  EXPECT_EQ(GetCapSupport(context.get(), 0x00001000), 0);
  EXPECT_EQ(GetCapSupport(context.get(), 0x10000), 1);
  EXPECT_EQ(GetCapSupport(context.get(), 0x2000), 0);
  EXPECT_EQ(GetCapSupport(context.get(), 0x4), 0);
  // The page machine's feature test: 16 holds on every device, the others
  // only as the description says.
  EXPECT_EQ(TestDeviceFeature(context.get(), 16), 1);
  EXPECT_EQ(TestDeviceFeature(context.get(), 0x1000), 0);
}

TEST(Support, LocksThatWereNeverMadeAreSkipped) {
  // The locks are deleted first so that the calls below find none, whatever earlier tests did.
  // Nothing is asserted: the test passes if each call returns instead of hanging or crashing.
  DeleteDllLocks();
  EnterDllLock(5);
  LeaveDllLock(5);
  EnterDllLock(42);
  InitDllLocks();
  EnterDllLock(5);
  EnterDllLock(5);  // re-entrant
  LeaveDllLock(5);
  LeaveDllLock(5);
}

TEST(RecordList, ChunksGrowWithoutMovingRecords) {
  RecordList* list = RecordListCreate();
  ASSERT_NE(list, nullptr);
  for (uint32_t i = 1; i <= 100; ++i) ASSERT_EQ(RecordListAppend(list), i);
  uint8_t* first = list->chunks[0].storage;
  RecordListSelect(list, 1);
  RecordListCurrent(list)[0] = 0xAA;
  ASSERT_EQ(RecordListAppend(list), 101u);
  EXPECT_EQ(list->chunks[0].capacity, 200u);
  RecordListSelect(list, 1);
  EXPECT_EQ(RecordListCurrent(list)[0], 0xAA);
  (void)first;
  // Record 1600 fills the first chunk, whose capacity stops there; record 1601 opens a second
  // chunk with room for 100 and is the only record in it.
  for (uint32_t i = 102; i <= 1601; ++i) ASSERT_EQ(RecordListAppend(list), i);
  EXPECT_EQ(list->chunks[0].capacity, 1600u);
  EXPECT_EQ(list->chunksInUse, 2u);
  EXPECT_EQ(list->chunks[1].capacity, 100u);
  EXPECT_EQ(list->chunks[1].used, 1u);
  // An index beyond the records: 0, the cursor stays.
  RecordListSelect(list, 1600);
  // With 1601 records, 1602 is the first index past the end.
  EXPECT_EQ(RecordListSelect(list, 1602), 0u);
  EXPECT_EQ(list->cursorIndex, 1600u);
  RecordListDestroy(list);
}

TEST(RecordList, MediaSizeTextIsCut) {
  JobAttrTable table{};
  table.pages = RecordListCreate();
  ASSERT_EQ(RecordListAppend(table.pages), 1u);
  JobAttrTableSetMediaSize(&table, "12345678901234567890");
  const uint8_t* record = RecordListCurrent(table.pages);
  // Of the 20 characters given, 15 remain; with the terminator the text takes the 16 bytes at
  // offsets 24 to 39 of the record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 24)), "123456789012345");
  EXPECT_EQ(table.flags & (kPageRecordChanged | kMediaSizeSet), kPageRecordChanged | kMediaSizeSet);
  RecordListDestroy(table.pages);
}

// The trace log keeps its decision for the whole process, so the fixture resets it before and
// after each test; otherwise the settings of one test would reach the next. The debugger text is
// static because the hook is a plain function, and it adds up until a test clears it.
class TraceLogTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    ResetTraceLog();
  }
  void TearDown() override {
    ResetTraceLog();
    qvplat::SetDebugOutputHook(nullptr);
    qvtest::FreshMachine::TearDown();
  }
  void Configure(const std::string& section) {
    bool ok = false;
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // the path is announced.
    std::ofstream(qvplat::ToHostPath(u"C:\\P7410.cfg", &ok)) << "[LOG]\r\n" << section;
    SetConfigFilePath(u"C:\\P7410.cfg");
  }
  std::string TraceFile() {
    bool ok = false;
    // If the file does not exist the stream yields no characters, so a missing log reads as an
    // empty string.
    std::ifstream in(qvplat::ToHostPath(u"C:\\DEBUG_LOG\\WIN2000\\DDI_UM_TRACE_LOG.txt", &ok));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static inline std::u16string debugger;
  static void Capture(const char16_t* text) { debugger += text; }
};

// The mask follows the file from one query to the next without a reset. "0x00000000003" would be 3
// but is refused, while the ten characters of "0x8000000F" are accepted.
TEST_F(TraceLogTest, SwitchValuesThatCannotBeReadAreOff) {
  Configure("Log=0x00000000003\r\n");  // 13 characters
  EXPECT_EQ(LogSwitchMask(), 0u);
  Configure("Log=3x\r\n");
  EXPECT_EQ(LogSwitchMask(), 0u);
  Configure("Log=0x8000000F\r\n");
  EXPECT_EQ(LogSwitchMask(), 0x8000000Fu);
}

TEST_F(TraceLogTest, TheDebuggerTakesTheLinesInsteadOfTheFile) {
  debugger.clear();
  qvplat::SetDebugOutputHook(&Capture);
  Configure("Log=0x8000000F\r\n");
  TraceIn("DrvStartPage(%p)", nullptr);
  TraceOut("DrvStartPage RetValue = %d", 1);
  TraceTime("DrvStartPage");
  EXPECT_NE(debugger.find(u"IN <<DrvStartPage("), std::u16string::npos);
  EXPECT_NE(debugger.find(u"OUT>>DrvStartPage RetValue = 1"), std::u16string::npos);
  EXPECT_NE(debugger.find(u" -> Calling Time is "), std::u16string::npos);
  EXPECT_EQ(GetFileAttributesW(u"C:\\DEBUG_LOG\\WIN2000\\DDI_UM_TRACE_LOG.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TraceLogTest, TheFirstTracedCallDecidesForTheProcess) {
  Configure("Log=0\r\n");
  TraceIn("first");
  Configure("Log=3\r\n");
  TraceIn("second");
  EXPECT_EQ(TraceFile().find("second"), std::string::npos);
  // Until this reset the Log=0 seen by the first call stays in force, although the file already
  // says 3.
  ResetTraceLog();
  Configure("Log=3\r\n");
  TraceIn("third");
  EXPECT_NE(TraceFile().find("IN <<third\n"), std::string::npos);
}

TEST_F(TraceLogTest, DumpsHappenAtTheirPointsWithTheNumbersAsked) {
  TestContext context(nullptr, 1);
  Configure("Log=0x00010005\r\n");
  DumpParams(kDumpStartDoc, "<INPUT  DEVMODE>", context.get());
  EXPECT_TRUE(TraceFile().empty());
  DumpParams(kDumpEnable, "<OUTPUT DEVMODE>", context.get());
  std::string dump = TraceFile();
  EXPECT_NE(dump.find("<OUTPUT DEVMODE>\n"), std::string::npos);
  EXPECT_NE(dump.find("[0x0014] = [600]"), std::string::npos);
  EXPECT_NE(dump.find("[0x0101] = [0x5230]"), std::string::npos);
  ResetTraceLog();
  DeleteFileW(u"C:\\DEBUG_LOG\\WIN2000\\DDI_UM_TRACE_LOG.txt");
  // Bits 4 and 5: 1 to 25 and 257 to 483; the extra numbers once each.
  Configure("Log=0x31\r\nLOGOUT.DDMID=0x0701\r\nLOGOUT.DDMID=1793\r\nlogout.ddmid=0x0702\r\n");
  DumpParams(kDumpStartPage, nullptr, context.get());
  dump = TraceFile();
  // 25 is 0x19 and 483 is 0x1e3, the last numbers of the two ranges; 0x1a is 26, the first one
  // left out.
  EXPECT_NE(dump.find("[0x0019]"), std::string::npos);
  EXPECT_EQ(dump.find("[0x001a]"), std::string::npos);
  EXPECT_NE(dump.find("[0x01e3]"), std::string::npos);
  // 0x0701 and 1793 are the same number, so the first and the last find must agree. They would
  // also agree if it were missing, which the next line rules out.
  EXPECT_EQ(dump.find("[0x0701]"), dump.rfind("[0x0701]"));
  EXPECT_NE(dump.find("[0x0701]"), std::string::npos);
  EXPECT_NE(dump.find("[0x0702]"), std::string::npos);
}

}  // namespace
}  // namespace kzrtest
