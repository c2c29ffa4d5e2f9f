/*
 * Carries one favorite between the store and a file in the Windows profile (INI) format, with a
 * FavoriteEntry as the form in between. ReadFavoriteEntry and WriteFavorite take it out of the
 * store and into a file; ReadFavorite and StoreFavoriteEntry bring it back, each value being
 * checked against this printer on the way. ReadFavorite does not look at the printer model or the
 * customisation, so a caller that cares must run CheckHeader first. The file methods leave their
 * reason in error_ when they return false, and the readers change the caller's entry only on
 * success.
 */
#include "FavoriteFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "DataMgr.h"
#include "JclText.h"
#include "KzText.h"
#include "PrinterData.h"
#include "ValueConversions.h"
#include "win/ini.h"
#include "win/winspool.h"

namespace Kzpf {
namespace {

// The writer and the reader share these names. ReadFavorite takes any other section for a feature,
// so a new section of another sort needs its own case there.
constexpr const char16_t* kHeader = u"Header";
constexpr const char16_t* kCommentSection = u"Sel Comment";
// A favorite's registry key is its name in four hexadecimal digits per
// unit, and a key name takes at most 255 characters.
constexpr DWORD kLongestName = 63;
// No value of a feature is longer; a longer one is not this driver's.
constexpr size_t kLongestValue = 4096;

// The pointer lives as long as the string: a temporary lasts to the end of the call it is passed
// to, and must not be kept longer.
LPCWSTR W(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }
LPCWSTR W(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

// A profile string of any length: the buffer grows until the answer fits.
bool ReadProfileString(const std::u16string& section, const std::u16string& key, const std::u16string& path,
                       std::u16string& out) {
  // Handed over as the default, so a missing key (false) differs from a key with an empty value
  // (true, `out` empty). After false `out` may hold this marker and must not be used.
  const char16_t* kMissing = u"\x01";
  for (DWORD size = 256; size <= (1u << 20); size *= 4) {
    std::vector<char16_t> buffer(size);
    const DWORD got = GetPrivateProfileStringW(W(section), W(key), W(kMissing), reinterpret_cast<LPWSTR>(buffer.data()),
                                               size, W(path));
    // A cut answer comes back as size - 1 characters. With 256, an answer of 255 may be cut and is
    // read again with 1024; 254 is known to be whole.
    if (got + 1 < size) {
      out.assign(buffer.data(), got);
      return out != kMissing;
    }
  }
  return false;
}

// A section's or the section names' double-NUL list, of any length.
template <typename Read>
bool ReadProfileList(Read&& read, std::vector<std::u16string>& out) {
  for (DWORD size = 2048; size <= (1u << 22); size *= 4) {
    std::vector<char16_t> buffer(size);
    const DWORD got = read(reinterpret_cast<LPWSTR>(buffer.data()), size);
    // For lists the sign of a cut answer is size - 2, one less than for a single string, as two
    // NULs end the list. An empty list is a success with nothing in `out`.
    if (got + 2 < size) {
      out.clear();
      // Each item ends at its NUL, and the next starts one past it: "ab", NUL, "cd", NUL gives
      // items at 0 and 3, and the walk stops at 6.
      for (size_t at = 0; at < got && buffer[at] != 0;) {
        std::u16string item(buffer.data() + at);
        at += item.size() + 1;
        out.push_back(std::move(item));
      }
      return true;
    }
  }
  return false;
}

// A tab counts as a control character too; only CR and LF can be let through, for comments.
bool HasControlCharacters(const std::u16string& text, bool lineBreaksAllowed) {
  return std::any_of(text.begin(), text.end(), [&](char16_t c) {
    if (lineBreaksAllowed && (c == u'\r' || c == u'\n')) return false;
    return c < 0x20 || c == 0x7F;
  });
}

std::string Quote(const std::u16string& text) { return "\"" + WideToUtf8(text) + "\""; }

}  // namespace

// Makes a file name from a favorite's name: " A/B: 2 " becomes "AB 2". A name of blanks or of
// forbidden characters alone gives an empty string, which the caller must be ready for.
std::u16string FavoriteFileName(const std::u16string& name) {
  const size_t first = name.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  std::u16string out = name.substr(first, name.find_last_not_of(u' ') - first + 1);
  out.erase(std::remove_if(out.begin(), out.end(),
                           [](char16_t c) { return std::u16string_view(u"\\/:,;*?\"<>|").find(c) != std::u16string_view::npos; }),
            out.end());
  return out;
}

// A value the store cannot give is left out of the entry and does not fail the reading.
// `isDefault` is asked for because the call needs it, but it does not decide what is kept.
bool ReadFavoriteEntry(CUICmd_Favorite& store, const std::u16string& name, FavoriteEntry& entry) {
  if (!store.FavoriteExists(name)) return false;
  FavoriteEntry read;
  read.name = name;
  store.ReadFavoriteComment(name, read.comment);
  std::vector<std::string> keys;
  if (!store.GetStoredValueNames(name, keys)) return false;
  for (const std::string& key : keys) {
    std::u16string value;
    bool isDefault = true;
    if (store.ReadFavoriteValue(name, key, value, isDefault)) read.values[key] = value;
  }
  entry = std::move(read);
  return true;
}

// All or nothing: the favorite is added first, since its comment and values are written under its
// name, and is deleted again when one of them is refused. `error` may be null.
bool StoreFavoriteEntry(CUICmd_Favorite& store, const FavoriteEntry& entry, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (store.FavoriteExists(entry.name) || store.IsPredefinedFavorite(entry.name)) {
    return fail("favorites: \"" + WideToUtf8(entry.name) + "\" is in use");
  }
  if (!store.AddFavorite(entry.name)) return fail(store.LastError());
  bool ok = store.WriteFavoriteComment(entry.name, entry.comment);
  for (const auto& [key, value] : entry.values) {
    if (!ok) break;
    ok = store.WriteFavoriteValue(entry.name, key, value);
  }
  if (ok) return true;
  // Taken before the delete, which is a store call of its own and could replace the reason.
  const std::string why = store.LastError();
  store.DeleteFavorite(entry.name);
  return fail(why);
}

bool CFavoriteINIFileInfo::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

// The first call only asks for the size needed. An empty result means the name could not be read,
// and both the export and the header check refuse to go on with it.
std::u16string CFavoriteINIFileInfo::DriverName() {
  HANDLE printer = data_.GetPrinterHandle();
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  // pDriverName points into `buffer`, so the text has to be copied out before the buffer goes.
  return info->pDriverName != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(info->pDriverName))
                                      : std::u16string();
}

// The product attribute comes first, the printer's own id when that is missing or empty. False
// goes with an empty `id`, both for a driver that is not customised and for one whose id cannot be
// found.
bool CFavoriteINIFileInfo::GetCustomizeId(std::u16string& id) {
  id.clear();
  IDeviceModelMgr* manager = data_.GetDeviceModelMgr();
  if (manager == nullptr || !manager->IsCustomizedDriver()) return false;
  std::string product;
  if (SUCCEEDED(data_.GetGlobalAttribute(std::string("*PDCTID:"), product)) && !product.empty()) {
    id = Utf8ToWide(product);
  } else if (!GetPrinterId(data_.GetPrinterHandle(), &id)) {
    id.clear();
  }
  return !id.empty();
}

bool CFavoriteINIFileInfo::WriteFavorite(const FavoriteEntry& entry) {
  const std::u16string driver = DriverName();
  if (driver.empty()) return Fail("favorites export: the printer's driver name cannot be read");
  // The file is made beside the target and put in its place when it is
  // whole: a failed export leaves the old file as it was.
  const std::u16string temporary = path_ + u".tmp" + Utf8ToWide(std::to_string(GetCurrentProcessId()));
  HANDLE file = CreateFileW(W(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Fail("favorites export: " + WideToUtf8(temporary) + " cannot be made (error " +
                std::to_string(GetLastError()) + ")");
  }
  // The byte-order mark makes the profile functions keep the file in UTF-16.
  const BYTE mark[2] = {0xFF, 0xFE};
  DWORD written = 0;
  const bool marked = WriteFile(file, mark, sizeof mark, &written, nullptr) && written == sizeof mark;
  // The file was opened without sharing, so it must be closed before the profile functions can
  // open it by name.
  CloseHandle(file);
  // The profile functions look for a bare file name in the Windows directory, so path_ has to be a
  // full path, for reading as well.
  auto put = [&](const std::u16string& section, const std::u16string& key, const std::u16string& value) {
    return WritePrivateProfileStringW(W(section), W(key), W(value), W(temporary)) != FALSE;
  };
  bool ok = marked;
  DEVMODEW* devmode = nullptr;
  std::vector<BYTE> info;
  {
    DWORD needed = 0;
    GetPrinterW(data_.GetPrinterHandle(), 2, nullptr, 0, &needed);
    info.resize(needed);
    if (needed != 0 && GetPrinterW(data_.GetPrinterHandle(), 2, info.data(), needed, &needed)) {
      // Points into `info`, which therefore lives outside this block. It may be null; the version
      // is then written as 0.
      devmode = reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode;
    }
  }
  ok = ok && put(kHeader, u"Model Name", driver);
  ok = ok && put(kHeader, u"DRVVersion", Utf8ToWide(std::to_string(devmode != nullptr ? devmode->dmDriverVersion : 0)));
  ok = ok && put(kHeader, u"Lang", Utf8ToWide(std::to_string(GetUserDefaultLangID())));
  std::u16string customize;
  if (ok && GetCustomizeId(customize)) ok = put(kHeader, u"CustomizeID", customize);
  ok = ok && put(kHeader, u"Sel Name", entry.name);
  // One key per line of the comment.
  size_t line = 1, at = 0;
  // "a", CR LF, "b" gives String1=a and String2=b. An empty comment still writes an empty String1,
  // because ReadFavorite refuses a section without values.
  while (ok) {
    const size_t end = entry.comment.find(u"\r\n", at);
    const std::u16string text = entry.comment.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    ok = put(kCommentSection, u"String" + Utf8ToWide(std::to_string(line++)), text);
    if (end == std::u16string::npos) break;
    at = end + 2;
  }
  for (const auto& [key, value] : entry.values) {
    if (!ok) break;
    // Each feature gets a section of its own with this one key; the reader goes by the section's
    // name and does not look at the key's.
    ok = put(Utf8ToWide(key), u"Keyword", value);
  }
  if (!ok) {
    DeleteFileW(W(temporary));
    return Fail("favorites export: " + WideToUtf8(path_) + " cannot be written");
  }
  if (!MoveFileExW(W(temporary), W(path_), MOVEFILE_REPLACE_EXISTING)) {
    // Kept before DeleteFileW, which may set another error code.
    const DWORD code = GetLastError();
    DeleteFileW(W(temporary));
    return Fail("favorites export: " + WideToUtf8(path_) + " cannot be replaced (error " + std::to_string(code) + ")");
  }
  return true;
}

bool CFavoriteINIFileInfo::CheckHeader() {
  std::u16string own;
  const bool customised = GetCustomizeId(own);
  std::u16string theirs;
  const bool hasId = ReadProfileString(kHeader, u"CustomizeID", path_, theirs) && !theirs.empty();
  // With the own id "A1" only a file with "A1" passes; another id or none is refused. Without an
  // own id, a file that carries one is refused.
  if (customised ? (!hasId || theirs != own) : hasId) {
    return Fail("favorites import: " + WideToUtf8(path_) + " was written for another customisation of the driver");
  }
  const std::u16string driver = DriverName();
  std::u16string model;
  if (!ReadProfileString(kHeader, u"Model Name", path_, model) || model.empty()) {
    return Fail("favorites import: " + WideToUtf8(path_) + " names no printer model");
  }
  if (driver.empty() || model != driver) {
    return Fail("favorites import: " + WideToUtf8(path_) + " is for " + Quote(model) + ", not for " + Quote(driver));
  }
  return true;
}

// Returns an empty string for a value that may be taken, else the reason. The first kind of limit
// the feature has decides: bytes, options, range, then length. A feature with none of them takes
// whatever passed the first two checks.
std::string CFavoriteINIFileInfo::CheckValue(const std::string& feature, std::u16string& value) {
  const std::string where = "the value " + Quote(value) + " of " + feature;
  if (value.size() > kLongestValue || HasControlCharacters(value, false)) return where + " is not a setting";
  if (std::string why; !store_.CheckByteValue(feature, value, why)) return why;
  // A record of bytes (a font) is whole once its size is right: a range the
  // feature gives is the range of what its dialog offers, not of the record.
  if (store_.IsByteType(feature)) return {};
  StringVector options;
  if (SUCCEEDED(data_.GetOptionList(feature, options, 0)) && !options.empty()) {
    if (std::find(options.begin(), options.end(), WideToUtf8(value)) == options.end()) {
      return where + " is no option of this printer";
    }
    return {};
  }
  StringVector low, high;
  const bool hasLow = SUCCEEDED(data_.GetFeatureAttribute(feature, "*MinValue:", low)) && !low.empty();
  const bool hasHigh = SUCCEEDED(data_.GetFeatureAttribute(feature, "*MaxValue:", high)) && !high.empty();
  if (hasLow || hasHigh) {
    const std::string text = WideToUtf8(value);
    char* end = nullptr;
    // strtoll reports an overflow only through errno and does not clear it, so an old ERANGE would
    // refuse a good number. "12mm" is refused because the conversion stops at the "m".
    errno = 0;
    const long long number = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end == nullptr || *end != 0 || errno == ERANGE) return where + " is not a number";
    if ((hasLow && number < std::atoll(low.front().c_str())) || (hasHigh && number > std::atoll(high.front().c_str()))) {
      return where + " is out of range";
    }
    return {};
  }
  StringVector maxLength;
  if (SUCCEEDED(data_.GetFeatureAttribute(feature, "*MaxLength:", maxLength)) && !maxLength.empty()) {
    // The cut is tried on a copy, only to learn whether the text is too long. The limit counts
    // bytes in the code page, where one character may take two, so size() would not do.
    std::u16string cut = value;
    const long limit = std::atol(maxLength.front().c_str());
    if (limit >= 0 && TruncateToByteLength(&cut, GetDxdCodePage(data_.GetDeviceModelMgr()), static_cast<DWORD>(limit))) {
      return where + " is longer than " + maxLength.front() + " bytes";
    }
    if (!CCheckStringCode(data_.GetDeviceModelMgr(), feature).IsAllowedWide(value)) {
      return where + " has characters this setting does not take";
    }
  }
  return {};
}

// One bad section refuses the whole file. The result is gathered in `read`, so the caller's entry
// stays as it was until everything has passed.
bool CFavoriteINIFileInfo::ReadFavorite(FavoriteEntry& entry) {
  const std::string file = WideToUtf8(path_);
  FavoriteEntry read;
  StringVector limit;
  DWORD longest = kLongestName;
  if (SUCCEEDED(data_.GetFeatureAttribute(std::string("FavoriteNameEdit"), "*MaxLength:", limit)) && !limit.empty()) {
    // The feature can only lower the limit: 40 gives 40, while 80 stays at 63. A negative number
    // counts as 0.
    longest = std::min<DWORD>(longest, static_cast<DWORD>(std::max(0L, std::atol(limit.front().c_str()))));
  }
  if (!ReadProfileString(kHeader, u"Sel Name", path_, read.name) || read.name.empty()) {
    return Fail("favorites import: " + file + " names no favorite");
  }
  if (HasControlCharacters(read.name, false)) return Fail("favorites import: the favorite's name in " + file + " is not a name");
  // A long name is shortened, not refused: first by bytes in the code page, then by UTF-16 units
  // for the registry key. The shortened name may equal one already in use; that is not checked
  // here.
  TruncateToByteLength(&read.name, GetDxdCodePage(data_.GetDeviceModelMgr()), longest);
  if (read.name.size() > longest) read.name.resize(longest);
  std::vector<std::u16string> sections;
  if (!ReadProfileList([&](LPWSTR b, DWORD n) { return GetPrivateProfileSectionNamesW(b, n, W(path_)); }, sections)) {
    return Fail("favorites import: the sections of " + file + " cannot be read whole");
  }
  const std::vector<std::string>& saved = store_.GetSavedFeatureList();
  for (const std::u16string& section : sections) {
    if (section == kHeader) continue;
    std::vector<std::u16string> lines;
    if (!ReadProfileList([&](LPWSTR b, DWORD n) { return GetPrivateProfileSectionW(W(section), b, n, W(path_)); },
                         lines)) {
      return Fail("favorites import: the section [" + WideToUtf8(section) + "] of " + file + " cannot be read whole");
    }
    std::vector<std::u16string> values;
    for (const std::u16string& line : lines) {
      const size_t equals = line.find(u'=');
      // A line without "=" ends the section's values. Only the first "=" divides, so "Keyword=a=b"
      // gives "a=b".
      if (equals == std::u16string::npos) break;
      values.push_back(line.substr(equals + 1));
    }
    if (values.empty()) {
      return Fail("favorites import: the section [" + WideToUtf8(section) + "] of " + file + " is empty");
    }
    if (section == kCommentSection) {
      // The lines are joined in the order of the file; the numbers in their keys are not looked
      // at.
      for (size_t i = 0; i < values.size(); ++i) read.comment += (i == 0 ? u"" : u"\r\n") + values[i];
      if (HasControlCharacters(read.comment, true) || read.comment.size() > kLongestValue) {
        return Fail("favorites import: the comment in " + file + " is not a comment");
      }
      continue;
    }
    const std::string feature = WideToUtf8(section);
    // Only features the store saves with a favorite may be set, so a file cannot bring in a
    // setting from outside that list.
    if (std::find(saved.begin(), saved.end(), feature) == saved.end()) {
      return Fail("favorites import: " + file + " sets " + feature + ", which a favorite of this printer does not keep");
    }
    if (const std::string refused = CheckValue(feature, values.front()); !refused.empty()) {
      return Fail("favorites import: in " + file + ", " + refused);
    }
    // Further values in a feature's section are neither checked nor kept.
    read.values[feature] = values.front();
  }
  entry = std::move(read);
  return true;
}

}  // namespace Kzpf
