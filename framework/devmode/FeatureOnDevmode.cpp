#include "FeatureOnDevmode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "KzText.h"

namespace Kzpf {

namespace {

struct TypeRow {
  const char* name;
  BYTE code;
  BYTE size;
};

constexpr TypeRow kTypes[] = {
    {"CHAR", kTypeChar, 1},   {"SHORT", kTypeShort, 2}, {"LONG", kTypeLong, 4},   {"FLOAT", kTypeFloat, 4},
    {"DOUBLE", kTypeDouble, 8}, {"BOOL", kTypeBool, 1},  {"BIT", kTypeBit, 0},     {"BYTE", kTypeByte, 1},
    {"WORD", kTypeWord, 2},   {"DWORD", kTypeDword, 4}, {"STR", kTypeStr, 2},
};

constexpr const char* kTrue = "True";
constexpr const char* kFalse = "False";
// The longest CHAR text handed out.
constexpr DWORD kMaxCharText = 1024;

}  // namespace

bool LookupFeatureType(const char* name, BYTE* code, BYTE* elementSize) {
  if (name == nullptr) return false;
  for (const TypeRow& row : kTypes) {
    if (std::strcmp(name, row.name) == 0) {
      if (code != nullptr) *code = row.code;
      if (elementSize != nullptr) *elementSize = row.size;
      return true;
    }
  }
  return false;
}

bool LookupFeatureTypeCode(BYTE code, BYTE* elementSize) {
  for (const TypeRow& row : kTypes) {
    if (row.code == code) {
      if (elementSize != nullptr) *elementSize = row.size;
      return true;
    }
  }
  return false;
}

// ---- The cell ---------------------------------------------------------------

CFeatureOnDevmode::CFeatureOnDevmode(CDeviceDescription_PlugIn* description, const FeatureDefinition& definition)
    : definition_(definition), description_(description) {}

CFeatureOnDevmode::~CFeatureOnDevmode() = default;

BYTE* CFeatureOnDevmode::ValueBytes(const FeatureBuffer& buffer) const {
  if (buffer.data == nullptr) return nullptr;
  const uint64_t end = static_cast<uint64_t>(definition_.offset) + GetByteSize();
  if (end > buffer.length) return nullptr;
  return buffer.data + definition_.offset;
}

bool CFeatureOnDevmode::IsScalar(std::initializer_list<BYTE> types) const {
  if (definition_.count != 1) return false;
  for (BYTE t : types) {
    if (GetTypeCode() == t) return true;
  }
  return false;
}

bool CFeatureOnDevmode::WriteRaw(const FeatureBuffer& buffer, const BYTE* bytes, DWORD length) {
  if (bytes == nullptr || length == 0) return false;
  BYTE* value = ValueBytes(buffer);
  if (value == nullptr) return false;
  const DWORD size = GetByteSize();
  std::memset(value, 0, size);
  std::memcpy(value, bytes, std::min(size, length));
  return true;
}

bool CFeatureOnDevmode::ReadRaw(const FeatureBuffer& buffer, BYTE* bytes, DWORD length) {
  if (bytes == nullptr || length == 0) return false;
  std::memset(bytes, 0, length);
  const BYTE* value = ValueBytes(buffer);
  if (value == nullptr) return false;
  std::memcpy(bytes, value, std::min(GetByteSize(), length));
  return true;
}

bool CFeatureOnDevmode::SetInt(const FeatureBuffer& buffer, int32_t value) {
  if (!IsScalar({kTypeChar, kTypeShort, kTypeLong})) return false;
  BYTE bytes[4];
  std::memcpy(bytes, &value, sizeof(bytes));
  return WriteRaw(buffer, bytes, sizeof(bytes));
}

bool CFeatureOnDevmode::GetInt(const FeatureBuffer& buffer, int32_t* value) {
  if (value == nullptr || !IsScalar({kTypeChar, kTypeShort, kTypeLong})) return false;
  BYTE bytes[4] = {};
  if (!ReadRaw(buffer, bytes, sizeof(bytes))) return false;
  switch (GetTypeCode()) {
    case kTypeChar:
      *value = static_cast<int8_t>(bytes[0]);
      break;
    case kTypeShort: {
      int16_t v = 0;
      std::memcpy(&v, bytes, sizeof(v));
      *value = v;
      break;
    }
    default:
      std::memcpy(value, bytes, sizeof(*value));
      break;
  }
  return true;
}

bool CFeatureOnDevmode::SetDword(const FeatureBuffer& buffer, DWORD value) {
  if (!IsScalar({kTypeBool, kTypeByte, kTypeWord, kTypeDword})) return false;
  BYTE bytes[4];
  std::memcpy(bytes, &value, sizeof(bytes));
  return WriteRaw(buffer, bytes, sizeof(bytes));
}

bool CFeatureOnDevmode::GetDword(const FeatureBuffer& buffer, DWORD* value) {
  if (value == nullptr || !IsScalar({kTypeBool, kTypeByte, kTypeWord, kTypeDword})) return false;
  BYTE bytes[4] = {};
  if (!ReadRaw(buffer, bytes, sizeof(bytes))) return false;
  std::memcpy(value, bytes, sizeof(*value));
  return true;
}

bool CFeatureOnDevmode::SetDouble(const FeatureBuffer& buffer, double value) {
  if (IsScalar({kTypeFloat})) {
    const float f = static_cast<float>(value);
    BYTE bytes[4];
    std::memcpy(bytes, &f, sizeof(bytes));
    return WriteRaw(buffer, bytes, sizeof(bytes));
  }
  if (IsScalar({kTypeDouble})) {
    BYTE bytes[8];
    std::memcpy(bytes, &value, sizeof(bytes));
    return WriteRaw(buffer, bytes, sizeof(bytes));
  }
  return false;
}

bool CFeatureOnDevmode::GetDouble(const FeatureBuffer& buffer, double* value) {
  if (value == nullptr) return false;
  if (IsScalar({kTypeFloat})) {
    BYTE bytes[4] = {};
    if (!ReadRaw(buffer, bytes, sizeof(bytes))) return false;
    float f = 0;
    std::memcpy(&f, bytes, sizeof(f));
    *value = f;
    return true;
  }
  if (IsScalar({kTypeDouble})) {
    BYTE bytes[8] = {};
    if (!ReadRaw(buffer, bytes, sizeof(bytes))) return false;
    std::memcpy(value, bytes, sizeof(*value));
    return true;
  }
  return false;
}

bool CFeatureOnDevmode::SetBinary(const FeatureBuffer& buffer, const BYTE* bytes, DWORD length) {
  if (GetTypeCode() != kTypeStr) return false;
  return WriteRaw(buffer, bytes, length);
}

bool CFeatureOnDevmode::GetBinary(const FeatureBuffer& buffer, BYTE* bytes, DWORD length) {
  if (GetTypeCode() != kTypeStr) return false;
  return ReadRaw(buffer, bytes, length);
}

void CFeatureOnDevmode::SetDefaultText(const std::string& text) { defaultText_ = text; }

void CFeatureOnDevmode::GetDefaultText(std::string* text) {
  if (text == nullptr) return;
  if (defaultText_.empty() && description_ != nullptr) {
    const DxdNodeKey node{nullptr, definition_.node};
    const DWORD first = description_->GetFirstChild(&node);
    if (first != 0) {
      const char* value = description_->GetTextByIndex(first + definition_.defaultPosition);
      if (value != nullptr) defaultText_ = value;
    }
  }
  *text = defaultText_;
}

// ---- Pick-one ---------------------------------------------------------------

const std::map<int64_t, std::string>& CFeatureOnDevmode_pickOne::OptionNumbers() {
  if (numbersBuilt_) return numbers_;
  numbersBuilt_ = true;
  CDeviceDescription_PlugIn* description = Description();
  if (description == nullptr) return numbers_;
  const DxdNodeKey node{nullptr, Definition().node};
  std::vector<DxdNodeKey> options;
  description->FindChildByKey(&node, "*Option:", &options);
  int64_t n = 1;
  for (const DxdNodeKey& option : options) {
    const char* keyword = description->GetText(&option);
    if (keyword == nullptr) continue;
    const char* value = nullptr;
    DWORD size = 0;
    if (SUCCEEDED(description->GetValue(&option, &value, &size, "*Value:", 0)) && value != nullptr) {
      n = std::strtol(value, nullptr, 10);
    }
    numbers_.emplace(n, keyword);  // the first option of a number wins
    ++n;
  }
  return numbers_;
}

bool CFeatureOnDevmode_pickOne::ReadNumber(const FeatureBuffer& buffer, int64_t* number) {
  switch (GetTypeCode()) {
    case kTypeChar:
    case kTypeShort:
    case kTypeLong: {
      int32_t v = 0;
      if (!GetInt(buffer, &v)) return false;
      *number = v;
      return true;
    }
    case kTypeBool:
    case kTypeByte:
    case kTypeWord:
    case kTypeDword: {
      DWORD v = 0;
      if (!GetDword(buffer, &v)) return false;
      *number = v;
      return true;
    }
    default:
      return false;
  }
}

bool CFeatureOnDevmode_pickOne::GetText(const FeatureBuffer& buffer, const char** text) {
  if (text == nullptr) return false;
  int64_t number = 0;
  if (!ReadNumber(buffer, &number)) return false;
  const auto& numbers = OptionNumbers();
  auto it = numbers.find(number);
  if (it == numbers.end()) return false;
  *text = it->second.c_str();
  return true;
}

bool CFeatureOnDevmode_pickOne::SetText(const FeatureBuffer& buffer, const char* text) {
  if (text == nullptr) return false;
  for (const auto& [number, keyword] : OptionNumbers()) {
    if (keyword != text) continue;
    switch (GetTypeCode()) {
      case kTypeChar:
      case kTypeShort:
      case kTypeLong:
        return SetInt(buffer, static_cast<int32_t>(number));
      case kTypeBool:
      case kTypeByte:
      case kTypeWord:
      case kTypeDword:
        return SetDword(buffer, static_cast<DWORD>(number));
      default:
        return false;
    }
  }
  return false;
}

// ---- Any other feature ------------------------------------------------------

const char* CFeatureOnDevmode_any::Intern(std::string text) { return texts_.insert(std::move(text)).first->c_str(); }

namespace {

// The clear text of a protected value as the devmode keeps it. A devmode
// written before values were kept protected holds the clear text itself:
// what does not decode to printable text that encodes back the same is
// taken as it is.
std::string UnprotectedText(const std::string& stored) {
  if (stored.empty()) return stored;
  std::string clear = DecodeScrambledText(stored);
  bool printable = !clear.empty();
  for (const char c : clear) printable = printable && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
  return printable && EncodeScrambledText(clear) == stored ? clear : stored;
}

}  // namespace

bool CFeatureOnDevmode_any::GetText(const FeatureBuffer& buffer, const char** text) {
  if (text == nullptr) return false;
  char number[64];
  switch (GetTypeCode()) {
    case kTypeChar: {
      const DWORD n = std::min(GetCount(), kMaxCharText);
      if (n == 0) return false;
      std::vector<BYTE> bytes(n + 1, 0);
      if (!ReadRaw(buffer, bytes.data(), n)) return false;
      *text = Intern(reinterpret_cast<const char*>(bytes.data()));
      return true;
    }
    case kTypeShort:
    case kTypeLong: {
      int32_t v = 0;
      if (!GetInt(buffer, &v)) return false;
      std::snprintf(number, sizeof(number), "%ld", static_cast<long>(v));
      *text = Intern(number);
      return true;
    }
    case kTypeFloat:
    case kTypeDouble: {
      double v = 0;
      if (!GetDouble(buffer, &v)) return false;
      std::snprintf(number, sizeof(number), "%lf", v);
      *text = Intern(number);
      return true;
    }
    case kTypeBool: {
      DWORD v = 0;
      if (!GetDword(buffer, &v)) return false;
      *text = v != 0 ? kTrue : kFalse;
      return true;
    }
    case kTypeByte:
      if (GetCount() > 1) {
        const BYTE* value = ValueBytes(buffer);
        if (value == nullptr) return false;
        hexText_ = BytesToHex(value, GetByteSize());
        *text = hexText_.c_str();
        return true;
      }
      [[fallthrough]];
    case kTypeWord:
    case kTypeDword: {
      DWORD v = 0;
      if (!GetDword(buffer, &v)) return false;
      std::snprintf(number, sizeof(number), "%lu", static_cast<unsigned long>(v));
      *text = Intern(number);
      return true;
    }
    case kTypeStr: {
      if (GetCount() == 0) return false;
      // One character more than the value holds, zeroed: a value without its
      // NUL still ends.
      std::u16string wide(GetCount() + 1, u'\0');
      if (!ReadRaw(buffer, reinterpret_cast<BYTE*>(wide.data()), (GetCount() + 1) * 2)) return false;
      std::string value = WideToUtf8(wide.c_str());
      if (IsEncrypted()) value = UnprotectedText(value);
      *text = Intern(std::move(value));
      return true;
    }
    default:
      return false;
  }
}

bool CFeatureOnDevmode_any::SetText(const FeatureBuffer& buffer, const char* text) {
  if (text == nullptr) return false;
  switch (GetTypeCode()) {
    case kTypeChar: {
      const DWORD length = static_cast<DWORD>(std::min<size_t>(std::strlen(text) + 1, GetCount()));
      if (length == 0) return false;
      return WriteRaw(buffer, reinterpret_cast<const BYTE*>(text), length);
    }
    case kTypeShort:
    case kTypeLong: {
      int32_t v = 0;
      return ParseDecimalInt(text, &v) && SetInt(buffer, v);
    }
    case kTypeFloat:
    case kTypeDouble:
      return SetDouble(buffer, std::strtod(text, nullptr));
    case kTypeBool:
      return SetDword(buffer, std::strcmp(text, kFalse) == 0 ? 0 : 1);
    case kTypeByte:
      if (GetCount() > 1) {
        const DWORD size = GetByteSize();
        std::vector<BYTE> bytes(size, 0);
        DWORD room = size;
        if (HexToBytes(text, bytes.data(), &room) != S_OK) return false;
        return WriteRaw(buffer, bytes.data(), size);
      }
      [[fallthrough]];
    case kTypeWord:
    case kTypeDword: {
      DWORD v = 0;
      return ParseDecimalDword(text, &v) && SetDword(buffer, v);
    }
    case kTypeStr: {
      if (GetCount() == 0) return false;
      // A protected value (a passcode) is kept in the devmode in its
      // protected form only, and whole: a cut one would not decode.
      const std::string protectedText = IsEncrypted() ? EncodeScrambledText(text) : std::string();
      if (IsEncrypted() && Utf8ToWide(protectedText).size() > GetCount() - 1u) return false;
      std::u16string wide = Utf8ToWide(IsEncrypted() ? protectedText.c_str() : text);
      if (wide.size() > GetCount() - 1u) wide.resize(GetCount() - 1u);
      wide.push_back(u'\0');
      return WriteRaw(buffer, reinterpret_cast<const BYTE*>(wide.data()), static_cast<DWORD>(wide.size() * 2));
    }
    default:
      return false;
  }
}

}  // namespace Kzpf
