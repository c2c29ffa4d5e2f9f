// The adapters of the device-data manager (CDeviceModelMgrDdm): each answers
// one or more numbered device-data fields by translating them to and from
// features of the description data, fields of the public DEVMODE or other
// fields. The manager owns them and routes every field operation to the
// adapter registered for the field's (internal) id.
//
// Conventions of every adapter:
// - The devmode and its size that an operation receives go unchanged to the
//   manager's feature reads and writes (null with size 0: the manager's
//   current settings); only the DEVMODE field adapters touch a DEVMODE
//   themselves.
// - Results are S_OK or E_FAIL, or the code of the manager operation that
//   decided; an adapter keeps no state between calls (texts handed out by
//   GetStringRef are kept while the adapter lives).
// - Texts cross the device-data interface in the ANSI code page, adapters
//   hold them wide, feature values are UTF-8.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "DdmIds.h"

namespace Kzpf {

class CDdmFeature;
class CDeviceModelMgrDdm;

class CDdmAdapter {
 public:
  // Kinds 0 and 1 present as 4-byte integers, kind 2 as text of
  // byteSize / 2 characters (byteSize is the wide text's size), kind 3 as a
  // 60-byte LOGFONTA; kind 4 leaves type and size to the adapter.
  CDdmAdapter(CDeviceModelMgrDdm* manager, int kind, unsigned byteSize);
  CDdmAdapter(const CDdmAdapter&) = delete;
  CDdmAdapter& operator=(const CDdmAdapter&) = delete;

  virtual ~CDdmAdapter();
  virtual bool HandlesId(WORD id);
  virtual HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value);
  virtual HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value);
  // `length` is the number of bytes the caller reserves for the text; more
  // than the field holds is refused before anything is converted.
  virtual HRESULT SetStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* text, unsigned length);
  // The text stays valid while the adapter lives.
  virtual HRESULT GetStringRef(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const WCHAR** text);
  // `*length` is the buffer's size in bytes; below the field's size it
  // receives that size and the call fails. The text is cut to fit.
  virtual HRESULT GetStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, char* buffer, unsigned* length);
  virtual HRESULT SetLogFontW(WORD id, const tagLOGFONTW& font);
  virtual HRESULT SetLogFontA(WORD id, const tagLOGFONTA& font);
  virtual HRESULT GetLogFontW(WORD id, tagLOGFONTW* font);
  virtual HRESULT GetLogFontA(WORD id, tagLOGFONTA* font);
  // Appends the adapter's internal ids in its own order.
  virtual void GetIds(std::vector<WORD>& ids) = 0;
  // The field's interface size (bytes; characters for text) and type.
  virtual int GetFieldSize(WORD id, int* type);
  // Appends the values the adapter offers for the id.
  virtual bool GetPossibleValues(WORD id, std::vector<int32_t>& values);
  virtual HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text);
  virtual HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text);
  // The feature keyword (empty here), the kind and the size in bytes (the
  // wide text's for kind 2).
  virtual bool GetFieldInfo(WORD id, std::string* feature, int* kind, unsigned* byteSize);
  // Whether the option is in the feature's option list.
  virtual bool IsOptionListed(const std::string& feature, const std::string& option);

  int Kind() const { return kind_; }

 protected:
  // The feature's current option in the call's devmode; the manager's code.
  HRESULT Read(DEVMODEW* devmode, DWORD devmodeSize, const char* feature, std::string* option);
  // Sets the feature to the option in the call's devmode; the manager's code.
  HRESULT Write(DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const std::string& option);
  // A value of the manager's loaded settings (pseudo features such as
  // "PDLKind", "OSType"); false when it cannot be read.
  bool ReadSetting(const char* feature, std::string* value);
  // The feature's available options in description order.
  HRESULT Options(const std::string& feature, std::vector<std::string>* options);
  // The first value of an option attribute, as a number (hexadecimal after
  // "0x"); false when the option has no such attribute.
  bool OptionNumber(const std::string& feature, const std::string& option, const char* key, int32_t* number,
                    HRESULT* result = nullptr);
  // The first value of a feature attribute as text; false without one.
  bool FeatureText(const std::string& feature, const char* key, std::string* text);
  // A global text of the description; false without one.
  bool GlobalText(const char* key, std::string* text);
  // "*ModelID:" as a number, 0 when it cannot be read; and its group.
  int32_t ModelIdFromDescription();
  // Another field's value through the manager (whichever adapter serves it).
  HRESULT Field(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value);
  HRESULT SetField(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value);
  // The public DEVMODE of the call, else the manager's; null without either.
  DEVMODEW* PublicDevmode(DEVMODEW* devmode);

  CDeviceModelMgrDdm* manager_;

 private:
  std::set<std::u16string> textCache_;
  int kind_;
  unsigned interfaceSize_ = 0;
  int interfaceType_ = kDdmTypeInteger;
};

// The fields that the description declares itself ("*DdmMap:" under a
// feature), served through the manager's catalogue.
class CDdmAdapter_SimpleMap : public CDdmAdapter {
 public:
  CDdmAdapter_SimpleMap(CDeviceModelMgrDdm* manager, CDdmFeature* catalogue);
  ~CDdmAdapter_SimpleMap() override;

  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  HRESULT SetLogFontW(WORD id, const tagLOGFONTW& font) override;
  HRESULT SetLogFontA(WORD id, const tagLOGFONTA& font) override;
  HRESULT GetLogFontW(WORD id, tagLOGFONTW* font) override;
  HRESULT GetLogFontA(WORD id, tagLOGFONTA* font) override;
  void GetIds(std::vector<WORD>& ids) override;
  int GetFieldSize(WORD id, int* type) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
  HRESULT GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) override;
  HRESULT SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) override;
  bool GetFieldInfo(WORD id, std::string* feature, int* kind, unsigned* byteSize) override;

 private:
  CDdmFeature* catalogue_;  // the manager's
};

// Text helpers shared by the adapters.
// The decimal number the text begins with (blanks and a sign may lead), 0
// without digits; saturated to the 32-bit range.
int32_t LeadingDecimal(const char* text);
// Hexadecimal after "0x"/"0X", else decimal, signed (a leading "-" negates).
int32_t TextToNumber(const std::string& text);
// A wide text copied from a fixed field of `capacity` characters: up to its
// first NUL, never beyond the field.
std::u16string BoundedWide(const WCHAR* field, size_t capacity);
// The LOGFONT conversions of the device-data interface: the numeric members
// as they are, the face name converted (at most 31 characters and a NUL).
tagLOGFONTW LogFontAToW(const tagLOGFONTA& font);
tagLOGFONTA LogFontWToA(const tagLOGFONTW& font);

}  // namespace Kzpf
