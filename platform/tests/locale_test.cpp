/*
 * Exercises the Win32 locale and computer-name calls against the machine's settings. A test writes
 * a setting with SetMachineSetting and then reads it back through the Windows functions, so a
 * change must show in the very next call. Info and Number wrap GetLocaleInfoW for text and numeric
 * answers, while the error test calls it directly to see return values and last-error codes. Date
 * and time formatting is checked both with the locale's own picture and with pictures passed in.
 */
#include <gtest/gtest.h>

#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/locale.h"
#include "win/security.h"

namespace {

class LocaleTest : public qvtest::FreshMachine {
 protected:
  // Asks for the length first, which counts the closing NUL, then fills a buffer of that size. The
  // string holds at least one NUL even when the first call fails, so find succeeds and the result
  // is empty; without it resize would be given npos and throw.
  static std::u16string Info(LCID lcid, LCTYPE type) {
    int needed = GetLocaleInfoW(lcid, type, nullptr, 0);
    EXPECT_GT(needed, 0) << "type " << type;
    std::u16string s(needed > 0 ? needed : 1, u'\0');
    EXPECT_EQ(GetLocaleInfoW(lcid, type, s.data(), needed), needed);
    s.resize(s.find(u'\0'));
    return s;
  }
  // The size 2 counts WCHARs, which is one DWORD. The start value is all ones because 0 is a real
  // answer, for instance for a metric LOCALE_IMEASURE, and a call that wrote nothing must not pass
  // for it.
  static DWORD Number(LCID lcid, LCTYPE type) {
    DWORD v = 0xFFFFFFFF;
    EXPECT_EQ(GetLocaleInfoW(lcid, type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&v), 2), 2);
    return v;
  }
};

TEST_F(LocaleTest, DefaultIsUnitedStatesAndTheSettingChangesEveryDefault) {
  EXPECT_EQ(GetUserDefaultLCID(), 1033u);
  EXPECT_EQ(Number(LOCALE_USER_DEFAULT, LOCALE_IMEASURE), 1u);
  qvplat::SetMachineSetting("locale", "1031");
  EXPECT_EQ(GetUserDefaultLCID(), 1031u);
  EXPECT_EQ(GetSystemDefaultLCID(), 1031u);
  EXPECT_EQ(GetThreadLocale(), 1031u);
  // A LANGID is the low 16 bits of the LCID: 1031 is 0x0407.
  for (LANGID id : {GetUserDefaultLangID(), GetSystemDefaultLangID(), GetUserDefaultUILanguage(),
                    GetSystemDefaultUILanguage()})
    EXPECT_EQ(id, 0x0407);
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL), u",");
  EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SNAME), u"de-DE");
  // A setting that names no known locale falls back to en-US.
  for (const char* bad : {"9999", "abc", ""}) {
    qvplat::SetMachineSetting("locale", bad);
    EXPECT_EQ(GetUserDefaultLCID(), 1033u) << bad;
  }
}

TEST_F(LocaleTest, TableAnswersLetterAndA4Countries) {
  struct Case {
    LCID lcid;
    const char16_t *iso639, *iso3166, *decimal, *thousand, *english, *country;
    DWORD measure, paper, ansi;
  };
  for (const Case& c : {Case{1033, u"en", u"US", u".", u",", u"English", u"1", 1, 1, 1252},
                        Case{2057, u"en", u"GB", u".", u",", u"English", u"44", 0, 9, 1252},
                        Case{1031, u"de", u"DE", u",", u".", u"German", u"49", 0, 9, 1252},
                        Case{1036, u"fr", u"FR", u",", u"\u00a0", u"French", u"33", 0, 9, 1252},
                        Case{3082, u"es", u"ES", u",", u".", u"Spanish", u"34", 0, 9, 1252},
                        Case{1041, u"ja", u"JP", u".", u",", u"Japanese", u"81", 0, 9, 932},
                        Case{2052, u"zh", u"CN", u".", u",", u"Chinese", u"86", 0, 9, 936},
                        Case{1028, u"zh", u"TW", u".", u",", u"Chinese", u"886", 0, 9, 950},
                        Case{1042, u"ko", u"KR", u".", u",", u"Korean", u"82", 0, 9, 949}}) {
    SCOPED_TRACE(c.lcid);
    EXPECT_EQ(Info(c.lcid, LOCALE_SISO639LANGNAME), c.iso639);
    EXPECT_EQ(Info(c.lcid, LOCALE_SISO3166CTRYNAME), c.iso3166);
    EXPECT_EQ(Info(c.lcid, LOCALE_SDECIMAL), c.decimal);
    EXPECT_EQ(Info(c.lcid, LOCALE_STHOUSAND), c.thousand);
    EXPECT_EQ(Info(c.lcid, LOCALE_SENGLANGUAGE), c.english);
    EXPECT_EQ(Info(c.lcid, LOCALE_ICOUNTRY), c.country);
    // The text and number forms of one value must agree; here 1 gives "1", and further down
    // country 49 must match the text "49".
    EXPECT_EQ(Info(c.lcid, LOCALE_IMEASURE), c.measure ? u"1" : u"0");
    EXPECT_EQ(Number(c.lcid, LOCALE_IMEASURE), c.measure);
    EXPECT_EQ(Number(c.lcid, LOCALE_IPAPERSIZE), c.paper);
    EXPECT_EQ(Number(c.lcid, LOCALE_IDEFAULTANSICODEPAGE), c.ansi);
    EXPECT_EQ(std::to_string(Number(c.lcid, LOCALE_ICOUNTRY)), qvplat::ToUtf8(c.country));
    EXPECT_FALSE(Info(c.lcid, LOCALE_SLANGUAGE).empty());
  }
  EXPECT_EQ(Info(1031, LOCALE_SLANGUAGE), u"Deutsch (Deutschland)");
  // This text is the LCID as four hex digits: 1033 is 0x0409.
  EXPECT_EQ(Info(1033, LOCALE_ILANGUAGE), u"0409");
  // The short date's order: month first, day first, year first.
  EXPECT_EQ(Info(1033, LOCALE_IDATE), u"0");
  EXPECT_EQ(Info(2057, LOCALE_IDATE), u"1");
  EXPECT_EQ(Number(1031, LOCALE_IDATE), 1u);
  EXPECT_EQ(Number(1041, LOCALE_IDATE), 2u);
}

TEST_F(LocaleTest, ErrorsAndTheSizeProtocol) {
  WCHAR small[2];
  // Cleared so that an error left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGLANGUAGE, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGLANGUAGE, nullptr, 0), 8);  // "English" and its NUL
  EXPECT_EQ(GetLocaleInfoW(0x0436, LOCALE_SDECIMAL, nullptr, 0), 0);   // not a locale of this machine
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // An unknown type reports a different error from an unknown locale, and a pure size query still
  // checks both.
  EXPECT_EQ(GetLocaleInfoW(1033, 0x7777, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SDECIMAL | LOCALE_RETURN_NUMBER, small, 2), 0);  // text has no number
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  // One WCHAR is half a DWORD, so the number does not fit.
  EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_IMEASURE | LOCALE_RETURN_NUMBER, small, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// ---- The computer's names -------------------------------------------------------------
TEST_F(LocaleTest, DatesAndTimesTakeTheLocalesPictures) {
  // Month, day, minute and second have one digit, which shows whether a picture pads with zeros;
  // hour 15 tells a 12-hour clock from a 24-hour one.
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 7;
  t.wHour = 15;
  t.wMinute = 4;
  t.wSecond = 9;
  // Captures t by reference, so later changes to the month reach it. The returned count includes
  // the NUL, hence n - 1; a failure comes back as the last error in brackets, such as "<87>", so
  // one comparison covers both outcomes.
  auto date = [&](LCID lcid, DWORD flags, const char16_t* picture) {
    char16_t out[64];
    int n = GetDateFormatW(lcid, flags, &t, picture, out, 64);
    return n ? std::u16string(out, n - 1) : u"<" + qvplat::FromUtf8(std::to_string(GetLastError())) + u">";
  };
  auto time = [&](LCID lcid, DWORD flags, const char16_t* picture) {
    char16_t out[64];
    int n = GetTimeFormatW(lcid, flags, &t, picture, out, 64);
    return n ? std::u16string(out, n - 1) : u"<" + qvplat::FromUtf8(std::to_string(GetLastError())) + u">";
  };
  struct Case {
    LCID lcid;
    const char16_t* date;
    const char16_t* time;
  } cases[] = {
      {1033, u"3/7/2024", u"3:04:09 PM"},         {1031, u"07.03.2024", u"15:04:09"},
      {1036, u"07/03/2024", u"15:04:09"},         {1041, u"2024/03/07", u"15:04:09"},
      {1043, u"7-3-2024", u"15:04:09"},           {1042, u"2024-03-07", u"\uc624\ud6c4 3:04:09"},
  };
  for (const Case& c : cases) {
    // A null picture selects the locale's own.
    EXPECT_EQ(date(c.lcid, LOCALE_NOUSEROVERRIDE, nullptr), c.date) << c.lcid;
    EXPECT_EQ(time(c.lcid, LOCALE_NOUSEROVERRIDE, nullptr), c.time) << c.lcid;
  }
  qvplat::SetMachineSetting("locale", "1031");
  EXPECT_EQ(date(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, nullptr), u"07.03.2024");
  // Quoted text is copied as it stands, and a doubled quote inside it yields one apostrophe.
  EXPECT_EQ(date(1033, 0, u"yyyy'-'MM'-'dd' o''clock'"), u"2024-03-07 o'clock");
  EXPECT_EQ(date(1033, 0, u"d/M/yy"), u"7/3/24");
  // The separator before the seconds goes with them.
  EXPECT_EQ(time(1033, TIME_NOSECONDS, nullptr), u"3:04 PM");
  // Forcing 24 hours also drops the PM marker.
  EXPECT_EQ(time(1033, TIME_FORCE24HOURFORMAT, nullptr), u"15:04:09");
  // The hour stays on the 12-hour clock although its marker and the space after it are gone.
  EXPECT_EQ(time(1042, TIME_NOTIMEMARKER, nullptr), u"3:04:09");
  EXPECT_EQ(time(1033, 0, u"hh'h'mm tt"), u"03h04 PM");
  EXPECT_EQ(date(1033, 0, u"dddd"), u"<1004>");  // names are not offered
  EXPECT_EQ(date(1033, DATE_LONGDATE, nullptr), u"<1004>");
  t.wMonth = 13;
  EXPECT_EQ(date(1033, 0, nullptr), u"<87>");
  char16_t tiny[4];
  // The month is valid again, so the failure below can come only from the buffer: "3/7/2024" and
  // its NUL need 9 characters, and tiny holds 4.
  t.wMonth = 3;
  EXPECT_EQ(GetDateFormatW(1033, 0, &t, nullptr, tiny, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetDateFormatW(1033, 0, &t, nullptr, nullptr, 0), 9);
  char16_t picture[16];
  ASSERT_GT(GetLocaleInfoW(1041, LOCALE_SSHORTDATE, picture, 16), 0);
  EXPECT_EQ(std::u16string(picture), u"yyyy/MM/dd");
}

TEST_F(LocaleTest, ComputerNamesFollowTheSetting) {
  WCHAR name[64];
  // The size goes in as the buffer's capacity and comes out as the name's length without the NUL,
  // so it must be set again before each call.
  DWORD size = 64;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"P7410-PC");
  EXPECT_EQ(size, 8u);

  qvplat::SetMachineSetting("computername", "office-printer-host");
  size = 64;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"OFFICE-PRINTER-");  // NetBIOS: capitals, at most 15
  size = 64;
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, name, &size));
  EXPECT_EQ(std::u16string(name), u"office-printer-host");
  size = 64;
  // An empty domain is a success with length 0, not an error.
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsDomain, name, &size));
  EXPECT_EQ(size, 0u);

  // On failure the size comes back as the room needed, NUL included: 15 + 1 = 16 for the shortened
  // name.
  size = 4;
  EXPECT_FALSE(GetComputerNameW(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 16u);
  // The two functions report a short buffer with different errors. With no domain the full name is
  // just the 19-character host, so 20 are needed.
  size = 4;
  EXPECT_FALSE(GetComputerNameExW(ComputerNameDnsFullyQualified, name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 20u);
}

}  // namespace
