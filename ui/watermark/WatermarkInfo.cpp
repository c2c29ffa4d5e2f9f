/*
 * Converts between the settings of a device-model manager and the fixed watermark record, using
 * name tables whose index is the record's code. Load fills data_ field by field, and
 * GetWatermarkData hands out a copy only after a complete Load; SetWatermarkData goes the other
 * way with whatever data_ holds at that moment. For a time stamp the text is not read but built
 * from the clock by FormatTimeStamp, so the same settings can give a different text at each load.
 * Both directions share data_ and return false when there is no manager.
 */
#include "WatermarkInfo.h"

#include <clocale>
#include <locale.h>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "DeviceModelMgr.h"

namespace Kzpf {

namespace {

// Names by code; the same names serve both directions.
constexpr const char* kTypes[] = {"Text", "Bitmap", "TimeStamp"};
// The index here is the record's timeFormat and also picks the entry of kTimePatterns, so both
// tables must keep the same order and length. "WeekdayAndDate", for example, is code 4 and takes
// the pattern L"%a %x".
constexpr const char* kTimeFormats[] = {"DateAndTime",
                                        "Date",
                                        "Time",
                                        "WeekdayDateAndTime",
                                        "WeekdayAndDate",
                                        "WeekdayDateTimeAndTimeZone",
                                        "DateTimeAndTimeZone",
                                        "TimeAndTimeZone"};
constexpr const wchar_t* kTimePatterns[] = {L"%x %X", L"%x",        L"%X",          L"%a %x %X",
                                            L"%a %x", L"%a %x %X %Z", L"%x %X %Z", L"%X %Z"};
constexpr const char* kPositions[] = {"LeftTop", "Top",        "RightTop", "Left",       "Center",
                                      "Right",   "LeftBottom", "Bottom",   "RightBottom"};
// The painter compares the border code with the plain numbers 1 and 2, so the order here cannot
// change on its own.
constexpr const char* kBorders[] = {"Off", "Circle", "Square"};

// The code is written only on a match; after a failed lookup the caller's variable still has its
// former value.
template <size_t N>
bool CodeOf(const char* const (&names)[N], const std::string& text, int32_t* code) {
  for (size_t i = 0; i < N; ++i) {
    if (text == names[i]) {  // exact, case-sensitive
      *code = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

// Null for a code outside the table, which leaves it to the caller whether to skip the setting.
// For kTypes both -1 and 3 give null.
template <size_t N>
const char* NameOf(const char* const (&names)[N], int32_t code) {
  return code >= 0 && static_cast<size_t>(code) < N ? names[code] : nullptr;
}

// The text cleared, then at most capacity - 1 units and the terminator.
void CopyText(const std::u16string& from, char16_t* to, size_t capacity) {
  // Clearing the whole field supplies the terminator and leaves nothing of a longer former text
  // behind it. The capacity must be at least 1, because capacity - 1 would wrap at 0. With 65, a
  // text of 80 units is cut to 64.
  std::memset(to, 0, capacity * sizeof(char16_t));
  const size_t n = from.size() < capacity - 1 ? from.size() : capacity - 1;
  std::memcpy(to, from.data(), n * sizeof(char16_t));
}

std::u16string TextOf(const char16_t* text, size_t capacity) {
  // The scan is bounded by the capacity, so a field filled to its last unit needs no terminator.
  size_t n = 0;
  while (n < capacity && text[n] != u'\0') ++n;
  return std::u16string(text, n);
}

}  // namespace

CWatermarkInfo::~CWatermarkInfo() = default;

bool CWatermarkInfo::GetWatermarkData(WatermarkData* out) {
  if (out == nullptr || !Load()) return false;
  *out = data_;
  return true;
}

bool CWatermarkInfo::Load() {
  if (manager_ == nullptr) return false;
  std::string text;
  // The type comes first because it decides whether the text is formatted from the clock or read
  // from "wmText".
  if (FAILED(manager_->GetValue(std::string("wmType"), text)) || !CodeOf(kTypes, text, &data_.type)) return false;
  if (data_.type == kWmTimeStamp) {
    if (FAILED(manager_->GetValue(std::string("wmTimeFormat"), text)) ||
        !CodeOf(kTimeFormats, text, &data_.timeFormat))
      return false;
    // FormatTimeStamp reads "wmTimeFormat" again by itself and does not use the timeFormat stored
    // just above.
    if (!FormatTimeStamp(data_.text, 65)) return false;
  } else {
    std::u16string wide;
    if (FAILED(manager_->GetValue(std::string("wmText"), wide))) return false;
    CopyText(wide, data_.text, 65);
  }
  std::u16string path;
  if (FAILED(manager_->GetValue(std::string("wmBitmap"), path))) return false;
  CopyText(path, data_.bitmapPath, 261);
  DWORD size = sizeof(LOGFONTW);
  // A separate, zeroed font takes the bytes, so a failed read leaves the font of the record as it
  // was.
  LOGFONTW font{};
  if (FAILED(manager_->GetValue(std::string("wmLogfont"), reinterpret_cast<BYTE*>(&font), &size))) return false;
  data_.font = font;
  int number = 0;
  if (FAILED(manager_->GetValue(std::string("wmColor"), number))) return false;
  data_.color = static_cast<uint32_t>(number);
  // The three 16-bit fields keep the low bits of the setting.
  if (FAILED(manager_->GetValue(std::string("wmAngle"), number))) return false;
  // Going through uint16_t drops the upper bits and then reads the rest as signed: 65535 becomes
  // -1 and 40000 becomes -25536.
  data_.angle = static_cast<int16_t>(static_cast<uint16_t>(number));
  if (FAILED(manager_->GetValue(std::string("wmScale"), number))) return false;
  data_.scale = static_cast<int16_t>(static_cast<uint16_t>(number));
  if (FAILED(manager_->GetValue(std::string("wmDensity"), number))) return false;
  data_.density = static_cast<int16_t>(static_cast<uint16_t>(number));
  if (FAILED(manager_->GetValue(std::string("wmPosition"), text)) || !CodeOf(kPositions, text, &data_.position))
    return false;
  if (FAILED(manager_->GetValue(std::string("wmHorizontal"), number))) return false;
  data_.horizontal = number;
  if (FAILED(manager_->GetValue(std::string("wmVertical"), number))) return false;
  data_.vertical = number;
  if (FAILED(manager_->GetValue(std::string("wmBorder"), text)) || !CodeOf(kBorders, text, &data_.border))
    return false;
  if (FAILED(manager_->GetValue(std::string("wmRepeatOnWholePage"), text))) return false;
  // Two spellings are accepted for each state, while SetWatermarkData writes only "On" and "Off".
  if (text == "On" || text == "True") {
    data_.repeatOnWholePage = true;
  } else if (text == "Off" || text == "False") {
    data_.repeatOnWholePage = false;
  } else {
    return false;
  }
  return true;
}

bool CWatermarkInfo::SetWatermarkData() {
  if (manager_ == nullptr) return false;
  bool any = false;
  // The store has already run when its result arrives here as an argument, so an earlier success
  // cannot cause a later store to be skipped.
  auto note = [&](HRESULT hr) { any = SUCCEEDED(hr) || any; };
  // A code without a name skips the store, and the setting keeps its present value; position and
  // border are handled alike.
  if (const char* type = NameOf(kTypes, data_.type)) note(manager_->SetValue(std::string("wmType"), std::string(type)));
  note(manager_->SetValue(std::string("wmText"), TextOf(data_.text, 65)));
  const char* format = NameOf(kTimeFormats, data_.timeFormat);
  note(manager_->SetValue(std::string("wmTimeFormat"), std::string(format != nullptr ? format : "")));
  note(manager_->SetValue(std::string("wmBitmap"), TextOf(data_.bitmapPath, 261)));
  note(manager_->SetValue(std::string("wmLogfont"), reinterpret_cast<const BYTE*>(&data_.font),
                          static_cast<DWORD>(sizeof(LOGFONTW))));
  note(manager_->SetValue(std::string("wmColor"), static_cast<int>(data_.color)));
  note(manager_->SetValue(std::string("wmAngle"), static_cast<int>(data_.angle)));
  note(manager_->SetValue(std::string("wmScale"), static_cast<int>(data_.scale)));
  note(manager_->SetValue(std::string("wmDensity"), static_cast<int>(data_.density)));
  if (const char* position = NameOf(kPositions, data_.position))
    note(manager_->SetValue(std::string("wmPosition"), std::string(position)));
  note(manager_->SetValue(std::string("wmHorizontal"), static_cast<int>(data_.horizontal)));
  note(manager_->SetValue(std::string("wmVertical"), static_cast<int>(data_.vertical)));
  if (const char* border = NameOf(kBorders, data_.border))
    note(manager_->SetValue(std::string("wmBorder"), std::string(border)));
  note(manager_->SetValue(std::string("wmRepeatOnWholePage"), std::string(data_.repeatOnWholePage ? "On" : "Off")));
  return any;
}

bool CWatermarkInfo::FormatTimeStamp(char16_t* text, size_t capacity) {
  if (manager_ == nullptr || text == nullptr || capacity == 0) return false;
  std::string name;
  int32_t code = 0;
  if (FAILED(manager_->GetValue(std::string("wmTimeFormat"), name)) || !CodeOf(kTimeFormats, name, &code)) return false;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The user's default locale for the names of days and months, as the stamp
  // is shown to them; set for this thread and this call only, so that no
  // other code of the process (numbers in a job) formats by it.
  wchar_t formatted[65] = {};
  // Both the local buffer and the caller's capacity limit the stamp, terminator included.
  const size_t room = capacity < 65 ? capacity : 65;
  locale_t user = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  const locale_t before = user != static_cast<locale_t>(0) ? uselocale(user) : static_cast<locale_t>(0);
  // wcsftime returns 0 when the result does not fit in room; the text then ends up empty and the
  // method still returns true.
  const size_t n = std::wcsftime(formatted, room, kTimePatterns[code], &local);
  if (user != static_cast<locale_t>(0)) {
    // The thread must be back on its former locale before the new one is freed, since a locale in
    // use may not be freed.
    uselocale(before);
    freelocale(user);
  }
  std::u16string out;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = static_cast<uint32_t>(formatted[i]);
    if (c >= 0x10000) {  // a pair of UTF-16 units
      // A pair goes in whole or not at all, with one unit left for the terminator: at capacity 65
      // the last pair can start at 62. U+1F600 becomes 0xD83D and 0xDE00.
      if (out.size() + 2 >= capacity) break;
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  CopyText(out, text, capacity);
  return true;
}

}  // namespace Kzpf
