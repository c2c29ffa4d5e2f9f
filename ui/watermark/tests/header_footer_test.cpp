// The header and footer's texts: dates in each order, times, the font
// colour, and page-number patterns from the data files filled in safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "HeaderFooter.h"
#include "PrintDecoration.h"
#include "TableModelMgr.h"
#include "featurestate_fake_manager.h"

namespace {

using namespace Kzpf;

// Plain formatting functions are tested first, then the choices that depend on settings, a print
// job or the driver's strings. Fakes stand in for the settings and the string table: a test fills
// their maps and hands them to the function, which looks its values up by name or number. The
// chosen texts end up in a HeaderFooterRecord or a LOGFONTW, or are read back from a
// CPrintDecoration after LoadStrings. Many checks are about fallbacks, that is, what gets printed
// when a value is empty, unknown or too long.
TEST(HeaderFooter, DatesTimesAndColours) {
  SYSTEMTIME when{};
  when.wYear = 2024;
  when.wMonth = 12;
  when.wDay = 31;
  when.wHour = 9;
  when.wMinute = 5;
  EXPECT_EQ(FormatHeaderFooterDate(when, 0), u"12/31/2024");
  EXPECT_EQ(FormatHeaderFooterDate(when, 1), u"31/12/2024");
  EXPECT_EQ(FormatHeaderFooterDate(when, 2), u"2024/12/31");
  EXPECT_EQ(FormatHeaderFooterTime(when), u"09:05");
  // A COLORREF holds blue in the high byte, so this is red 0x33, green 0x66 and blue 0xCC.
  EXPECT_EQ(GetHeaderFooterColour("Blue"), 0xCC6633u);
  EXPECT_EQ(GetHeaderFooterColour("Magenta"), 0u) << "outside the table: black";
  // The call takes no input the test could fix, so only the range is checked; 0 to 2 are the
  // orders formatted above.
  const int order = HeaderFooterDateOrder();
  EXPECT_TRUE(order >= 0 && order <= 2);
}

TEST(HeaderFooter, PatternsAreSubstitutedNeverUsedAsAFormat) {
  struct Case {
    const char16_t* pattern;
    std::u16string text;
  } cases[] = {
      {u"Page %d", u"Page 3"},
      {u"%2d / %1d", u"7 / 3"},
      {u"%D%d", u"7"},              // the hidden one takes the first argument
      {u"100%% %s %n %x", u"100% name %n %x"},  // no printf conversion ever runs
      {u"%9d!", u"!"},              // an argument that does not exist prints nothing
      {u"%", u"%"},
  };
  // An argument has a text and a number; %d prints the number. Without a position, the arguments
  // are taken in turn; %2d picks the second, here 7, wherever it stands.
  const std::vector<PositionalArgument> arguments = {{u"", 3}, {u"", 7}};
  for (const Case& c : cases) {
    std::vector<PositionalArgument> args = arguments;
    // %s prints the text, which is empty in the shared arguments, so this pattern gets a named
    // one.
    if (std::u16string(c.pattern).find(u"%s") != std::u16string::npos) args = {{u"name", 0}};
    EXPECT_EQ(FormatPositional(c.pattern, args, 64), c.text) << std::string(c.text.begin(), c.text.end());
  }
  // "Page " takes 5 of the 8 characters and "123456" would need 6 more. The number is dropped
  // whole, as a number cut short would read as a wrong page.
  EXPECT_EQ(FormatPositional(u"Page %d", {{u"", 123456}}, 8), u"Page ") << "a piece that does not fit is left out";
}

// The name a header prints for the user: the printing thread's, or the
// job's owner when the thread runs as SYSTEM or has no name (never the
// machine's default logon user); a name of blanks is "UnknownUser".
TEST(HeaderFooter, TheLoginNameIsTheJobOwnersWhenThePrintingThreadIsSystem) {
  // The comparison with SYSTEM is exact, so "system" counts as an ordinary name. A thread name
  // made of blanks, the wide U+3000 included, does not fall back to the owner: it is replaced
  // after the choice is made.
  struct Case {
    const char16_t* thread;
    const char16_t* owner;
    const char16_t* printed;
  } cases[] = {
      {u"alice", u"bob", u"alice"},     {u"SYSTEM", u"bob", u"bob"}, {u"", u"bob", u"bob"},
      {u"system", u"bob", u"system"},   {u"SYSTEM", u"", u"UnknownUser"},
      {u" \u3000 ", u"bob", u"UnknownUser"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::HeaderFooterLoginName(c.thread, c.owner), std::u16string(c.printed))
        << std::string(c.thread, c.thread + std::char_traits<char16_t>::length(c.thread));
  }
}

}  // namespace

namespace hftest {

using namespace Kzpf;

// Settings as texts, wide ones too.
class Settings : public Kzpf::helperstest::FakeManager {
 public:
  using FakeManager::GetValue;
  // Wide reads go through the narrow lookup, so one map serves both. Each byte becomes one
  // character, which is right for ASCII values only. On failure the caller's text is left as it
  // was.
  HRESULT GetValue(const std::string& feature, std::u16string& value) override {
    std::string text;
    if (FAILED(FakeManager::GetValue(feature, text))) return E_FAIL;
    value.assign(text.begin(), text.end());
    return S_OK;
  }
};

// AccountMode decides whether the _Admin or the _User settings are read, and a popup that is on
// wins over a name entered in the settings. In the flagged rows, an owner that is not given falls
// back to the login name; an empty prompted one does so only in the application, since a job keeps
// it empty. Unflagged rows give user and machine, except for a job whose setting is exactly
// OwnerNameForAllUser.
TEST(HeaderFooter, TheUserIdIsTheAccountedOwnersWhereTheDescriptionAsksForIt) {
  struct Case {
    const char* what;
    bool jba;
    std::map<std::string, std::string> values;
    bool fromJob;
    const char16_t* id;
  } cases[] = {
      {"prompted owner", true,
       {{"AccountMode", "Administrator"}, {"AccountPopup_Admin", "On"}, {"JobOwnerName_Popup", "pat"}}, false, u"pat"},
      {"owner entered in the settings", true,
       {{"AccountMode", "Administrator"}, {"AccountPopup_Admin", "Off"}, {"SpecifyJobOwnerName_Admin", "EnterName"},
        {"JobOwnerName_Admin", "adm"}, {"AccountPopup_User", "On"}},
       false, u"adm"},
      {"user mode reads the user's settings", true,
       {{"AccountMode", "User"}, {"AccountPopup_Admin", "On"}, {"JobOwnerName_Popup", "pat"},
        {"SpecifyJobOwnerName_User", "EnterName"}, {"JobOwnerName_User", "usr"}},
       true, u"usr"},
      {"no owner given: the login name", true, {{"AccountMode", "User"}}, true, u"jo"},
      {"an empty prompted owner in the application", true,
       {{"AccountMode", "User"}, {"AccountPopup_User", "On"}, {"JobOwnerName_Popup", ""}}, false, u"jo"},
      {"an empty prompted owner in the job stays empty", true,
       {{"AccountMode", "User"}, {"AccountPopup_User", "On"}, {"JobOwnerName_Popup", ""}}, true, u""},
      {"without the flag the application prints user and machine", false,
       {{"AccountMode", "User"}, {"SpecifyJobOwnerName_User", "OwnerNameForAllUser"}, {"JobOwnerName_User", "team"}},
       false, u"jo\\PC"},
      {"the job prints the name all users' jobs carry", false,
       {{"AccountMode", "User"}, {"SpecifyJobOwnerName_User", "OwnerNameForAllUser"}, {"JobOwnerName_User", "team"}},
       true, u"team"},
      {"any other owner mode: user and machine", false,
       {{"AccountMode", "Administrator"}, {"SpecifyJobOwnerName_Admin", "EnterOwnerName"}, {"JobOwnerName_Admin", "a"}},
       true, u"jo\\PC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings settings;
    settings.values = c.values;
    // The key is left out altogether for the other rows, so they also cover a description that
    // does not mention the flag.
    if (c.jba) settings.globals["*CapSupport_JBA:"] = "True";
    EXPECT_EQ(HeaderFooterUserId(&settings, u"jo", u"jo\\PC", c.fromJob), std::u16string(c.id));
  }
}

// Without the renderer's record the spooler's job gives the texts: its
// owner, its document (cut to 260), its submission time as local time, the
// items placed by the settings.
TEST(HeaderFooter, AJobTheRendererKeptNoRecordOfIsDescribedByItsSpoolerRecord) {
  Settings settings;
  settings.values = {{"HFUserNameToPrint", "On"},   {"HFUserNamePosition", "LeftTop"},
                     {"HFUserIDToPrint", "On"},     {"HFUserIDPosition", "LeftTop"},
                     {"HFDocNameToPrint", "On"},    {"HFDocNamePosition", "Nowhere"},
                     {"HFPageNumberToPrint", "On"}, {"HFPageNumberPosition", "Bottom"},
                     {"HFDateToPrint", "On"},       {"HFDatePosition", "RightBottom"},
                     {"HFTimeToPrint", "Off"},      {"HFTimePosition", "Top"}};
  // The job structure holds plain pointers into these strings, so they have to be writable and
  // must outlive the calls below.
  std::u16string user = u"jo", machine = u"PC", document(300, u'd');
  JOB_INFO_1W job{};
  job.pUserName = user.data();
  job.pMachineName = machine.data();
  job.pDocument = document.data();
  // The third field is the day of the week, so this is 31 December, 23:30 UTC. In zones east of
  // UTC the local date can already be in the next year.
  job.Submitted = SYSTEMTIME{2024, 12, 2, 31, 23, 30, 0, 0};
  HeaderFooterRecord record;
  // Filling the record with 0x55 exposes any field the call forgets: an empty time or a page
  // number of 0 must really have been written.
  std::memset(&record, 0x55, sizeof(record));
  FillHeaderFooterFromJob(&settings, job, &record);
  EXPECT_EQ(record.enabled, 1);
  // The order is user name, user ID, document, page number, date, time. The high byte counts from
  // the left and the low byte from the top, 1 to 3, so Bottom is 0x0203. -1 stands for an unknown
  // position as well as for an item switched off, whatever its position says.
  const int16_t positions[6] = {0x0101, 0x0101, -1, 0x0203, 0x0303, -1};
  EXPECT_TRUE(std::equal(std::begin(positions), std::end(positions), std::begin(record.positions)));
  EXPECT_EQ(std::u16string(record.userName), u"jo");
  EXPECT_EQ(std::u16string(record.userId), u"jo\\PC");
  // The document's text is filled in although its position is unknown. Reading it back as a string
  // also needs a terminator after the 260 characters.
  EXPECT_EQ(std::u16string(record.documentName), document.substr(0, 260));
  FILETIME utc{}, local{};
  SYSTEMTIME when{};
  // The expected date goes through the same conversion to local time, so the test holds in any
  // time zone.
  ASSERT_TRUE(SystemTimeToFileTime(&job.Submitted, &utc) && FileTimeToLocalFileTime(&utc, &local) &&
              FileTimeToSystemTime(&local, &when));
  EXPECT_EQ(std::u16string(record.date), FormatHeaderFooterDate(when, HeaderFooterDateOrder()));
  EXPECT_EQ(record.time[0], 0) << "switched off";
  EXPECT_EQ(record.pageNumber, 0) << "the renderer's, asked by the caller";

  // The same record is used again, so enabled has to be reset from 1 and not merely left alone.
  settings.values = {{"HFTimeToPrint", "Off"}};
  FillHeaderFooterFromJob(&settings, job, &record);
  EXPECT_EQ(record.enabled, 0) << "nothing switched on";
}

// A face the machine has, named exactly, is taken as the machine describes
// it; any other name is used as it is, with the driver's character set.
TEST(HeaderFooter, TheFontIsTheMachinesFaceWhenItsNameMatchesExactly) {
  std::u16string family;
  HDC desktop = GetDC(GetDesktopWindow());
  ASSERT_NE(desktop, nullptr);
  EnumFontFamiliesW(
      desktop, nullptr,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM out) -> int {
        *reinterpret_cast<std::u16string*>(out) = font->lfFaceName;
        // Returning 0 ends the enumeration after the first family, and one real name is enough.
        return 0;
      },
      reinterpret_cast<LPARAM>(&family));
  ReleaseDC(GetDesktopWindow(), desktop);
  ASSERT_FALSE(family.empty());
  std::u16string lower = family;
  for (char16_t& c : lower) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  // A name without capitals would equal its lower-case form, and the row expecting no match would
  // then be wrong.
  ASSERT_NE(lower, family);
  const std::string faceName(family.begin(), family.end()), lowerName(lower.begin(), lower.end());
  const std::string longName(40, 'x');
  struct Case {
    std::string face;
    bool matched;
  } cases[] = {{faceName, true}, {lowerName, false}, {longName, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    Settings settings;
    settings.values = {{"HFFont", c.face}, {"HFFontSize", "10"}, {"HFFontBold", "On"}};
    const LOGFONTW font = BuildHeaderFooterFont(&settings, 600, 128);
    // 10 points at 600 dpi are 10 * 600 / 72 = 83.3 pixels. The negative sign asks for the height
    // of the characters, not of the cell.
    EXPECT_EQ(font.lfHeight, -83);
    EXPECT_EQ(font.lfWidth, 0);
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    EXPECT_EQ(font.lfItalic, 0);
    const std::u16string face(font.lfFaceName);
    if (c.matched) {
      EXPECT_EQ(face, family);
      // 128 is what the caller passed in, so another value shows that the argument did not replace
      // the machine's.
      EXPECT_NE(font.lfCharSet, 128) << "the machine's own description";
      EXPECT_NE(font.lfOutPrecision, 0);
    } else {
      // lfFaceName has room for 32 characters with the terminator, so the 40-character name is cut
      // to 31.
      EXPECT_EQ(face, std::u16string(c.face.begin(), c.face.begin() + std::min<size_t>(c.face.size(), 31)));
      EXPECT_EQ(font.lfCharSet, 128);
      EXPECT_EQ(font.lfQuality, 2);
      EXPECT_EQ(font.lfOutPrecision, 0);
    }
  }
}

// The driver's strings as a table.
class Strings : public Kzpf::cstfake::TableDataMgr {
 public:
  using TableDataMgr::LoadString;
  // The short form is routed to the one with a name, so both read the same table.
  bool LoadString(UINT id, std::u16string& text) override { return LoadString(u"", id, text); }
};

// 26101 is the pattern and 21090 the character set, written as a decimal text. A missing or empty
// pattern gives "Page %d". The number has to be valid as a whole and fit a byte: "12x" is not read
// as 12, and 999 is not cut to its low byte, 231, but both give 0.
TEST(HeaderFooter, ThePageNumbersWordsAndTheFontsCharacterSetAreTheDriversStrings) {
  struct Case {
    std::map<UINT, std::u16string> strings;
    const char16_t* pattern;
    BYTE charSet;
  } cases[] = {
      {{{26101, u"- %d -"}, {21090, u"128"}}, u"- %d -", 128},
      {{}, u"Page %d", 0},
      {{{26101, u""}, {21090, u"12x"}}, u"Page %d", 0},
      {{{21090, u"999"}}, u"Page %d", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
    Strings data;
    data.strings = c.strings;
    CPrintDecoration decoration(nullptr);
    decoration.LoadStrings(data);
    EXPECT_EQ(decoration.PageNumberPattern(), std::u16string(c.pattern));
    EXPECT_EQ(decoration.FontCharSet(), c.charSet);
  }
}

}  // namespace hftest
