// The status table and the window's decisions that need no window.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "CommandLine.h"
#include "OrderAddress.h"
#include "qvplat/machine.h"
#include "Picture.h"
#include "StatusWindowResources.h"
#include "Rules.h"
#include "StatusTable.h"
#include "StatusWindow.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/environment.h"

namespace {

using namespace qvstatwin;

StatusWords Word(int n, uint32_t bits) {
  StatusWords w{};
  w[n - 1] = bits;
  return w;
}

TEST(StatusRows, TheFirstMatchingRowWinsAndNoneGivesTheFallback) {
  struct Case {
    StatusWords words;
    bool userJobs;
    uint16_t row;
  } cases[] = {
      {{}, false, 41},                                     // all zero: "Cannot get printer status."
      {Word(3, 0x1 | 0x8), false, 32},                     // printing comes before ready
      {[] { auto w = Word(3, 0x8000); w[1] = 0x80; return w; }(), false, 8},  // word 2 wins over word 3
      {Word(6, 0x4), false, 41},                           // deleting only while the user has jobs
      {Word(6, 0x4), true, 5},
      {Word(3, 0x40000000), false, 26},
      {Word(3, 0x1000), false, 29},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectStatusRow(c.words, c.userJobs), c.row);
  for (int i = 0; i < kStatusRowCount; ++i) EXPECT_EQ(kStatusRows[i].index, i);
}

// Texts by id, as the string table would give them.
std::u16string FakeText(UINT id) { return u"[" + qvplat::FromAnsi(std::to_string(id)) + u"]"; }

TEST(StatusTexts, TheErrorCodeRefinesTheRowsText) {
  struct Case {
    uint16_t row;
    uint32_t error, detail;
    const char16_t* status;
    const char16_t* recovery;
  } cases[] = {
      {8, 0x0010013C, 0x1A, u"[2175]\n016-316-1a", u"[2176]"},
      {8, 0x0010013C, 0, u"[2175]\n016-316", u"[2176]"},
      {8, (16u << 16) | 999, 0x1A, u"[2006]\n016-999-0x0000001A", u"[2007]"},
      {8, 0, 0x1A, u"[2006]", u""},  // 000-000: no code shown
      {9, (16u << 16) | 999, 0, u"[2008]", u""},
      {39, (193u << 16) | 700, 0, u"[2465]", u""},
      {39, (10u << 16) | 913, 0, u"[2510]", u""},
      {41, 0, 0, u"[2999]", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    StatusInputs in;
    in.row = c.row;
    in.error = c.error;
    in.detail = c.detail;
    StatusTexts t = ComposeStatusTexts(in, FakeText);
    EXPECT_EQ(t.status, c.status);
    EXPECT_EQ(t.recovery, c.recovery);
  }
  // A paper row names the size and the type in its recovery text; a text
  // with "%" signs of its own is never read as a format.
  StatusInputs paper;
  paper.row = 18;
  paper.error = (24u << 16) | 965;
  const uint8_t noPaper[8] = {1, 0, 37, 0, 4, 0, 2, 0};  // Monarch, landscape feed, recycled
  std::memcpy(paper.noPaper, noPaper, 8);
  auto text = [](UINT id) -> std::u16string { return id == 2221 ? u"size %s type %s %d" : FakeText(id); };
  EXPECT_EQ(ComposeStatusTexts(paper, text).recovery, u"size [4025] type [4113] %d");
  paper.noPaper[2] = 0xE7, paper.noPaper[3] = 0x03;  // size 999
  EXPECT_EQ(ComposeStatusTexts(paper, text).recovery, u"size [1201] type [4113] %d");
  // The tip line asks for attention to the consumables.
  StatusInputs ready;
  ready.row = 39;
  ready.attention = true;
  EXPECT_EQ(ComposeStatusTexts(ready, FakeText).tip, u"[1581]");
}

TEST(LevelClasses, TonerAndDrumLevelsFallIntoTheirClasses) {
  struct Case {
    uint8_t remain, supply, tonerClass, drumClass;
  } cases[] = {{100, 0, 0, 0}, {21, 0, 0, 0}, {20, 0, 1, 0}, {16, 0, 1, 0}, {15, 0, 2, 0}, {7, 0, 2, 0},
               {6, 0, 2, 255}, {5, 0, 4, 2},  {0, 0, 4, 4},  {254, 17, 4, 255}, {254, 0, 0, 255}, {150, 0, 255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.remain));
    // Black is slot 3.
    EXPECT_EQ(ClassifyToner(uint32_t{c.remain} << 24, uint32_t{c.supply} << 24).Of(3), c.tonerClass);
    EXPECT_EQ(ClassifyDrums(uint32_t{c.remain} << 24, uint32_t{c.supply} << 24).Of(3), c.drumClass);
  }
  // Only yellow empty, black fine: only colour printing is stopped.
  EXPECT_TRUE(ClassifyToner(0x50505000, 0).colourOnly);
  EXPECT_FALSE(ClassifyToner(0x00505000, 0).colourOnly);
}

TEST(ModelConfiguration, RecordsAreReadOnlyAsFarAsTheValueHoldsThem) {
  // One tray record (kind 1, value 1) and one option record; the counts
  // claim more than the values hold.
  std::vector<BYTE> bins = {9, 0, 0, 0, 1, 0, 1, 0, 0, 0, 50, 0, 0, 0, 0, 0};
  std::vector<BYTE> options = {200, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
  ModelConfiguration m = ComputeModelConfiguration(bins.data(), bins.size(), options.data(), options.size());
  EXPECT_EQ(m.bytes, (std::array<uint8_t, 3>{1, 0, 1}));
  EXPECT_EQ(ComputeModelConfiguration(nullptr, 0, options.data(), options.size()).bytes,
            (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(JobQueues, OnlyRecordsTheValueHoldsAreCountedForTheUser) {
  std::vector<BYTE> value(4 + 580, 0);
  value[0] = 5;  // five jobs said, one record there
  const std::u16string owner = u"Alice";
  std::memcpy(value.data() + 4 + 512, owner.c_str(), owner.size() * 2);
  QueueCount q = CountQueue(value.data(), value.size(), u"ALICE");
  EXPECT_EQ(q.all, 5u);
  EXPECT_EQ(q.user, 1u);
  EXPECT_EQ(CountQueue(value.data(), 3, u"alice").all, 0u);
  // An owner's name that fills its record to the end is still bounded.
  std::fill(value.begin() + 4 + 512, value.end(), BYTE{'A'});
  EXPECT_EQ(CountQueue(value.data(), value.size(), u"alice").user, 0u);
}

JobCounts Jobs(uint32_t userPrinterBefore, uint32_t userPrinter, uint32_t userSpooler, uint32_t otherPrinter = 0) {
  JobCounts c;
  c.userPrinter = {userPrinter, userPrinterBefore};
  c.userSpooler = {userSpooler, 0};
  c.otherPrinter = {otherPrinter, 0};
  c.printer = {userPrinter + otherPrinter, 0};
  c.spooler = {userSpooler, 0};
  return c;
}

TEST(PopUpRules, TheUsersRuleDecidesWhenTheWindowOpensAndCloses) {
  struct Case {
    const char* what;
    DWORD condition;
    JobCounts jobs;
    bool good, busy, classBit;
    DWORD suppression;
    bool show, minimise;
  } cases[] = {
      {"first own job pops up (1)", 1, Jobs(0, 1, 0), true, false, true, 0, true, false},
      {"a second own job does not", 1, Jobs(1, 2, 0), true, false, true, 0, false, false},
      {"closed by the user: suppressed", 1, Jobs(0, 1, 0), true, false, true, 1, false, false},
      {"0x10002, printing normally: minimised", 0x10002, Jobs(1, 1, 0), true, false, true, 0, true, true},
      {"0x10002, error: shown", 0x10002, Jobs(1, 1, 0), false, false, true, 0, true, false},
      {"4, normal status: nothing", 4, Jobs(0, 1, 0), true, false, true, 0, false, false},
      {"4, error: pops up", 4, Jobs(0, 1, 0), false, false, true, 0, true, false},
      {"spooled job, printer paused (class bit clear)", 4, Jobs(0, 0, 1), false, false, false, 0, true, false},
      {"spooled job, ready", 4, Jobs(0, 0, 1), true, false, true, 0, false, false},
      {"spooled job, error, monitor busy", 4, Jobs(0, 0, 1), false, true, true, 0, true, false},
      {"no setting bits", 0, Jobs(0, 1, 0), false, false, true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PopUpInputs in;
    in.condition = c.condition;
    in.conditionEx = 8;
    in.good = c.good;
    in.busy = c.busy;
    in.classBit = c.classBit;
    in.suppression = c.suppression;
    OpenDecision d = OpenRules(in, c.jobs);
    EXPECT_EQ(d.show, c.show);
    if (d.show) {
      EXPECT_EQ(d.minimise, c.minimise);
    }
  }
  // A visible window whose user has no jobs left is closed, unless another
  // user's job keeps it under the rule for others' jobs.
  PopUpInputs in;
  in.condition = 1;
  in.conditionEx = 8;
  EXPECT_FALSE(KeepOpen(in, Jobs(1, 0, 0)));
  in.conditionEx = 1;
  EXPECT_TRUE(KeepOpen(in, Jobs(1, 0, 0, 1)));
  in.condition = 0, in.conditionEx = 0;
  EXPECT_FALSE(KeepOpen(in, Jobs(1, 1, 0)));
  EXPECT_TRUE(PopUpClassBit(39));
  EXPECT_FALSE(PopUpClassBit(33));
  // Row 17 with "091-400" counts as a good status.
  EXPECT_EQ(AdjustedSeverity(17, (91u << 16) | 400, 1), kSeverityWarning);
  EXPECT_EQ(AdjustedSeverity(35, (91u << 16) | 479, 2), kSeverityError);
}

TEST(Availability, AUsbPrinterIsShownFullyANetworkPrinterLimited) {
  EXPECT_EQ(Availability(u"USB001", 7, {}, 0), 1);
  EXPECT_EQ(Availability(u"IP_10.0.0.1", 7, {}, 0), 2);
  EXPECT_EQ(Availability(u"USB001", 3, {}, 0), 0);
  StatusWords busy{};
  busy[3] = 8;
  EXPECT_EQ(Availability(u"USB001", 0, busy, 1), 1);
}

TEST(TonerReminder, EachSlotRemembersWhatItWasRemindedOf) {
  struct Case {
    uint8_t stored, now;
    int mode;
    uint8_t next;
    bool alert;
  } cases[] = {
      {0x82, 4, 1, 0x84, false},  // ordered: no alert
      {0x82, 1, 1, 0x01, true},   // better than when ordered: the mark goes
      {0x82, 0, 1, 0x00, false},
      {0x02, 2, 1, 0x02, false},
      {0x02, 4, 1, 0x04, true},
      {0x04, 255, 1, 0x04, false},
      {0x04, 2, 4, 0x00, false},  // hidden window: an improvement forgets
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.stored) << " -> class " << std::dec << int(c.now));
    LevelClasses classes;
    classes.classes = uint32_t{c.now} << 24;
    Reminder r = EvaluateReminder(uint32_t{c.stored} << 24, classes, c.mode);
    EXPECT_EQ(r.stored >> 24, c.next);
    EXPECT_EQ(r.newAlert, c.alert);
  }
  LevelClasses classes;
  classes.classes = 0x02000000;
  EXPECT_EQ(OrderedMemory(classes), 0x82000000u);
  Reminder none;
  EXPECT_EQ(AlertState(1, kSeverityNormal, {0, true, false}, true), 1);
  EXPECT_EQ(AlertState(1, kSeverityError, {0, true, false}, true), 4);
  EXPECT_EQ(AlertState(2, kSeverityNormal, {0, true, false}, true), 5);
  EXPECT_EQ(AlertState(1, kSeverityNormal, {0, false, true}, true), 2);
  EXPECT_EQ(AlertState(1, kSeverityNormal, none, true), 0);
}

std::vector<std::u16string> Split(const std::u16string& line) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::u16string> out;
  for (int i = 1; argv && i < count; ++i) out.emplace_back(argv[i]);
  if (argv) LocalFree(argv);
  return out;
}

TEST(OrderOptions, TheOptionStringReadsBackAsTheSuppliesProgramsOptions) {
  OrderInputs in;
  in.printer = u"P7410";
  in.serviceTag = u"QV7410A";
  in.displayLang = 2;
  in.displayLangKnown = true;
  in.tonerRemain = 0xFF000000u | 40u;  // black unknown, yellow at 40
  in.capacity = 6;                     // yellow: both kinds of cartridge; the first yield
  std::u16string options = BuildOrderOptions(in);
  EXPECT_EQ(options, u"/LP:\"P7410\" /ST:\"QV7410A\" /DL:\"1\" /KCMY:\"00\" /KTS: /KTL: /KCMY2:\"10\" /KTS2:3000 "
                     u"/KTL2:0 /KCMY3:\"20\" /KTS3:3000 /KTL3:0 /KCMY4:\"30\" /KTS4:3000 /KTL4:40");
  in.printer.clear();
  EXPECT_TRUE(BuildOrderOptions(in).empty());
  EXPECT_EQ(DisplayLanguageCode(13, true), u"99");
  // A printer name with quotes, blanks and backslashes stays one argument.
  for (const std::u16string& name : std::vector<std::u16string>{u"a \"b\" /MD:1", u"\\\\srv\\q 1\\", u"x\\\"y"}) {
    std::u16string line = u"qvsupplies.exe /LP:" + QuotedValue(name) + u" /DL:\"1\"";
    EXPECT_EQ(Split(line), (std::vector<std::u16string>{u"/LP:" + name, u"/DL:1"}));
  }
}

TEST(OrderOptions, AServiceTagIsLettersAndDigitsOnly) {
  EXPECT_TRUE(ValidServiceTag(u"QV7410A"));
  for (const std::u16string& bad : std::vector<std::u16string>{u"", u"QV\"7", u"QV 7", u"QV/MD:1", u"QV7410A-B", std::u16string(32, u'A')})
    EXPECT_FALSE(ValidServiceTag(bad)) << qvplat::ToUtf8(bad);
}

std::u16string NoDriver(const std::u16string&) { return {}; }
std::u16string TheDriver(const std::u16string& printer) {
  return printer == u"P7410" ? u"Quorvel Printer P7410 PCL6" : u"";
}

// What the supplies program does with its arguments: the start it chooses
// and, for a printer's start, the order page's address it builds (for the
// model 7410 at its site, the panel's language 5, the user's locale 0409).
std::u16string SuppliesStart(const std::vector<std::u16string>& arguments,
                             std::u16string (*driver)(const std::u16string&)) {
  using Kind = qvsupplies::StartChoice::Kind;
  qvsupplies::CommandLineOptions options;
  options.ParseArguments(arguments);
  const qvsupplies::StartChoice c = qvsupplies::ChooseStart(options, !arguments.empty(), driver);
  static const char16_t* const kKinds[] = {u"order", u"printer", u"recycle"};
  const std::u16string kind = kKinds[static_cast<int>(c.kind)];
  if (c.startError) return kind + u"|refused";
  if (c.kind != Kind::kPrinter) return kind + u"|" + c.modelNumber;
  qvsupplies::OrderAddressInputs in;
  in.site = u"https://order.example/p";
  in.modelNumber = u"7410";
  in.withServiceTag = true;
  in.serviceTag = c.serviceTag;
  in.options = &options;
  in.panelLanguage = [] { return std::u16string(u"5"); };
  in.localeId = 0x409;
  return kind + u"|" + qvsupplies::BuildOrderAddress(in).value_or(u"none");
}

TEST(SuppliesCommandLine, TheOptionsChooseTheStartAndTheOrderPageTheProgramOpens) {
  const std::u16string page = u"printer|https://order.example/p?MD=7410";
  struct Case {
    std::vector<std::u16string> arguments;
    std::u16string (*driver)(const std::u16string&);
    std::u16string start;
  } cases[] = {
      {{u"/LP:P7410", u"/ST:QV7410A", u"/DL:1", u"/KCMY:00", u"-KTS:3000", u"/KTL:"}, TheDriver,
       page + u"&ST=QV7410A&LS=Unknown&DL=1&LC=00000409&KCMY=00&KTS=3000&KTL="},
      {{u"/LP:P7410"}, TheDriver, page + u"&ST=000&LS=Unknown&DL=5&LC=00000409"},
      {{u"/LP:", u"/ST:x"}, TheDriver, u"printer|refused"},
      {{u"/LP:Gone"}, NoDriver, u"printer|refused"},
      {{u"/MD:7410"}, TheDriver, u"order|7410"},
      {{u"/MD:7410", u"/LP:P7410"}, TheDriver, u"order|refused"},
      {{u"/RECYCLE:ON"}, TheDriver, u"recycle|"},
      // Ignored: no name, no ":", no leading "/" or "-"; a repeated name keeps both.
      {{u"/:x", u"/KCMY", u"KCMY:1", u"/LP:P7410", u"/KTL:1", u"/KTL:2"}, TheDriver,
       page + u"&ST=000&LS=Unknown&DL=5&LC=00000409&KTL=1&KTL=2"},
      {{u"/KCMY:00"}, TheDriver, u"order|refused"},
      {{}, TheDriver, u"order|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.start));
    EXPECT_EQ(SuppliesStart(c.arguments, c.driver), c.start);
  }
  // The option text the status window builds is the program's whole start.
  OrderInputs in;
  in.printer = u"P7410";
  in.serviceTag = u"QV7410A";
  in.displayLang = 2;
  in.displayLangKnown = true;
  EXPECT_EQ(SuppliesStart(Split(u"qvsupplies.exe " + BuildOrderOptions(in)), TheDriver),
            page + u"&ST=QV7410A&LS=Unknown&DL=1&LC=00000409&KCMY=00&KTS=3000&KTL=0&KCMY2=10&KTS2=3000&KTL2=0"
                   u"&KCMY3=20&KTS3=3000&KTL3=0&KCMY4=30&KTS4=3000&KTL4=0");
}

}  // namespace

namespace {

// The alert sounds run on one worker per window: a new sound stops the
// beeping of the one before, and the window's end stops and joins it at once.
TEST(AlertSounds, ANewSoundStopsTheBeepingAndTheEndJoinsTheWorker) {
  auto worker = std::make_unique<qvstatwin::SoundWorker>();
  worker->Play(2);
  EXPECT_TRUE(worker->beeping());
  worker->Play(1);
  EXPECT_FALSE(worker->beeping());
  worker->Play(2);
  auto start = std::chrono::steady_clock::now();
  worker.reset();  // five beeps would take a second
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace

namespace {

using qvstatwin::PictureInputs;
using qvstatwin::PictureLayers;

bool Draws(const PictureInputs& in, UINT bitmap, int y = -1) {
  for (const auto& l : PictureLayers(in))
    if (l.bitmap == bitmap && (y < 0 || l.y == y)) return true;
  return false;
}

TEST(PrinterPicture, TheTroubleSpotFollowsTheVariablesThatLocateIt) {
  // Not yet known: drawn, and kept, as the printer with its second tray.
  EXPECT_EQ(qvstatwin::DrawnConfiguration({0, 0, 0}), (std::array<uint8_t, 3>{2, 1, 1}));
  EXPECT_EQ(qvstatwin::DrawnConfiguration({1, 1, 0}), (std::array<uint8_t, 3>{1, 1, 0}));
  PictureInputs cover;
  cover.row = 9;
  cover.configuration = {1, 1, 0};
  cover.coverOpen = 1;
  auto front = PictureLayers(cover);
  cover.coverOpen = 5;  // two covers: the catch-all alone
  auto both = PictureLayers(cover);
  EXPECT_NE(front, both);
  cover.coverOpen = 0x80000000u;
  EXPECT_EQ(both, PictureLayers(cover));
  // A jam without zone bits: the catch-all jam picture.
  PictureInputs jam;
  jam.row = 15;
  jam.paperJam = 0x00000001;
  auto plain = PictureLayers(jam);
  jam.paperJam = 0x80000000u;
  EXPECT_EQ(plain, PictureLayers(jam));
  // Tray 2 empty on a printer without tray 2: nothing for the tray.
  PictureInputs paper;
  paper.row = 27;
  paper.noPaper = 2;
  paper.configuration = {1, 1, 0};
  EXPECT_FALSE(Draws(paper, IDB_PAPER_TRAY2));
  paper.configuration = {2, 1, 0};
  EXPECT_TRUE(Draws(paper, IDB_PAPER_TRAY2));
  // Rows without a rule of their own draw their own mark, the others not.
  PictureInputs offline;
  offline.row = 29;
  EXPECT_TRUE(Draws(offline, IDB_MARK_WARNING, 51));
  EXPECT_FALSE(Draws(cover, IDB_MARK_WARNING, 51));
  // A row with no mark of its own draws the trays alone.
  PictureInputs ready;
  ready.row = 39;
  EXPECT_EQ(PictureLayers(ready).size(), 2u);
}

TEST(PrinterPicture, TheSupplyCaseNamesTheSlotInTrouble) {
  // "Replace now" (row 16) for black alone, for a drum alone, for both.
  EXPECT_EQ(qvstatwin::SupplyCase(16, 0x0A000000, 0, 0, 0), 11);
  EXPECT_EQ(qvstatwin::SupplyCase(16, 0, 0x0000000A, 0, 0), 12);
  EXPECT_EQ(qvstatwin::SupplyCase(16, 0x0A000000, 0x0000000A, 0, 0), 16);
  EXPECT_EQ(qvstatwin::SupplyCase(16, 0x0A0A0000, 0, 0, 0), 1);  // two toners
  EXPECT_EQ(qvstatwin::SupplyCase(16, 0, 0, 0x00000200, 0), 3);  // a periodic part
  EXPECT_EQ(qvstatwin::SupplyCase(13, 0, 0, 0, 5), 5);           // the waste box
  struct Level {
    uint8_t level;
    int column;
  } levels[] = {{25, 8}, {26, 7}, {0, 10}, {101, 11}, {100, 0}, {91, 0}, {90, 1}, {31, 6}, {10, 9}};
  for (const Level& l : levels) EXPECT_EQ(qvstatwin::GaugeColumn(l.level), l.column) << int(l.level);
}

}  // namespace
