// The selection list's rules that need no window: addresses, the order of
// the rows after a change, the connection column, the settings' checks, the
// message inserts and the status cell's blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrinterList.h"
#include "PrinterListCtrl.h"
#include "PrnListLanguage.h"
#include "PrnListResources.h"
#include "SettingsDialog.h"
#include "win/winsock2.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace {

using qvprnlist::RowOrder;
using Names = std::vector<std::u16string>;

// The program starts the sockets before it parses an address; so do these tests.
class Sockets {
 public:
  Sockets() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Sockets() { WSACleanup(); }
};

TEST(SelectionAddresses, DottedTextsAndNumericFamilies) {
  Sockets sockets;
  // The resolver reads the old shorthand forms ("1.2.3") its own way.
  constexpr int kShorthand = -2;
  struct Case {
    const char16_t* text;
    bool dotted;
    int family;
  };
  // Only four bytes are an address: no empty group, none above 255.
  for (const Case& c : {Case{u"192.168.0.10", true, 4}, Case{u"1..2.3", false, -1}, Case{u"1234.1.1.1", false, -1},
                        Case{u"999.999.999.999", false, -1}, Case{u"192.168.0.256", false, -1},
                        Case{u"1.2.3", false, kShorthand}, Case{u"", false, -1}, Case{u"printer.local", false, -1},
                        Case{u"fe80::1", false, 6}, Case{u"::1", false, 6}}) {
    SCOPED_TRACE(qvplat::ToUtf8(c.text));
    EXPECT_EQ(qvprnlist::IsDottedIPv4(c.text), c.dotted);
    if (c.family != kShorthand) {
      EXPECT_EQ(qvprnlist::AddressFamilyOf(c.text), c.family);
    }
  }
}

// The rows keep their order across a change; new printers are never lost.
TEST(SelectionRows, ARebuildKeepsTheOrderAndTakesEveryNewPrinter) {
  struct Case {
    const char* what;
    Names shown, model, rows;
  };
  const Case cases[] = {
      {"first fill keeps nothing", {}, {u"a", u"b"}, {u"a", u"b"}},
      {"an added printer comes last", {u"c", u"a"}, {u"a", u"b", u"c"}, {u"c", u"a", u"b"}},
      {"a renamed printer keeps its row", {u"c", u"a", u"b"}, {u"a", u"b", u"d"}, {u"d", u"a", u"b"}},
      {"a removed printer goes", {u"c", u"a", u"b"}, {u"a", u"b"}, {u"a", u"b"}},
      // Two went and one came in the same change: the new one is shown.
      {"an addition beside removals", {u"c", u"a", u"b"}, {u"a", u"e"}, {u"a", u"e"}},
      {"several new printers keep their order", {u"a"}, {u"a", u"x", u"y"}, {u"a", u"x", u"y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RowOrder(c.shown, c.model), c.rows);
  }
}

TEST(SelectionRows, TheConnectionColumnShowsAnIpv4AddressElseThePort) {
  Sockets sockets;
  EXPECT_EQ(qvprnlist::ConnectionText(u"LPT1:", u""), u"LPT1:");
  EXPECT_EQ(qvprnlist::ConnectionText(u"IP_10.0.0.5", u"10.0.0.5"), u"10.0.0.5");
  EXPECT_EQ(qvprnlist::ConnectionText(u"IP_v6", u"fe80::1"), u"IP_v6");
  // A host name that is no WSD port's stays out of the column.
  EXPECT_EQ(qvprnlist::ConnectionText(u"IP_host", u"printer.local"), u"");
}

TEST(SelectionSettings, EachFieldIsCheckedInTurn) {
  struct Case {
    bool polling;
    const char16_t *interval, *port, *community;
    UINT message;
  };
  for (const Case& c : {Case{true, u"30", u"80", u"public", 0}, Case{false, u"5", u"443", u"public", 0},
                        Case{true, u"5", u"80", u"public", IDS_BAD_INTERVAL},
                        Case{true, u"601", u"80", u"public", IDS_BAD_INTERVAL},
                        Case{true, u"", u"80", u"public", IDS_BAD_INTERVAL},
                        Case{true, u"15", u"0443", u"public", 0}, Case{true, u"600", u"8000", u" ", 0},
                        Case{true, u"30", u"9999", u"public", 0}, Case{true, u"30", u"7999", u"public", IDS_BAD_PORT},
                        Case{true, u"30", u"0", u"public", IDS_BAD_PORT}, Case{true, u"30", u"", u"public", IDS_BAD_PORT},
                        Case{true, u"30", u"80", u"", IDS_BAD_COMMUNITY},
                        Case{true, u"30", u"80", u"pub\u00e9", IDS_BAD_COMMUNITY},
                        Case{true, u"30", u"80", u"tab\there", IDS_BAD_COMMUNITY},
                        // The interval is looked at first, the community last.
                        Case{true, u"1", u"1", u"", IDS_BAD_INTERVAL}, Case{false, u"1", u"1", u"", IDS_BAD_PORT}}) {
    SCOPED_TRACE(qvplat::ToUtf8(std::u16string(c.interval) + u"/" + c.port + u"/" + c.community));
    EXPECT_EQ(qvprnlist::ValidateSettings({c.polling, c.interval, c.port, c.community}), c.message);
  }
}

TEST(SelectionTexts, APrinterNameIsCutAndNeverReadAsAFormat) {
  const std::u16string name40 = u"0123456789012345678901234567890123456789";
  EXPECT_EQ(qvprnlist::FillPrinterName(u"Failed to activate the %s status window.", name40),
            u"Failed to activate the 0123456789012345678901234567890... status window.");
  EXPECT_EQ(qvprnlist::FillPrinterName(u"%s", u"%n%s%d"), u"%n%s%d");
  EXPECT_EQ(qvprnlist::FillPrinterName(u"no insert", u"P7410"), u"no insert");
}

TEST(SelectionTexts, TheStatusCellKeepsRoomForItsIconWhateverTheFont) {
  EXPECT_EQ(qvprnlist::IconSpaces(16, 4), 5);
  EXPECT_EQ(qvprnlist::IconSpaces(16, 3), 6);
  // A font whose blank measured nothing: no division by it.
  EXPECT_EQ(qvprnlist::IconSpaces(16, 0), 1);
}

}  // namespace
