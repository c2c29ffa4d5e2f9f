// The value cell of one stored feature: where the value lies in its
// storage's flat data buffer, how wide it is and of which type, and the
// conversions between the stored bytes and the text and number forms of the
// feature model. For the devmode storage the buffer is the feature data of
// the private devmode block; every other storage keeps one in memory.
//
// Pick-one features store the number of the chosen option (its "*Value:",
// options without one counting on from the last); every other feature stores
// its value itself. A value's bytes are touched only where they lie wholly
// inside the buffer the caller hands in: a definition whose offset or width
// reaches past the buffer reads and writes nothing.
//
// Texts a cell returns stay valid as long as the cell lives (the hexadecimal
// form of a byte array until the next read of it). One owner (the storage);
// no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <windows.h>

#include "DeviceDescription.h"

namespace Kzpf {

// One feature's place in a storage's buffer; 12 bytes, stored as such in the
// definitions cache of the printer's data.
struct FeatureDefinition {
  DWORD node = 0;            // the feature's "*Feature:" entry
  WORD count = 0;            // elements of the value
  WORD offset = 0;           // byte offset in the storage's buffer
  BYTE defaultPosition = 0;  // of "*DefaultOption:" (else the first "*Option:") from the first child
  BYTE orderPosition = 0;    // of "*DMOrder:" from the first child; 0 without one
  BYTE elementSize = 0;      // bytes per element
  BYTE typeAndFlags = 0;     // type code in bits 0-5, kFlagEncrypted, kFlagPickOne
};
static_assert(sizeof(FeatureDefinition) == 12);
static_assert(offsetof(FeatureDefinition, count) == 4 && offsetof(FeatureDefinition, offset) == 6 &&
              offsetof(FeatureDefinition, defaultPosition) == 8 && offsetof(FeatureDefinition, typeAndFlags) == 11);

inline constexpr BYTE kFlagEncrypted = 0x40;  // "*Security:" "Encrypt"
inline constexpr BYTE kFlagPickOne = 0x80;    // "*InputType:" "PickOne"
inline constexpr BYTE kTypeMask = 0x3F;

// The value types of "*DataType:".
enum FeatureValueType : BYTE {
  kTypeChar = 0,
  kTypeShort = 1,
  kTypeLong = 2,
  kTypeFloat = 3,
  kTypeDouble = 4,
  kTypeBool = 5,
  kTypeBit = 6,  // takes no room; never read or written
  kTypeByte = 7,
  kTypeWord = 8,
  kTypeDword = 9,  // also the type when "*DataType:" is absent
  kTypeStr = 10,   // UTF-16, count - 1 characters and a NUL
};

// The type of a "*DataType:" name (exact, case-sensitive) and its element
// size; false for a name outside the table.
bool LookupFeatureType(const char* name, BYTE* code, BYTE* elementSize);
// The element size of a type code; false for a code outside the table.
bool LookupFeatureTypeCode(BYTE code, BYTE* elementSize);

// The storage's data buffer as a cell sees it.
struct FeatureBuffer {
  BYTE* data = nullptr;
  DWORD length = 0;
};

// Cell states (the storage owns their meaning).
inline constexpr DWORD kCellFromDefault = 0;
inline constexpr DWORD kCellLoaded = 1;
inline constexpr DWORD kCellWritten = 2;
inline constexpr DWORD kCellNotLoaded = 3;

class CFeatureOnDevmode {
 public:
  CFeatureOnDevmode(CDeviceDescription_PlugIn* description, const FeatureDefinition& definition);
  CFeatureOnDevmode(const CFeatureOnDevmode&) = delete;
  CFeatureOnDevmode& operator=(const CFeatureOnDevmode&) = delete;

  virtual ~CFeatureOnDevmode();
  virtual bool IsPickOne() const = 0;
  virtual bool SetText(const FeatureBuffer& buffer, const char* text) = 0;
  virtual bool GetText(const FeatureBuffer& buffer, const char** text) = 0;
  // The typed forms check the type first (the scalar ones also a count of 1);
  // a mismatch changes nothing and answers false.
  // STR only: the bytes as they come.
  virtual bool SetBinary(const FeatureBuffer& buffer, const BYTE* bytes, DWORD length);
  // FLOAT (kept in single precision) and DOUBLE.
  virtual bool SetDouble(const FeatureBuffer& buffer, double value);
  // BOOL, BYTE, WORD, DWORD: the low element-size bytes are kept.
  virtual bool SetDword(const FeatureBuffer& buffer, DWORD value);
  // CHAR, SHORT, LONG: the low element-size bytes are kept.
  virtual bool SetInt(const FeatureBuffer& buffer, int32_t value);
  // Clears the value, then copies min(value size, length) bytes into it.
  virtual bool WriteRaw(const FeatureBuffer& buffer, const BYTE* bytes, DWORD length);
  virtual bool GetBinary(const FeatureBuffer& buffer, BYTE* bytes, DWORD length);
  virtual bool GetDouble(const FeatureBuffer& buffer, double* value);
  // Zero-extended.
  virtual bool GetDword(const FeatureBuffer& buffer, DWORD* value);
  // CHAR and SHORT sign-extended.
  virtual bool GetInt(const FeatureBuffer& buffer, int32_t* value);
  // Clears the caller's `length` bytes, then copies min(value size, length)
  // bytes of the value into them.
  virtual bool ReadRaw(const FeatureBuffer& buffer, BYTE* bytes, DWORD length);
  virtual void SetDefaultText(const std::string& text);
  // The cached default option; filled from the description on first need
  // (the entry at the first child plus the default position).
  virtual void GetDefaultText(std::string* text);
  virtual bool IsEncrypted() const = 0;
  virtual bool IsByteArray() const = 0;
  virtual void SetState(DWORD state) { state_ = state; }
  virtual DWORD GetState() const { return state_; }
  virtual bool IsLoaded() const { return state_ != kCellNotLoaded; }
  virtual void ResetState() { state_ = kCellNotLoaded; }
  virtual DWORD GetCount() const { return definition_.count; }
  virtual DWORD GetByteSize() const { return static_cast<DWORD>(definition_.count) * definition_.elementSize; }
  virtual DWORD GetOffset() const { return definition_.offset; }
  virtual BYTE GetTypeCode() const { return definition_.typeAndFlags & kTypeMask; }

  const FeatureDefinition& Definition() const { return definition_; }
  CDeviceDescription_PlugIn* Description() const { return description_; }

 protected:
  // The value's bytes inside the buffer; null when they do not lie wholly
  // inside it (or the buffer is missing).
  BYTE* ValueBytes(const FeatureBuffer& buffer) const;
  bool IsScalar(std::initializer_list<BYTE> types) const;

 private:
  FeatureDefinition definition_;
  CDeviceDescription_PlugIn* description_;  // not owned
  DWORD state_ = kCellNotLoaded;
  std::string defaultText_;
};

// A pick-one feature: the stored number of the option.
class CFeatureOnDevmode_pickOne : public CFeatureOnDevmode {
 public:
  using CFeatureOnDevmode::CFeatureOnDevmode;
  bool IsPickOne() const override { return true; }
  // The option keyword of the stored number; false when no option has it.
  bool GetText(const FeatureBuffer& buffer, const char** text) override;
  // Stores the number of the option (exact, case-sensitive); an unknown
  // keyword fails and leaves the value as it was.
  bool SetText(const FeatureBuffer& buffer, const char* text) override;
  bool IsEncrypted() const override { return false; }
  bool IsByteArray() const override { return false; }

  // Option number -> option keyword, built on first use.
  const std::map<int64_t, std::string>& OptionNumbers();

 private:
  bool ReadNumber(const FeatureBuffer& buffer, int64_t* number);

  std::map<int64_t, std::string> numbers_;
  bool numbersBuilt_ = false;
};

// Every other feature: the value itself.
class CFeatureOnDevmode_any : public CFeatureOnDevmode {
 public:
  using CFeatureOnDevmode::CFeatureOnDevmode;
  bool IsPickOne() const override { return false; }
  bool GetText(const FeatureBuffer& buffer, const char** text) override;
  bool SetText(const FeatureBuffer& buffer, const char* text) override;
  bool IsEncrypted() const override { return (Definition().typeAndFlags & kFlagEncrypted) != 0; }
  bool IsByteArray() const override { return GetTypeCode() == kTypeByte && GetCount() > 1; }

 private:
  const char* Intern(std::string text);

  std::set<std::string> texts_;
  std::string hexText_;
};

}  // namespace Kzpf
