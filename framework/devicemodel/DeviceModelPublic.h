// The device model of the public DEVMODE (model kind 2): eighteen fields of the
// DEVMODEW that the system defines, presented as features with text values so
// that the feature model reads and changes orientation, copies, paper, colour,
// duplex and the like by keyword. The device-model container keeps one over the
// DEVMODE the core driver hands to the plug-in; the lightweight devmode access
// makes short-lived ones over the DEVMODE it is given.
//
// Every field is read and written only when it lies inside the DEVMODE: inside
// its dmSize and, where the caller passes a size, inside that size too. An
// application may hand over an older, shorter DEVMODE (or one whose size fields
// do not tell the truth); a field past its end answers E_FAIL and nothing
// outside the block is touched.
//
// The class stands outside the framework's namespace, as its callers name it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <list>
#include <map>
#include <string>

#include "DeviceModel.h"

class CDeviceModel_public : public Kzpf::CDeviceModel {
 public:
  // How a row's field is read and written.
  enum class FieldKind { kNumber16, kNumber32, kWideText, kEnumerated };

  // One row of the field table.
  struct FieldRow {
    const char* keyword;
    size_t offset;  // of the field in the DEVMODEW
    FieldKind kind;
    DWORD width;  // bytes (for the wide text: characters, terminator included)
    const char* defaultText;
    // Enumerated rows only: the option names and their values, in order.
    const char* const* optionNames;
    const DWORD* optionValues;
    DWORD optionCount;
  };

  // The eighteen rows in the order of GetFeatureList.
  static constexpr DWORD kFieldCount = 18;
  static const FieldRow* FieldTable();
  // The row of a keyword (exact comparison), or null.
  static const FieldRow* FindRow(const char* keyword);

  explicit CDeviceModel_public(DEVMODEW* devmode = nullptr);
  CDeviceModel_public(const CDeviceModel_public&) = delete;
  CDeviceModel_public& operator=(const CDeviceModel_public&) = delete;

  ~CDeviceModel_public() override;
  HRESULT GetFeatureList(const char* const** list, DWORD* count) override;
  HRESULT GetOptionList(const char* keyword, const char* const** list, DWORD* count) override;
  HRESULT GetValue(const char* keyword, const char** value) override;
  // `size`, when not 0, is the byte count of the caller's block: a field must
  // lie inside it as well as inside dmSize.
  HRESULT GetValueFromDevmode(const DEVMODEW* devmode, DWORD size, const char* keyword, const char** value) override;
  HRESULT SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) override;
  HRESULT SetValueInDevmode(DEVMODEW* devmode, DWORD size, const PRINT_FEATURE_OPTION* pair, DWORD* result) override;
  HRESULT SetValues(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                    DWORD count, DWORD* written, DWORD* result) override;
  HRESULT GetFeatureAttribute(const char* keyword, const char* attribute, DWORD* type, const BYTE** data,
                              DWORD* size) override;
  HRESULT GetGlobalAttribute(const char* attribute, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT GetOptionAttribute(const char* keyword, const char* option, const char* attribute, DWORD* type,
                             const BYTE** data, DWORD* size) override;
  void SetPublicDevmode(DEVMODEW* devmode) override;
  void SaveToFavorite(HANDLE printer, std::u16string favoriteName) override;
  void LoadFromFavorite(HANDLE printer, std::u16string favoriteName) override;

  DEVMODEW* PublicDevmode() const { return devmode_; }

  // The C library's conversions of the current locale between a multibyte
  // text and UTF-16 (the wide side of the DEVMODE and of display names);
  // false when a character has no counterpart.
  static bool LocaleToWide(const char* text, std::u16string* out);
  static bool WideToLocale(const WCHAR* text, size_t maxChars, std::string* out);

 private:
  // A wide copy of `text` kept in the display-name list; null when the
  // conversion fails.
  const WCHAR* KeepDisplayName(const char* text);

  DEVMODEW* devmode_;                          // not owned
  std::map<std::string, std::string> values_;  // keyword -> last formatted value
  std::list<std::u16string> displayNames_;
};
