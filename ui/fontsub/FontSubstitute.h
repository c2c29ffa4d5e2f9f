// The font substitution table: for each TrueType font of the PC, the device
// font of the printer that replaces it when printing, or none.
//
// Under the PostScript core driver the table is the core driver's own and is
// reached through the data manager. Under Unidrv the plug-in keeps it in the
// printer's data, directly under "PrinterDriverData":
//   "FontSubTable"      REG_BINARY: pairs of NUL-ended UTF-16LE texts (the
//                       TrueType name, the device font's "*XFMName:"), in
//                       table order, then one more NUL character
//   "FontSubTableSize"  REG_DWORD: the byte length of "FontSubTable"
// The UI shows device fonts by their display names; the stored table names
// them by "*XFMName:". The first choice offered is "do not substitute", the
// display name of the feature "DontSubstiture" (spelled so in the
// description data).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "AdvancedTabs.h"
#include "FontSubTable.h"

namespace Kzpf {

class IDataMgr;

// TrueType name -> device font display name, ordered by UTF-16 code units.
using FontSubstitutionMap = std::map<std::u16string, std::u16string>;

class CFontSubstitute : public IFontSubstitutionTable {
 public:
  // The PostScript form when "PluginType" reads exactly "PScript", else the
  // Unidrv form; its font lists read.
  static std::unique_ptr<CFontSubstitute> Create(IDataMgr& data, HANDLE printer);

  ~CFontSubstitute() override;
  CFontSubstitute(const CFontSubstitute&) = delete;
  CFontSubstitute& operator=(const CFontSubstitute&) = delete;

  HRESULT GetDeviceFontChoices(std::vector<std::u16string>&) override { return S_OK; }
  // The TrueType names inserted before the vector's first element; E_FAIL,
  // nothing inserted, when there are none.
  HRESULT GetTrueTypeFonts(std::vector<std::u16string>& fonts) override;
  HRESULT GetSubstitution(const std::u16string&, std::u16string&) override { return S_OK; }
  HRESULT SetSubstitution(const std::u16string&, const std::u16string&) override { return S_OK; }
  void SaveTable() override {}
  void LoadTable() override {}
  void ResetToDefaults() override {}
  virtual void GetTable(FontSubstitutionMap&) {}
  // The given map is consumed: it is empty afterwards.
  virtual void SetTable(FontSubstitutionMap&& table) { FontSubstitutionMap().swap(table); }
  virtual void AddTrueTypeFont(const std::u16string& name) { trueTypeFonts_.push_back(name); }
  // Sorts the TrueType list and removes duplicates.
  virtual void Initialize();

  const std::vector<std::u16string>& TrueTypeFonts() const { return trueTypeFonts_; }

 protected:
  CFontSubstitute(IDataMgr& data, HANDLE printer);
  // The display name of "DontSubstiture"; false when it cannot be read.
  bool NoSubstitutionText(std::u16string& text);
  static void SortUnique(std::vector<std::u16string>& names);

  IDataMgr& data_;
  HANDLE printer_;
  HDC screen_ = nullptr;
  std::vector<std::u16string> trueTypeFonts_;
};

class CFontSubstitutePS : public CFontSubstitute {
 public:
  CFontSubstitutePS(IDataMgr& data, HANDLE printer);
  ~CFontSubstitutePS() override;

  HRESULT GetDeviceFontChoices(std::vector<std::u16string>& choices) override;
  HRESULT GetSubstitution(const std::u16string& trueType, std::u16string& device) override;
  HRESULT SetSubstitution(const std::u16string& trueType, const std::u16string& device) override;
  // The table stays with the core driver; a printer property is written back
  // so that the core driver stores it.
  void SaveTable() override;
  void Initialize() override;
  virtual void AddDeviceFont(const std::u16string& name) { deviceFonts_.push_back(name); }

 private:
  HDC printerIC_ = nullptr;
  std::vector<std::u16string> deviceFonts_;
};

class CFontSubstituteUni : public CFontSubstitute {
 public:
  CFontSubstituteUni(IDataMgr& data, HANDLE printer) : CFontSubstitute(data, printer) {}

  HRESULT GetDeviceFontChoices(std::vector<std::u16string>& choices) override;
  HRESULT GetSubstitution(const std::u16string& trueType, std::u16string& device) override;
  HRESULT SetSubstitution(const std::u16string& trueType, const std::u16string& device) override;
  void SaveTable() override;
  void LoadTable() override;
  void ResetToDefaults() override;
  void GetTable(FontSubstitutionMap& table) override;
  void SetTable(FontSubstitutionMap&& table) override;
  void Initialize() override;

  // Direction 0: display name -> "*XFMName:"; 1: "*XFMName:" -> display
  // name. Fonts without "*XFMName:" are left out; E_FAIL when the fonts or a
  // display name cannot be read.
  HRESULT BuildNameMap(std::map<std::u16string, std::u16string>& map, int direction);

 private:
  FontSubstitutionMap table_;
};

// The maker the Advanced configuration tab's font table is registered with.
std::unique_ptr<IFontSubstitutionTable> MakeFontSubstitutionTable(IDataMgr& data, HANDLE printer);

}  // namespace Kzpf
