// The console's pure rules: its command texts, languages, inserts, the
// "Userinit" clean-up, the polling interval, web page addresses and the
// quoting of the arguments it starts programs with.
#include <gtest/gtest.h>
#include <windows.h>

#include "Commands.h"
#include "Language.h"
#include "Launch.h"
#include "Poll.h"
#include "StartUp.h"
#include "StatusManager.h"
#include "qvplat/machine.h"

namespace {

using qvstatprov::CommandKind;

// The letter's case does not matter, and the letter also sets the display mode: 2 for "/l:" and 1
// for "/p:" with a printer. Without a printer both mean the selection list. "/r" needs exactly PSW
// behind its colon, in either case.
TEST(ConsoleCommands, TextsSelectTheirCommandByTheirLetterAndColon) {
  struct Case {
    const char16_t* text;
    CommandKind kind;
    const char16_t* printer;
    unsigned mode;
  } cases[] = {
      {u"/h", CommandKind::kHelp, u"", 0},
      {u"/V", CommandKind::kAbout, u"", 0},
      {u"/r:PSW", CommandKind::kSettings, u"", 0},
      {u"/R:psw", CommandKind::kSettings, u"", 0},
      {u"/r:PSWX", CommandKind::kNothing, u"", 0},
      {u"/r", CommandKind::kNothing, u"", 0},
      {u"/l", CommandKind::kSelectionList, u"", 0},
      {u"/l:", CommandKind::kSelectionList, u"", 0},
      {u"/P", CommandKind::kSelectionList, u"", 0},
      {u"/l:P7410", CommandKind::kShowPrinter, u"P7410", 2},
      {u"/P:Office P7410", CommandKind::kShowPrinter, u"Office P7410", 1},
      {u"/p :P7410", CommandKind::kNothing, u"", 0},  // a space before the colon
      {u"/pP7410", CommandKind::kNothing, u"", 0},    // no colon
      {u"/s", CommandKind::kNothing, u"", 0},
      {u"/", CommandKind::kNothing, u"", 0},
      {u"p:P7410", CommandKind::kNothing, u"", 0},
  };
  for (const Case& c : cases) {
    qvstatprov::Command got = qvstatprov::ParseCommand(c.text);
    EXPECT_EQ(got.kind, c.kind) << qvplat::ToUtf8(c.text);
    EXPECT_EQ(got.printer, c.printer) << qvplat::ToUtf8(c.text);
    EXPECT_EQ(got.displayMode, c.mode) << qvplat::ToUtf8(c.text);
  }
  // An atom holds 255 characters: a longer text is no command.
  EXPECT_EQ(qvstatprov::ParseCommand(u"/p:" + std::u16string(253, u'x')).kind, CommandKind::kNothing);
  // The three characters of "/p:" count too: with 252 more the text is 255 long and just fits,
  // with 253 it is 256 and is dropped whole.
  EXPECT_EQ(qvstatprov::ParseCommand(u"/p:" + std::u16string(252, u'x')).kind, CommandKind::kShowPrinter);
}

// An option is matched against the entire line without regard to case. One trailing space is
// enough to make "/RegStartUp " an ordinary run, and the unknown "/s" is one as well.
TEST(ConsoleCommands, TheWholeLineChoosesTheStartAndTheProgramNameIsLeftOut) {
  using qvstatprov::StartOption;
  EXPECT_EQ(qvstatprov::ParseStartOption(u""), StartOption::kNone);
  EXPECT_EQ(qvstatprov::ParseStartOption(u"/regstartup"), StartOption::kRegStartUp);
  EXPECT_EQ(qvstatprov::ParseStartOption(u"/UnregStartUpOnly"), StartOption::kUnregStartUpOnly);
  EXPECT_EQ(qvstatprov::ParseStartOption(u"/RegStartUp "), StartOption::kRun);
  EXPECT_EQ(qvstatprov::ParseStartOption(u"/s"), StartOption::kRun);
  // The quotes keep the space in the program's folder from ending its name. Blanks after the name
  // are skipped, while the one inside "A B" stays.
  EXPECT_EQ(qvstatprov::ArgumentsOf(u"\"C:\\Program Files\\QV\\qvstatprov.exe\"  /p:A B"), u"/p:A B");
  EXPECT_EQ(qvstatprov::ArgumentsOf(u"qvstatprov.exe"), u"");
  EXPECT_EQ(qvstatprov::ArgumentsOf(u"qvstatprov /l:"), u"/l:");
}

// A variant without resources falls back on its main language, held in the low ten bits: 3084 is
// 0x0C0C and goes to 1036, 0x040C. The two kinds of Portuguese each keep their own. A language the
// console lacks, and 0, become English.
TEST(ConsoleLanguage, LanguagesMapToTheResourcesTheConsoleHas) {
  struct Case {
    LANGID in, out;
  } cases[] = {{2057, 1033}, {3084, 1036}, {1046, 1046}, {2070, 2070}, {1041, 1041},
               {1031, 1031}, {1054, 1033}, {1037, 1033}, {4100, 2052}, {0, 1033}};
  for (const Case& c : cases) EXPECT_EQ(qvstatprov::MapLanguage(c.in), c.out) << c.in;
}

TEST(ConsoleLanguage, TextsComeInTheirOwnLanguageAndEnglishStandsInForAnUntranslatedOne) {
  EXPECT_EQ(qvstatprov::LoadText(1033, 1082), u"Printer Selection");
  EXPECT_EQ(qvstatprov::LoadText(1031, 1082), u"Druckerauswahl");
  EXPECT_EQ(qvstatprov::LoadText(1041, 1082), u"プリンタの選択");
  EXPECT_EQ(qvstatprov::LoadText(1036, 1082), u"Sélection de l'imprimante");
  EXPECT_EQ(qvstatprov::LoadText(1042, 1082), u"Printer Selection");  // no resources of that language
  // English stands in for a missing language, not for a missing text: an unknown number gives an
  // empty string.
  EXPECT_EQ(qvstatprov::LoadText(1031, 4000), u"");
}

// Inserts are taken in order, one for each placeholder, and copied in as they are; only the text
// itself is searched for placeholders.
TEST(ConsoleLanguage, InsertsAreBoundedAndTheTextIsNeverAFormat) {
  using qvstatprov::FillInserts;
  EXPECT_EQ(FillInserts(u"printer %hs for %hs.", {u"A", u"B"}), u"printer A for B.");
  EXPECT_EQ(FillInserts(u"&%d ", {u"3"}), u"&3 ");
  // A printer's name is an insert, never read as a format of its own.
  EXPECT_EQ(FillInserts(u"[%hs]", {u"%s%n%x"}), u"[%s%n%x]");
  std::u16string longName(500, u'n');
  std::u16string filled = FillInserts(u"%hs", {longName});
  // The result is held to 440 characters, dots included: 437 of the name's 500 are kept and "..."
  // fills the rest.
  EXPECT_EQ(filled.size(), 440u);
  EXPECT_EQ(filled.substr(437), u"...");
  // A placeholder without an insert becomes empty, so nothing beyond the list is read.
  EXPECT_EQ(FillInserts(u"%hs and %hs", {u"one"}), u"one and ");
}

// Only the comma directly before the name is removed with it. At the head of the list there is
// none, so the following comma stays, and in ", QVSTATPROV ," the blank stands between, so both
// commas stay.
TEST(RunAtStartUp, TheConsolesWholeEntryLeavesUserinitWithItsSeparator) {
  struct Case {
    const char16_t* in;
    const char16_t* out;  // null: nothing removed
  } cases[] = {
      {u"C:\\Windows\\system32\\userinit.exe,QVSTATPROV.EXE", u"C:\\Windows\\system32\\userinit.exe"},
      {u"QVSTATPROV.EXE,userinit.exe", u",userinit.exe"},
      {u"userinit.exe, QVSTATPROV ,other.exe", u"userinit.exe, ,other.exe"},
      {u"userinit.exe,C:\\QV\\QVSTATPROV.EXE", nullptr},  // a folder in front: another entry
      {u"userinit.exe,qvstatprov.exe", nullptr},          // the name's letter case counts
      {u"userinit.exe,XQVSTATPROV.EXE", nullptr},
      {u"userinit.exe", nullptr},
  };
  for (const Case& c : cases) {
    std::u16string list = c.in;
    bool removed = qvstatprov::RemoveConsoleEntry(&list);
    EXPECT_EQ(removed, c.out != nullptr) << qvplat::ToUtf8(c.in);
    // When nothing is removed, the list has to come back exactly as it went in.
    EXPECT_EQ(list, c.out ? c.out : c.in) << qvplat::ToUtf8(c.in);
  }
}

// 15 and 600 still belong to the range. A value outside it gives the default of 30 and not the
// nearer limit, so 14 becomes 30, not 15. If the value is not present, the number passed along is
// ignored, even a fitting 120.
TEST(Polling, TheIntervalIsKeptWithinItsRange) {
  struct Case {
    DWORD seconds;
    bool present;
    DWORD expected;
  } cases[] = {{30, true, 30}, {15, true, 15}, {600, true, 600}, {14, true, 30},
               {601, true, 30}, {0, true, 30}, {0xFFFFFFFF, true, 30}, {120, false, 30}};
  for (const Case& c : cases)
    EXPECT_EQ(qvstatprov::ClampPollingTime(c.seconds, c.present), c.expected) << c.seconds;
}

// Port 80 gives http and 443 https, both without the port in the address. Another port leaves the
// scheme open, to be settled by ProbeScheme. The address ends up on a browser's command line, so
// quotes, blanks, slashes, "@" and a leading "-" in the host yield nothing at all.
TEST(WebPage, OnlyPlainHostsBecomeAddresses) {
  struct Case {
    const char16_t* host;
    DWORD port;
    const char16_t* address;  // empty: nothing is opened
  } cases[] = {
      {u"192.168.1.20", 80, u"http://192.168.1.20/"},
      {u"printer-3.example.net", 443, u"https://printer-3.example.net/"},
      {u"fe80::1", 80, u"http://[fe80::1]/"},
      {u"10.0.0.5", 8080, u"//10.0.0.5:8080/"},
      {u"host/../evil", 80, u""},
      {u"host\" --kiosk", 80, u""},
      {u"a b", 80, u""},
      {u"javascript:alert(1)", 80, u""},
      {u"user@host", 80, u""},
      {u"", 80, u""},
      {u"-flag", 80, u""},
      {u"999.1.1.1", 80, u"http://999.1.1.1/"},  // a name of digits, never a command
  };
  for (const Case& c : cases)
    EXPECT_EQ(qvstatprov::WebPageAddress(c.host, c.port), c.address) << qvplat::ToUtf8(c.host);
}

// Bytes 4 to 7 hold the flags, lowest byte first, and the port's name begins at byte 8. Of 264
// bytes that leaves 256 for the name, which must end with the value even though no zero ends it.
TEST(PortData, TheFlagsAndThePortNameStayWithinTheValue) {
  std::vector<BYTE> value(264, 'A');  // no terminator anywhere
  value[4] = 5;
  value[5] = value[6] = value[7] = 0;
  qvstatprov::PortData port = qvstatprov::ParsePortEx(value);
  EXPECT_EQ(port.flags, 5u);
  EXPECT_EQ(port.port, std::u16string(256, u'A'));
  // The name stops at its zero, so the "x" behind it is not part of "USB001".
  value.assign({0, 0, 0, 0, 4, 0, 0, 0, 'U', 'S', 'B', '0', '0', '1', 0, 'x'});
  port = qvstatprov::ParsePortEx(value);
  EXPECT_EQ(port.flags, 4u);
  EXPECT_EQ(port.port, u"USB001");
  port = qvstatprov::ParsePortEx({1, 2, 3});  // too short for the flags
  EXPECT_EQ(port.flags, 0u);
  EXPECT_EQ(port.port, u"");
}

// An argument without blanks or quotes passes unchanged. In quotes, a backslash is doubled only
// where it meets a quote: the one before " x" stays single, the last one becomes two, or it would
// escape the closing quote. An empty argument needs its "" to be seen at all.
TEST(Launch, ArgumentsAreQuotedAsTheStartUpCodeReadsThem) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"/p:P7410", u"/p:P7410"},
      {u"/p:Office P7410", u"\"/p:Office P7410\""},
      {u"/p:a\"b", u"\"/p:a\\\"b\""},
      {u"/p:C:\\dir\\ x\\", u"\"/p:C:\\dir\\ x\\\\\""},
      {u"", u"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(qvstatprov::QuoteArgument(c.in), c.out) << qvplat::ToUtf8(c.in);
}

}  // namespace
