// The device models of the core printer driver (model kind 1): the features
// that Unidrv defines in its GPD data (CDeviceModel_Gpd over
// IPrintCoreHelperUni) or Pscript in its PPD data (CDeviceModel_Ppd over
// IPrintCoreHelperPS). They forward to the core driver with its own feature and
// option keywords; mapping description features onto them is the callers' work.
// The core-driver interface is borrowed: bound by the setter, never released.
#pragma once

#include <windows.h>

#include <list>
#include <string>
#include <vector>

#include "DeviceModel.h"

struct IPrintCoreHelper;
struct IPrintCoreHelperUni;
struct IPrintCoreHelperPS;

namespace Kzpf {

class CDeviceModel_GpdPpd : public CDeviceModel {
 public:
  CDeviceModel_GpdPpd() = default;
  CDeviceModel_GpdPpd(const CDeviceModel_GpdPpd&) = delete;
  CDeviceModel_GpdPpd& operator=(const CDeviceModel_GpdPpd&) = delete;

  ~CDeviceModel_GpdPpd() override;
  HRESULT GetFeatureList(const char* const** list, DWORD* count) override;
  HRESULT GetOptionList(const char* keyword, const char* const** list, DWORD* count) override;
  HRESULT GetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR** deviceFont) override;
  HRESULT GetValue(const char* keyword, const char** value) override;
  HRESULT GetValueFromDevmode(const DEVMODEW* devmode, DWORD size, const char* keyword, const char** value) override;
  HRESULT SetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR* deviceFont) override;
  HRESULT SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) override;
  HRESULT SetValues(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                    DWORD count, DWORD* written, DWORD* result) override;
  void SaveToFavorite(HANDLE printer, std::u16string favoriteName) override;
  void LoadFromFavorite(HANDLE printer, std::u16string favoriteName) override;
  // The core driver's features without the eighteen public-devmode keywords
  // and without the installable options; false when the list cannot be had.
  virtual bool GetDocumentFeatureList(std::vector<std::string>* out);

  // The bound interface as its common base; null when none is bound.
  IPrintCoreHelper* CoreHelper() const { return helper_; }

 protected:
  void BindCoreHelper(IPrintCoreHelper* helper) { helper_ = helper; }
  // A wide copy of `text` kept for the model's life; null when the
  // conversion fails.
  const WCHAR* KeepDisplayName(const char* text);

 private:
  IPrintCoreHelper* helper_ = nullptr;  // borrowed
  std::list<std::u16string> displayNames_;
};

// Over Unidrv: no attributes.
class CDeviceModel_Gpd : public CDeviceModel_GpdPpd {
 public:
  explicit CDeviceModel_Gpd(IPrintCoreHelperUni* helper = nullptr);
  ~CDeviceModel_Gpd() override;
  HRESULT GetFeatureAttribute(const char* keyword, const char* attribute, DWORD* type, const BYTE** data,
                              DWORD* size) override;
  HRESULT GetGlobalAttribute(const char* attribute, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT GetOptionAttribute(const char* keyword, const char* option, const char* attribute, DWORD* type,
                             const BYTE** data, DWORD* size) override;
  void SetCoreHelperUni(IPrintCoreHelperUni* helper) override;

 private:
  IPrintCoreHelperUni* uni_ = nullptr;  // borrowed
};

// Over Pscript: attributes from the PPD, with display names for Pscript's own
// "%" features.
class CDeviceModel_Ppd : public CDeviceModel_GpdPpd {
 public:
  explicit CDeviceModel_Ppd(IPrintCoreHelperPS* helper = nullptr);
  ~CDeviceModel_Ppd() override;
  HRESULT GetFeatureAttribute(const char* keyword, const char* attribute, DWORD* type, const BYTE** data,
                              DWORD* size) override;
  HRESULT GetGlobalAttribute(const char* attribute, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT GetOptionAttribute(const char* keyword, const char* option, const char* attribute, DWORD* type,
                             const BYTE** data, DWORD* size) override;
  void SetCoreHelperPS(IPrintCoreHelperPS* helper) override;

 private:
  IPrintCoreHelperPS* ps_ = nullptr;  // borrowed
};

}  // namespace Kzpf
