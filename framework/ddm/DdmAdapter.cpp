/*
 * Translates between numeric field ids carrying integers, text or fonts and the keyword and option
 * strings held by the device-model manager. The base class supplies the manager calls, the narrow
 * and wide text conversions and defaults that fail; CDdmAdapter_SimpleMap replaces those defaults
 * with lookups in a field catalogue. A write goes from the id through GetFieldInfo to a keyword
 * and kind, then to a converted value and the manager; a read takes the same path and converts on
 * the way back. The narrow string calls check the field and then go through the virtual wide ones,
 * so a derived class supplies only GetString and SetString.
 */
#include "DdmAdapter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "DdmFeature.h"
#include "DeviceModelMgrDdm.h"
#include "KzText.h"
#include "ValueConversions.h"

namespace Kzpf {

// ---- Text helpers ---------------------------------------------------------------------

int32_t LeadingDecimal(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // strtoll leaves end at the start when it finds no digits, so "abc" and "" give 0, while "12abc"
  // gives 12.
  if (end == text) return 0;
  // strtoll itself saturates at the long long limits, so a number of any length ends within these
  // bounds: "3000000000" gives 2147483647.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The cast does no clamping of its own, unlike LeadingDecimal. Attribute values and the model id
// are read this way; stored number fields go through LeadingDecimal.
int32_t TextToNumber(const std::string& text) { return static_cast<int32_t>(StringToNumber(text.c_str())); }

// Capacity counts characters, not bytes. The scan stops at the first zero or at the capacity, so a
// field filled to its end without a terminator is still read within its bounds.
std::u16string BoundedWide(const WCHAR* field, size_t capacity) {
  if (field == nullptr) return {};
  size_t length = 0;
  while (length < capacity && field[length] != 0) ++length;
  return std::u16string(field, length);
}

namespace {

// Every field of a LOGFONT but the face name, which each direction converts.
template <typename From, typename To>
void CopyLogFontMetrics(const From& font, To& out) {
  // The narrow and wide structures share these member names, so one template serves both
  // directions.
  out.lfHeight = font.lfHeight;
  out.lfWidth = font.lfWidth;
  out.lfEscapement = font.lfEscapement;
  out.lfOrientation = font.lfOrientation;
  out.lfWeight = font.lfWeight;
  out.lfItalic = font.lfItalic;
  out.lfUnderline = font.lfUnderline;
  out.lfStrikeOut = font.lfStrikeOut;
  out.lfCharSet = font.lfCharSet;
  out.lfOutPrecision = font.lfOutPrecision;
  out.lfClipPrecision = font.lfClipPrecision;
  out.lfQuality = font.lfQuality;
  out.lfPitchAndFamily = font.lfPitchAndFamily;
}

}  // namespace

tagLOGFONTW LogFontAToW(const tagLOGFONTA& font) {
  LOGFONTW out{};
  CopyLogFontMetrics(font, out);
  // The face name is read within its field only, whatever it holds.
  const std::string face(font.lfFaceName, ::strnlen(font.lfFaceName, LF_FACESIZE));
  std::u16string wide = AnsiToWide(face);
  // One element stays free for the terminator, which the zero-initialised structure already holds:
  // with LF_FACESIZE at 32, at most 31 characters are copied.
  if (wide.size() > LF_FACESIZE - 1) wide.resize(LF_FACESIZE - 1);
  std::copy(wide.begin(), wide.end(), out.lfFaceName);
  return out;
}

tagLOGFONTA LogFontWToA(const tagLOGFONTW& font) {
  LOGFONTA out{};
  CopyLogFontMetrics(font, out);
  std::u16string face = BoundedWide(font.lfFaceName, LF_FACESIZE);
  // The limit is in bytes of the ANSI code page, not in characters. Where a character takes two
  // bytes, a 20-character name needs 40 bytes and has to be shortened to fit 31.
  TruncateToByteLength(&face, CP_ACP, LF_FACESIZE - 1);
  const std::string narrow = WideToAnsi(face);
  std::memcpy(out.lfFaceName, narrow.data(), std::min<size_t>(narrow.size(), LF_FACESIZE - 1));
  return out;
}

// ---- CDdmAdapter ------------------------------------------------------------------------

CDdmAdapter::CDdmAdapter(CDeviceModelMgrDdm* manager, int kind, unsigned byteSize)
    : manager_(manager), kind_(kind) {
  switch (kind) {
    case kDdmKindOption:
    case kDdmKindNumber:
      interfaceType_ = kDdmTypeInteger;
      interfaceSize_ = kDdmIntegerSize;
      break;
    case kDdmKindText:
      interfaceType_ = kDdmTypeText;
      // byteSize counts UTF-16 bytes while the interface size counts characters, so 64 becomes 32.
      // GetFieldInfo doubles it again; the two places must change together.
      interfaceSize_ = byteSize / 2;
      break;
    case kDdmKindFont:
      interfaceType_ = kDdmTypeFont;
      interfaceSize_ = kDdmLogFontASize;
      break;
    default:  // kind 4 answers per field; others have no size
      break;
  }
}

// Pointers handed out by GetStringRef point into this cache and end with the adapter.
CDdmAdapter::~CDdmAdapter() { textCache_.clear(); }

// Asks for the full id list on each call, so the answer follows whatever GetIds reports at that
// moment.
bool CDdmAdapter::HandlesId(WORD id) {
  std::vector<WORD> ids;
  GetIds(ids);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// These defaults refuse the operation; a derived class overrides the ones its fields support.
HRESULT CDdmAdapter::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return E_FAIL; }
HRESULT CDdmAdapter::GetValue(DEVMODEW*, DWORD, WORD, int32_t*) { return E_FAIL; }

HRESULT CDdmAdapter::SetStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* text, unsigned length) {
  std::string feature;
  int kind = 0;
  unsigned byteSize = 0;
  // GetFieldInfo has to come first because the later tests use what it fills in. The length is
  // compared in characters: a byteSize of 64 admits up to 32, and a longer one is refused, not
  // cut.
  if (!GetFieldInfo(id, &feature, &kind, &byteSize) || kind != kDdmKindText || length > byteSize / 2 ||
      text == nullptr) {
    return E_FAIL;
  }
  // The caller reserved `length` bytes: the text is not read beyond them.
  return SetString(devmode, devmodeSize, id, AnsiToWide(std::string(text, ::strnlen(text, length))));
}

HRESULT CDdmAdapter::GetStringRef(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const WCHAR** text) {
  std::string feature;
  int kind = 0;
  unsigned byteSize = 0;
  if (text == nullptr || !GetFieldInfo(id, &feature, &kind, &byteSize) || kind != kDdmKindText) return E_FAIL;
  std::u16string value;
  HRESULT hr = GetString(devmode, devmodeSize, id, value);
  if (FAILED(hr)) return hr;
  // The caller gets a bare pointer, so the text must outlive this call. Inserting a text that is
  // already kept returns the existing entry, so repeated reads of one value do not grow the cache.
  const auto kept = textCache_.insert(std::move(value)).first;
  *text = kept->c_str();
  return hr;
}

HRESULT CDdmAdapter::GetStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, char* buffer, unsigned* length) {
  std::string feature;
  int kind = 0;
  unsigned byteSize = 0;
  if (length == nullptr || !GetFieldInfo(id, &feature, &kind, &byteSize) || kind != kDdmKindText) return E_FAIL;
  const unsigned chars = byteSize / 2;
  // The buffer must hold the whole field, however short its current text. For a byteSize of 64, a
  // *length of 10 fails and comes back as 32, so the caller can retry with enough room. On success
  // *length is left as it was.
  if (*length < chars) {
    *length = chars;
    return E_FAIL;
  }
  // A zero length gets this far only for a field of size 0; stopping here keeps the unsigned
  // *length - 1 below from wrapping round.
  if (buffer == nullptr || *length == 0) return E_FAIL;
  std::u16string value;
  HRESULT hr = GetString(devmode, devmodeSize, id, value);
  if (FAILED(hr)) return hr;
  TruncateToByteLength(&value, CP_ACP, *length - 1);
  const std::string narrow = WideToAnsi(value);
  // An empty result from a non-empty value means the conversion failed. A value that is itself
  // empty passes and is returned as an empty string.
  if (narrow.empty() && !value.empty()) {
    buffer[0] = 0;
    return E_FAIL;
  }
  const size_t n = std::min<size_t>(narrow.size(), *length - 1);
  std::memcpy(buffer, narrow.data(), n);
  buffer[n] = 0;
  return hr;
}

HRESULT CDdmAdapter::SetLogFontW(WORD, const tagLOGFONTW&) { return E_FAIL; }
HRESULT CDdmAdapter::SetLogFontA(WORD, const tagLOGFONTA&) { return E_FAIL; }
HRESULT CDdmAdapter::GetLogFontW(WORD, tagLOGFONTW*) { return E_FAIL; }
HRESULT CDdmAdapter::GetLogFontA(WORD, tagLOGFONTA*) { return E_FAIL; }

// The id is ignored because a plain adapter has one type and size for its fields; the
// catalogue-based adapter answers per id.
int CDdmAdapter::GetFieldSize(WORD, int* type) {
  if (type != nullptr) *type = interfaceType_;
  return static_cast<int>(interfaceSize_);
}

bool CDdmAdapter::GetPossibleValues(WORD, std::vector<int32_t>&) { return false; }
HRESULT CDdmAdapter::GetString(DEVMODEW*, DWORD, WORD, std::u16string&) { return E_FAIL; }
HRESULT CDdmAdapter::SetString(DEVMODEW*, DWORD, WORD, const std::u16string&) { return E_FAIL; }

bool CDdmAdapter::GetFieldInfo(WORD, std::string* feature, int* kind, unsigned* byteSize) {
  // The base knows no keyword, so the name comes back empty while the call still succeeds.
  if (feature != nullptr) feature->clear();
  if (kind != nullptr) *kind = kind_;
  if (byteSize != nullptr) *byteSize = kind_ == kDdmKindText ? interfaceSize_ * 2 : interfaceSize_;
  return true;
}

// The match is exact, and a list that cannot be fetched counts as not containing the option.
bool CDdmAdapter::IsOptionListed(const std::string& feature, const std::string& option) {
  std::vector<std::string> options;
  if (FAILED(Options(feature, &options))) return false;
  return std::find(options.begin(), options.end(), option) != options.end();
}

HRESULT CDdmAdapter::Read(DEVMODEW* devmode, DWORD devmodeSize, const char* feature, std::string* option) {
  const char* text = nullptr;
  HRESULT hr = manager_->GetValue(devmode, devmodeSize, feature, &text);
  if (FAILED(hr)) return hr;
  // A successful call without text becomes a failure, since a std::string cannot be built from
  // null. The output is untouched on either failure.
  if (text == nullptr) return E_FAIL;
  *option = text;
  return hr;
}

HRESULT CDdmAdapter::Write(DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const std::string& option) {
  return manager_->SetValue(devmode, devmodeSize, feature, option.c_str());
}

bool CDdmAdapter::ReadSetting(const char* feature, std::string* value) {
  const char* text = nullptr;
  if (FAILED(manager_->GetValue(feature, &text)) || text == nullptr) return false;
  *value = text;
  return true;
}

HRESULT CDdmAdapter::Options(const std::string& feature, std::vector<std::string>* options) {
  return manager_->GetOptionList(feature, *options, 0);
}

bool CDdmAdapter::OptionNumber(const std::string& feature, const std::string& option, const char* key,
                               int32_t* number, HRESULT* result) {
  std::vector<std::string> values;
  HRESULT hr = manager_->GetOptionAttribute(feature, option, std::string(key), values);
  // Success with an empty list is turned into a failure before the result is reported, so front()
  // below has an element. Only the first value is used, and *number keeps its old content on
  // failure.
  if (SUCCEEDED(hr) && values.empty()) hr = E_FAIL;
  if (result != nullptr) *result = hr;
  if (FAILED(hr)) return false;
  *number = TextToNumber(values.front());
  return true;
}

bool CDdmAdapter::FeatureText(const std::string& feature, const char* key, std::string* text) {
  std::vector<std::string> values;
  if (FAILED(manager_->GetFeatureAttribute(feature, std::string(key), values)) || values.empty()) return false;
  *text = values.front();
  return true;
}

bool CDdmAdapter::GlobalText(const char* key, std::string* text) {
  return SUCCEEDED(manager_->GetGlobalAttribute(std::string(key), *text));
}

int32_t CDdmAdapter::ModelIdFromDescription() {
  std::string text;
  // A missing attribute gives 0, so callers cannot tell it from a model id of 0.
  if (!GlobalText("*ModelID:", &text)) return 0;
  return TextToNumber(text);
}

HRESULT CDdmAdapter::Field(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  return manager_->GetDdmValue(devmode, devmodeSize, id, value);
}

HRESULT CDdmAdapter::SetField(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  return manager_->SetDdmValue(devmode, devmodeSize, id, value);
}

DEVMODEW* CDdmAdapter::PublicDevmode(DEVMODEW* devmode) {
  return devmode != nullptr ? devmode : manager_->GetPublicDevmode();
}

// ---- CDdmAdapter_SimpleMap --------------------------------------------------------------

CDdmAdapter_SimpleMap::CDdmAdapter_SimpleMap(CDeviceModelMgrDdm* manager, CDdmFeature* catalogue)
    : CDdmAdapter(manager, kDdmKindPerField, 0), catalogue_(catalogue) {}

CDdmAdapter_SimpleMap::~CDdmAdapter_SimpleMap() = default;

void CDdmAdapter_SimpleMap::GetIds(std::vector<WORD>& ids) {
  // Without a catalogue the list stays as passed in, so HandlesId finds no id.
  if (catalogue_ != nullptr) catalogue_->GetIds(ids, kDdmInputAny);
}

bool CDdmAdapter_SimpleMap::GetFieldInfo(WORD id, std::string* feature, int* kind, unsigned* byteSize) {
  std::string keyword;
  int inputType = 0;
  int size = 0;
  // The outputs are optional and are written only after the lookup succeeds.
  if (catalogue_ == nullptr || !catalogue_->GetFieldInfo(id, &keyword, &inputType, &size)) return false;
  if (feature != nullptr) *feature = keyword;
  if (kind != nullptr) *kind = inputType;
  // A negative size becomes 0 instead of wrapping to a huge unsigned number.
  if (byteSize != nullptr) *byteSize = size < 0 ? 0u : static_cast<unsigned>(size);
  return true;
}

bool CDdmAdapter_SimpleMap::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  return catalogue_ != nullptr && catalogue_->GetPossibleValues(id, values);
}

int CDdmAdapter_SimpleMap::GetFieldSize(WORD id, int* type) {
  std::string feature;
  int kind = 0;
  unsigned byteSize = 0;
  // An unknown id, like a kind without a size, returns 0 and leaves *type unwritten.
  if (!GetFieldInfo(id, &feature, &kind, &byteSize)) return 0;
  int answer = kDdmTypeInteger;
  int size = 0;
  switch (kind) {
    case kDdmKindOption:
    case kDdmKindNumber:
      size = kDdmIntegerSize;
      break;
    case kDdmKindText:
      answer = kDdmTypeText;
      size = static_cast<int>(byteSize / 2);
      break;
    case kDdmKindFont:
      answer = kDdmTypeFont;
      size = kDdmLogFontASize;
      break;
    default:
      return 0;
  }
  if (type != nullptr) *type = answer;
  return size;
}

HRESULT CDdmAdapter_SimpleMap::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  std::string feature;
  int kind = 0;
  unsigned byteSize = 0;
  if (!GetFieldInfo(id, &feature, &kind, &byteSize)) return E_FAIL;
  std::string text;
  // Option fields store the option name the catalogue pairs with the number, and a number without
  // one is refused. Number fields store the decimal text, so 100 is written as "100".
  if (kind == kDdmKindOption) {
    if (!catalogue_->ValueToOption(id, value, &text)) return E_FAIL;
  } else if (kind == kDdmKindNumber) {
    text = IntToString(value);
  } else {
    return E_FAIL;
  }
  return Write(devmode, devmodeSize, feature.c_str(), text);
}

HRESULT CDdmAdapter_SimpleMap::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  std::string feature;
  int kind = 0;
  unsigned byteSize = 0;
  if (value == nullptr || !GetFieldInfo(id, &feature, &kind, &byteSize)) return E_FAIL;
  if ((kind != kDdmKindOption && kind != kDdmKindNumber) || byteSize > kDdmIntegerSize) return E_FAIL;
  std::string text;
  HRESULT hr = Read(devmode, devmodeSize, feature.c_str(), &text);
  if (FAILED(hr)) return hr;
  // Stored text such as "100x" reads as 100, and text without leading digits reads as 0 with
  // success.
  if (kind == kDdmKindNumber) {
    *value = LeadingDecimal(text.c_str());
    return hr;
  }
  // A local takes the result so that *value stays unchanged when the catalogue has no number for
  // the stored option.
  int32_t number = 0;
  if (!catalogue_->OptionToValue(id, text, &number)) return E_FAIL;
  *value = number;
  return hr;
}

HRESULT CDdmAdapter_SimpleMap::GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) {
  std::string feature;
  // The kind is not asked for, so an option or number field yields its stored text here; the
  // checks for text fields are in GetStringA and GetStringRef.
  if (!GetFieldInfo(id, &feature, nullptr, nullptr)) return E_FAIL;
  std::string value;
  HRESULT hr = Read(devmode, devmodeSize, feature.c_str(), &value);
  if (FAILED(hr)) return hr;
  text = Utf8ToWide(value);
  return hr;
}

HRESULT CDdmAdapter_SimpleMap::SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) {
  std::string feature;
  if (!GetFieldInfo(id, &feature, nullptr, nullptr)) return E_FAIL;
  const std::string value = WideToUtf8(text);
  if (value.empty() && !text.empty()) return E_FAIL;  // nothing convertible
  return Write(devmode, devmodeSize, feature.c_str(), value);
}

HRESULT CDdmAdapter_SimpleMap::SetLogFontW(WORD id, const tagLOGFONTW& font) {
  std::string feature;
  int kind = 0;
  unsigned byteSize = 0;
  if (!GetFieldInfo(id, &feature, &kind, &byteSize) || kind != kDdmKindFont || byteSize == 0) return E_FAIL;
  // The feature's own size decides what is stored; a structure shorter than
  // it is padded, never read past.
  std::vector<BYTE> bytes(byteSize, 0);
  std::memcpy(bytes.data(), &font, std::min<size_t>(byteSize, sizeof(LOGFONTW)));
  // Fonts are stored as raw bytes through the manager's binary overload, not as option text
  // through Write.
  return manager_->SetValue(feature, bytes.data(), byteSize);
}

HRESULT CDdmAdapter_SimpleMap::SetLogFontA(WORD id, const tagLOGFONTA& font) {
  return SetLogFontW(id, LogFontAToW(font));
}

HRESULT CDdmAdapter_SimpleMap::GetLogFontW(WORD id, tagLOGFONTW* font) {
  std::string feature;
  int kind = 0;
  unsigned byteSize = 0;
  if (font == nullptr || !GetFieldInfo(id, &feature, &kind, &byteSize) || kind != kDdmKindFont) return E_FAIL;
  // The buffer holds at least a whole LOGFONTW, so a shorter stored font leaves its remaining
  // members zero.
  std::vector<BYTE> bytes(std::max<size_t>(byteSize, sizeof(LOGFONTW)), 0);
  DWORD size = static_cast<DWORD>(bytes.size());
  HRESULT hr = manager_->GetValue(feature, bytes.data(), &size);
  if (FAILED(hr)) return hr;
  LOGFONTW read{};
  // The manager may change size, so the copy is bounded by the reported size, the buffer and the
  // structure together.
  std::memcpy(&read, bytes.data(), std::min<size_t>({size, bytes.size(), sizeof(LOGFONTW)}));
  // Stored bytes may fill the face name completely, so its last element is forced to be the
  // terminator.
  read.lfFaceName[LF_FACESIZE - 1] = 0;
  *font = read;
  return hr;
}

HRESULT CDdmAdapter_SimpleMap::GetLogFontA(WORD id, tagLOGFONTA* font) {
  LOGFONTW wide{};
  // Any failure of the wide read is reported as plain E_FAIL, and *font is then left alone.
  if (font == nullptr || FAILED(GetLogFontW(id, &wide))) return E_FAIL;
  *font = LogFontWToA(wide);
  return S_OK;
}

}  // namespace Kzpf
