/*
 * Answers locale queries and formats dates and times from two constant tables, one of locale facts
 * and one of date and time pictures, joined by LCID. The default-locale calls read the machine's
 * setting, which also stands in when a caller passes a default or neutral LCID. A query picks one
 * field of the row found and hands it out as text or as a DWORD. The date and time calls check
 * their arguments, choose a picture, fill it from a SYSTEMTIME and deliver the text. In both paths
 * a count of zero asks for the size needed, and a failure answers 0 with the last error set.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/locale.h"

namespace {

// One row of locale facts. The strings point at literals, so a row can be handed out by pointer
// for the whole run and nobody frees it.
struct LocaleInfo {
  // A bare language id with the upper 16 bits zero, because lookups compare it with what
  // LANGIDFROMLCID leaves of the caller's value.
  LCID lcid;
  const char16_t* name;            // LOCALE_SNAME
  const char16_t* englishLanguage;  // LOCALE_SENGLANGUAGE
  const char16_t* displayName;      // LOCALE_SLANGUAGE, in the locale's own language
  const char16_t* nativeLanguage;   // LOCALE_SNATIVELANGNAME
  const char16_t* englishCountry;   // LOCALE_SENGCOUNTRY
  const char16_t* iso639;
  const char16_t* iso3166;
  DWORD countryCode;                // LOCALE_ICOUNTRY
  DWORD measure;                    // 0 metric, 1 US
  DWORD paperSize;                  // 1 Letter, 9 A4
  const char16_t* decimal;
  const char16_t* thousand;
  DWORD ansiCodePage, oemCodePage;
};

// Each locale here needs a row with the same LCID in kFormats too; without one, FormatsOf silently
// gives it the en-US pictures. The invariant locale has an empty name, which MachineLocale has to
// step over.
constexpr LocaleInfo kLocales[] = {
    {1033, u"en-US", u"English", u"English (United States)", u"English", u"United States", u"en", u"US", 1, 1, 1,
     u".", u",", 1252, 437},
    {2057, u"en-GB", u"English", u"English (United Kingdom)", u"English", u"United Kingdom", u"en", u"GB", 44, 0, 9,
     u".", u",", 1252, 850},
    {1031, u"de-DE", u"German", u"Deutsch (Deutschland)", u"Deutsch", u"Germany", u"de", u"DE", 49, 0, 9, u",", u".",
     1252, 850},
    {1036, u"fr-FR", u"French", u"Fran\u00e7ais (France)", u"Fran\u00e7ais", u"France", u"fr", u"FR", 33, 0, 9, u",",
     u"\u00a0", 1252, 850},
    {1040, u"it-IT", u"Italian", u"Italiano (Italia)", u"Italiano", u"Italy", u"it", u"IT", 39, 0, 9, u",", u".", 1252,
     850},
    {3082, u"es-ES", u"Spanish", u"Espa\u00f1ol (Espa\u00f1a)", u"Espa\u00f1ol", u"Spain", u"es", u"ES", 34, 0, 9,
     u",", u".", 1252, 850},
    {1043, u"nl-NL", u"Dutch", u"Nederlands (Nederland)", u"Nederlands", u"Netherlands", u"nl", u"NL", 31, 0, 9, u",",
     u".", 1252, 850},
    {1046, u"pt-BR", u"Portuguese", u"Portugu\u00eas (Brasil)", u"Portugu\u00eas", u"Brazil", u"pt", u"BR", 55, 0, 9,
     u",", u".", 1252, 850},
    {1041, u"ja-JP", u"Japanese", u"\u65e5\u672c\u8a9e (\u65e5\u672c)", u"\u65e5\u672c\u8a9e", u"Japan", u"ja", u"JP",
     81, 0, 9, u".", u",", 932, 932},
    {2052, u"zh-CN", u"Chinese", u"\u4e2d\u6587(\u4e2d\u56fd)", u"\u4e2d\u6587", u"China", u"zh", u"CN", 86, 0, 9,
     u".", u",", 936, 936},
    {1028, u"zh-TW", u"Chinese", u"\u4e2d\u6587(\u53f0\u7063)", u"\u4e2d\u6587", u"Taiwan", u"zh", u"TW", 886, 0, 9,
     u".", u",", 950, 950},
    {1042, u"ko-KR", u"Korean", u"\ud55c\uad6d\uc5b4(\ub300\ud55c\ubbfc\uad6d)", u"\ud55c\uad6d\uc5b4", u"Korea",
     u"ko", u"KR", 82, 0, 9, u".", u",", 949, 949},
    {LOCALE_INVARIANT, u"", u"Invariant Language", u"Invariant Language (Invariant Country)", u"Invariant Language",
     u"Invariant Country", u"iv", u"IV", 1, 0, 9, u".", u",", 1252, 437},
};

// Exact match only: the default and neutral LCIDs have no row, so callers turn them into the
// machine's locale first.
const LocaleInfo* Find(LCID lcid) {
  for (auto& l : kLocales)
    if (l.lcid == lcid) return &l;
  return nullptr;
}

// The machine's locale, an LCID in decimal or a locale name ("de-DE"); a
// setting that names no locale of the table counts as en-US.
LCID MachineLocale() {
  std::string text = qvplat::MachineSetting("locale", "1033");
  // Names are tried before numbers and without regard to case, so "DE-de" gives 1031. The empty
  // name is skipped, or an empty setting would select the invariant locale.
  for (auto& l : kLocales) {
    std::u16string name = l.name;
    if (!name.empty() && qvplat::EqualNoCase(name, qvplat::FromUtf8(text))) return l.lcid;
  }
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // The whole text must be a number: "1031" is taken, while "1031x" stops at the x and falls back
  // to 1033. The invariant locale has a row but is refused as a machine's locale.
  if (text.empty() || *end || !Find(static_cast<LCID>(value)) || value == LOCALE_INVARIANT) return 1033;
  return static_cast<LCID>(value);
}

// The order of the short date's fields: the United States and the
// invariant locale month first, the East Asian locales year first, the
// European ones day first.
DWORD DateOrder(LCID lcid) {
  // The result is the LOCALE_IDATE value: 0 month first, 1 day first, 2 year first. It has to
  // agree with shortDate in kFormats; 1043, for instance, takes the default 1 and has the picture
  // d-M-yyyy.
  switch (lcid) {
    case 1033:
    case LOCALE_INVARIANT:
      return 0;
    case 1041:
    case 2052:
    case 1028:
    case 1042:
      return 2;
    default:
      return 1;
  }
}

// The date and time pictures of each locale, and its half-day marks.
struct DateTimeFormats {
  LCID lcid;
  const char16_t* shortDate;
  const char16_t* time;
  // Empty marks are allowed: a t field then adds nothing to the text.
  const char16_t* am;
  const char16_t* pm;
};
// The en-US row must stay first, since FormatsOf falls back to element 0.
constexpr DateTimeFormats kFormats[] = {
    {1033, u"M/d/yyyy", u"h:mm:ss tt", u"AM", u"PM"},
    {2057, u"dd/MM/yyyy", u"HH:mm:ss", u"am", u"pm"},
    {1031, u"dd.MM.yyyy", u"HH:mm:ss", u"", u""},
    {1036, u"dd/MM/yyyy", u"HH:mm:ss", u"", u""},
    {1040, u"dd/MM/yyyy", u"HH:mm:ss", u"", u""},
    {3082, u"dd/MM/yyyy", u"H:mm:ss", u"", u""},
    {1043, u"d-M-yyyy", u"HH:mm:ss", u"", u""},
    {1046, u"dd/MM/yyyy", u"HH:mm:ss", u"", u""},
    {1041, u"yyyy/MM/dd", u"H:mm:ss", u"\u5348\u524d", u"\u5348\u5f8c"},
    {2052, u"yyyy/M/d", u"H:mm:ss", u"\u4e0a\u5348", u"\u4e0b\u5348"},
    {1028, u"yyyy/M/d", u"tt hh:mm:ss", u"\u4e0a\u5348", u"\u4e0b\u5348"},
    {1042, u"yyyy-MM-dd", u"tt h:mm:ss", u"\uc624\uc804", u"\uc624\ud6c4"},
    {LOCALE_INVARIANT, u"MM/dd/yyyy", u"HH:mm:ss", u"AM", u"PM"},
};

const DateTimeFormats& FormatsOf(LCID lcid) {
  for (auto& f : kFormats)
    if (f.lcid == lcid) return f;
  return kFormats[0];
}

// The table's locale of an argument, or null.
const LocaleInfo* LocaleOf(LCID lcid) {
  // These values name no language of their own, so they are replaced before the table is searched.
  if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_NEUTRAL) lcid = MachineLocale();
  const LocaleInfo* l = SORTIDFROMLCID(lcid) == SORT_DEFAULT ? Find(LANGIDFROMLCID(lcid)) : nullptr;
  // LANGIDFROMLCID drops the upper half and the sort id covers only four bits of it, so the shift
  // catches the rest: 0x00100409 would otherwise pass as en-US.
  return l && (lcid >> 16) == 0 ? l : nullptr;
}

// Fills a picture: a letter's run picks a field, quoted text stays, every
// other character stays. False for a run the picture may not use.
bool FillPicture(std::u16string_view picture, const SYSTEMTIME& t, const DateTimeFormats& f, bool date,
                 std::u16string* out) {
  // Pads with zeros up to the width but never cuts: 5 at width 2 gives "05", 12 at width 1 stays
  // "12".
  auto number = [](unsigned v, size_t width) {
    std::string s = std::to_string(v);
    while (s.size() < width) s.insert(s.begin(), '0');
    return std::u16string(s.begin(), s.end());
  };
  // The loop has no step of its own; each branch must move i past what it used, or the loop would
  // not end.
  for (size_t i = 0; i < picture.size();) {
    const char16_t c = picture[i];
    if (c == u'\'') {
      // Quoted text, where '' is a quote; '' alone is one too.
      ++i;
      if (i < picture.size() && picture[i] == u'\'') {
        *out += u'\'';
        ++i;
        continue;
      }
      // With hour 9, the picture h 'o''clock' gives 9 o'clock: the doubled quote inside adds one
      // quote and the next single one ends the text. If the closing quote is missing, the rest of
      // the picture counts as quoted.
      while (i < picture.size()) {
        if (picture[i] == u'\'') {
          if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
            *out += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        *out += picture[i++];
      }
      continue;
    }
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    // Only the letters of the picture's own kind are fields, so an H in a date picture or a d in a
    // time picture is copied as it stands.
    const std::u16string_view fields = date ? u"dMy" : u"hHmst";
    if (fields.find(c) == std::u16string_view::npos) {
      out->append(picture.substr(i, run));
      i += run;
      continue;
    }
    // Longer runs count as two, so "hhh" gives the same as "hh".
    const size_t width = std::min<size_t>(run, 2);
    switch (c) {
      case u'd':
      case u'M':
        // Runs of three or more ask for day or month names, which the tables do not hold. What is
        // already in *out is then incomplete, and the caller must drop it.
        if (run > 2) return false;  // names
        *out += number(c == u'd' ? t.wDay : t.wMonth, width);
        break;
      // For the year 2005, "yyy" and longer give 2005, "yy" gives 05 and "y" gives 5.
      case u'y':
        *out += run >= 3 ? number(t.wYear, 4) : number(t.wYear % 100, run == 2 ? 2 : 1);
        break;
      // The 12-hour clock has no zero: hours 0 and 12 both show 12, and 13 shows 1.
      case u'h':
        *out += number(t.wHour % 12 ? t.wHour % 12 : 12, width);
        break;
      case u'H':
        *out += number(t.wHour, width);
        break;
      case u'm':
        *out += number(t.wMinute, width);
        break;
      case u's':
        *out += number(t.wSecond, width);
        break;
      // A single t takes the first character of the mark, so AM becomes A; an empty mark stays
      // empty.
      case u't': {
        std::u16string mark = t.wHour < 12 ? f.am : f.pm;
        *out += run == 1 ? mark.substr(0, 1) : mark;
        break;
      }
    }
    i += run;
  }
  return true;
}

// The time picture with what the flags leave out removed: a field and the
// separator before it, a half-day mark and the blank beside it.
std::u16string TrimTimePicture(std::u16string picture, DWORD flags) {
  // Removes the first run of the field and everything back to the preceding field letter. Dropping
  // s from "h:mm:ss tt" also takes the colon before it and leaves "h:mm tt". A field that is
  // absent changes nothing.
  auto drop = [&](char16_t field) {
    size_t at = picture.find(field);
    if (at == std::u16string::npos) return;
    size_t end = at;
    while (end < picture.size() && picture[end] == field) ++end;
    size_t start = at;
    while (start > 0 && picture[start - 1] != u'h' && picture[start - 1] != u'H' && picture[start - 1] != u'm' &&
           picture[start - 1] != u's' && picture[start - 1] != u't')
      --start;
    // A leading mark has no separator before it, so the blanks after it go instead: "tt h:mm:ss"
    // becomes "h:mm:ss".
    if (field == u't' && start == 0)
      while (end < picture.size() && picture[end] == u' ') ++end;
    picture.erase(start, end - start);
  };
  if (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) drop(u's');
  // Seconds are already gone here, so "h:mm:ss tt" has become "h:mm tt" and now ends as "h tt".
  if (flags & TIME_NOMINUTESORSECONDS) drop(u'm');
  if (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) drop(u't');
  // Together with the dropped mark this turns "h:mm:ss tt" into "H:mm:ss"; the run length stays,
  // so a single h gives an hour without a leading zero.
  if (flags & TIME_FORCE24HOURFORMAT)
    for (char16_t& c : picture)
      if (c == u'h') c = u'H';
  return picture;
}

// Sizes count characters with the NUL: "9:05" needs 5, and a buffer of 4 is left untouched. The
// callers have already refused a negative size and a null buffer with a positive size.
int Deliver(const std::u16string& text, LPWSTR out, int size) {
  const int needed = static_cast<int>(text.size() + 1);
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text.c_str(), needed * sizeof(WCHAR));
  return needed;
}

std::u16string Decimal(DWORD v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

extern "C" {

// User, system, UI and thread defaults are all the one machine locale, looked up anew at each
// call.
LCID WINAPI GetUserDefaultLCID() { return MachineLocale(); }
LCID WINAPI GetSystemDefaultLCID() { return MachineLocale(); }
LANGID WINAPI GetUserDefaultLangID() { return LANGIDFROMLCID(MachineLocale()); }
LANGID WINAPI GetSystemDefaultLangID() { return LANGIDFROMLCID(MachineLocale()); }
LANGID WINAPI GetUserDefaultUILanguage() { return LANGIDFROMLCID(MachineLocale()); }
LANGID WINAPI GetSystemDefaultUILanguage() { return LANGIDFROMLCID(MachineLocale()); }
LCID WINAPI GetThreadLocale() { return MachineLocale(); }

// Text fields fill `text` and numeric ones `number`; the tail of the call then decides which form
// the caller gets.
int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  if (cchData < 0 || (cchData > 0 && !lpLCData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LCID lcid = Locale;
  if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_NEUTRAL) lcid = MachineLocale();
  const LocaleInfo* l = SORTIDFROMLCID(lcid) == SORT_DEFAULT ? Find(LANGIDFROMLCID(lcid)) : nullptr;
  if (!l || (lcid >> 16) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool asNumber = (LCType & LOCALE_RETURN_NUMBER) != 0;
  // The modifier bits are taken off so that the switch sees the bare type; only
  // LOCALE_RETURN_NUMBER has an effect here.
  LCTYPE type = LCType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);

  std::u16string text;
  std::optional<DWORD> number;
  switch (type) {
    // The one type that sets both forms: for 1033 the text is the hexadecimal "0409" and the
    // number is 1033.
    case LOCALE_ILANGUAGE: {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "%04x", static_cast<unsigned>(l->lcid));
      text = std::u16string(hex, hex + 4);
      number = l->lcid;  // as a number the language id itself
      break;
    }
    case LOCALE_SLANGUAGE: text = l->displayName; break;
    case LOCALE_SENGLANGUAGE: text = l->englishLanguage; break;
    case LOCALE_SNATIVELANGNAME: text = l->nativeLanguage; break;
    case LOCALE_SENGCOUNTRY: text = l->englishCountry; break;
    case LOCALE_SISO639LANGNAME: text = l->iso639; break;
    case LOCALE_SISO3166CTRYNAME: text = l->iso3166; break;
    case LOCALE_SNAME: text = l->name; break;
    case LOCALE_SDECIMAL: text = l->decimal; break;
    case LOCALE_STHOUSAND: text = l->thousand; break;
    case LOCALE_SSHORTDATE: text = FormatsOf(l->lcid).shortDate; break;
    case LOCALE_STIMEFORMAT: text = FormatsOf(l->lcid).time; break;
    case LOCALE_S1159: text = FormatsOf(l->lcid).am; break;
    case LOCALE_S2359: text = FormatsOf(l->lcid).pm; break;
    case LOCALE_ICOUNTRY: number = l->countryCode; break;
    case LOCALE_IMEASURE: number = l->measure; break;
    case LOCALE_IPAPERSIZE: number = l->paperSize; break;
    case LOCALE_IDATE: number = DateOrder(l->lcid); break;
    case LOCALE_IDEFAULTANSICODEPAGE: number = l->ansiCodePage; break;
    case LOCALE_IDEFAULTCODEPAGE: number = l->oemCodePage; break;
    default:
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
  }
  if (asNumber) {
    // A type that has only text, such as LOCALE_SNAME, cannot be asked for as a number.
    if (!number) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // The count is in characters even for a number, so a DWORD takes two 16-bit units.
    constexpr int kUnits = sizeof(DWORD) / sizeof(WCHAR);
    if (cchData == 0) return kUnits;
    if (cchData < kUnits) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    // Copied bytewise because a WCHAR buffer need not be aligned for a DWORD.
    std::memcpy(lpLCData, &*number, sizeof(DWORD));
    return kUnits;
  }
  // Other numbers become decimal text, for example 1252 as "1252"; LOCALE_ILANGUAGE must keep its
  // hexadecimal digits.
  if (number && type != LOCALE_ILANGUAGE) text = Decimal(*number);
  int needed = static_cast<int>(text.size() + 1);
  if (cchData == 0) return needed;
  if (cchData < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpLCData, text.c_str(), needed * sizeof(WCHAR));
  return needed;
}

int WINAPI GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                          int cchDate) {
  const LocaleInfo* l = LocaleOf(Locale);
  if (!l || cchDate < 0 || (cchDate > 0 && !lpDateStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD flags = dwFlags & ~LOCALE_NOUSEROVERRIDE;
  // DATE_SHORTDATE is the only flag served, and it cannot be combined with the caller's own
  // picture, since it would choose the picture too.
  if ((flags & ~DATE_SHORTDATE) || (lpFormat && flags)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME now{};
  if (!lpDate) GetLocalTime(&now);
  const SYSTEMTIME& t = lpDate ? *lpDate : now;
  // Month and day are checked before formatting; the weekday is not looked at, as no picture
  // accepted here shows it.
  if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DateTimeFormats& f = FormatsOf(l->lcid);
  std::u16string text;
  if (!FillPicture(lpFormat ? std::u16string_view(lpFormat) : std::u16string_view(f.shortDate), t, f, true, &text)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return Deliver(text, lpDateStr, cchDate);
}

int WINAPI GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                          int cchTime) {
  const LocaleInfo* l = LocaleOf(Locale);
  if (!l || cchTime < 0 || (cchTime > 0 && !lpTimeStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD flags = dwFlags & ~LOCALE_NOUSEROVERRIDE;
  // Unlike the date call, these flags may accompany the caller's own picture, which is trimmed in
  // the same way as the table's.
  if (flags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME now{};
  if (!lpTime) GetLocalTime(&now);
  const SYSTEMTIME& t = lpTime ? *lpTime : now;
  if (t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DateTimeFormats& f = FormatsOf(l->lcid);
  std::u16string text;
  // The result can be ignored: FillPicture returns false only for day and month runs, which are
  // not fields in a time picture.
  FillPicture(TrimTimePicture(lpFormat ? std::u16string(lpFormat) : std::u16string(f.time), flags), t, f, false,
              &text);
  return Deliver(text, lpTimeStr, cchTime);
}

}  // extern "C"
