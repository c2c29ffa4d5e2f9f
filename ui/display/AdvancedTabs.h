// The two tree-view tabs of the driver: the Advanced tab of the document
// sheet ("TAB_T007_Advanced": the layout's tree, a header for the document
// options, a detail branch for every feature no layout places, the copies
// unit, the offset-stacking dialogs and a row of four buttons of its own
// below the tree) and the Advanced configuration tab of the printer sheet
// ("TAB_T008_AdvancedConfiguration": device settings with their units, the
// font substitution table, a title naming the printer, a reset that spares
// the CAC settings). Both page windows get a subclass with the tab's context
// menu.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CstHandlerOverride.h"
#include "DspTreeTab.h"
#include "Controls.h"

namespace Kzpf {

// Hides what the Advanced tab never shows: the resource-library feature, the
// page region, and the document monitor's switch when the client software's
// document monitor is not there.
class CCstHandler_Quillsuite : public CCstHandler_Override {
 public:
  CCstHandler_Quillsuite(ICstHandler* wrapped, bool documentMonitor)
      : CCstHandler_Override(wrapped), documentMonitor_(documentMonitor) {}
  ~CCstHandler_Quillsuite() override = default;
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  bool documentMonitor_;
};

// The common base of the tree tabs' page-window subclasses.
class CTreeTabSubClass : public CSubClassBase {
 public:
  CTreeTabSubClass(CDspSession& session, IDataMgr& data, std::string ownerName)
      : session_(session), data_(data), ownerName_(std::move(ownerName)) {}
  virtual bool IsOwnButton(HWND) const { return false; }

 protected:
  // Shows the tab's context menu at the message's point; 1.
  LRESULT ShowContextMenu(HWND page, LPARAM point);

  CDspSession& session_;
  IDataMgr& data_;
  std::string ownerName_;
};

// A button of the Advanced tab's own row: not from a template, so its
// window and id are its own.
class CButton_AdvancedRow : public CButton_Advanced {
 public:
  CButton_AdvancedRow(CControlUIState& ui, IDataMgr& data, HWND page, const std::string& name,
                      const std::string& ownerName, int id, HWND window)
      : CButton_Advanced(ui, data, page, name, ownerName), id_(id), window_(window) {}
  HWND GetControlWindow() const override { return window_; }
  HWND GetTitleWindow() const override { return window_; }
  int GetControlID() const override { return id_; }
  int GetTitleID() const override { return id_; }
  bool HasControlID(int id) const override { return id == id_; }
  bool IsControlWindow(HWND window) const override { return window != nullptr && window == window_; }

 private:
  int id_;
  HWND window_;
};

// The Advanced tab's page window: the versions, web page, defaults and help
// buttons below the tree, and the context menu.
class CAdvancedTabSubClass : public CTreeTabSubClass {
 public:
  CAdvancedTabSubClass(CDspSession& session, IDataMgr& data, HWND page);
  ~CAdvancedTabSubClass() override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  bool IsOwnButton(HWND window) const override { return buttons_.count(window) != 0; }
  // Makes the buttons along the page's bottom edge.
  void CreateButtons();
  const std::map<HWND, std::unique_ptr<CButton_AdvancedRow>>& Buttons() const { return buttons_; }

 private:
  HWND page_;
  std::map<HWND, std::unique_ptr<CButton_AdvancedRow>> buttons_;
};

class CDspAdvanced : public CDspTreeTab {
 public:
  using CDspTreeTab::CDspTreeTab;
  ~CDspAdvanced() override;

  LONG OnSelectionChanged(CPSUICBPARAM& param) override;
  LONG OnExtendedPush(CPSUICBPARAM& param) override;
  LONG OnSetActive(CPSUICBPARAM& param) override;
  LONG OnItemFocus(CPSUICBPARAM& param) override;
  bool InitItems() override;
  OPTTYPE* MakeNumberType(const std::string& feature) override;
  bool AddLayoutEntry(const std::string& entry, bool include) override;
  void CreatePageSubClass(HWND page) override;

  const std::u16string& CopiesUnit() const { return copiesUnit_; }

 protected:
  // Whether the client software's document monitor answers. Its client is
  // not part of this driver, so the monitor's switch stays hidden.
  virtual bool HasDocumentMonitor() { return false; }

 private:
  // The offset-stacking dialog for the feature's value, empty for none.
  std::string OffsetStackingDialog();

  std::u16string copiesUnit_;
  std::unique_ptr<CCstHandler_Quillsuite> handler_;
};

// The font substitution table the Advanced configuration tab shows: which
// device font replaces each TrueType font when printing. The table itself
// lives with the document events; the tab reaches it through the maker
// registered by the plug-in. The first device-font choice is "do not
// substitute".
class IFontSubstitutionTable {
 public:
  virtual ~IFontSubstitutionTable() = default;
  virtual HRESULT GetDeviceFontChoices(std::vector<std::u16string>& choices) = 0;
  virtual HRESULT GetTrueTypeFonts(std::vector<std::u16string>& fonts) = 0;
  virtual HRESULT GetSubstitution(const std::u16string& trueType, std::u16string& device) = 0;
  virtual HRESULT SetSubstitution(const std::u16string& trueType, const std::u16string& device) = 0;
  virtual void SaveTable() = 0;
  virtual void LoadTable() = 0;
  virtual void ResetToDefaults() = 0;
};
using FontSubstitutionTableMaker = std::unique_ptr<IFontSubstitutionTable> (*)(IDataMgr& data, HANDLE printer);
// A second registration replaces the first; null removes it. Without one the
// font table shows its heading alone.
void RegisterFontSubstitutionTable(FontSubstitutionTableMaker maker);

// The Advanced configuration tab's page window: the context menu.
class CAdvancedConfigurationTabSubClass : public CTreeTabSubClass {
 public:
  CAdvancedConfigurationTabSubClass(CDspSession& session, IDataMgr& data, HWND page)
      : CTreeTabSubClass(session, data, "TAB_T008_AdvancedConfiguration"), page_(page) {}
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  [[maybe_unused]] HWND page_;
};

// An item of the font table: its user item id.
inline constexpr BYTE kFontItemId = 'f';

class CDspAdvancedConfiguration : public CDspTreeTab {
 public:
  using CDspTreeTab::CDspTreeTab;
  ~CDspAdvancedConfiguration() override;

  LONG OnApplyNow(CPSUICBPARAM& param) override;
  LONG OnSelectionChanged(CPSUICBPARAM& param) override;
  LONG OnItemFocus(CPSUICBPARAM& param) override;
  bool InitItems() override;
  OPTTYPE* MakeNumberType(const std::string& feature) override;
  bool AddLayoutEntry(const std::string& entry, bool include) override;
  bool RestoreDefaults() override;
  DWORD GetItemDisabledFlag(const std::string& feature, int level, BYTE type) override;
  void CreatePageSubClass(HWND page) override;
  virtual void AddFontItems();
  virtual OPTTYPE* MakeFontType(OPTITEM& item);

  IFontSubstitutionTable* FontTable() const { return fonts_.get(); }

 private:
  // The device font's position among the choices; 0 when it is none of them.
  LONG SubstituteIndex(const std::u16string& trueType);

  std::map<std::string, std::u16string> postfixes_;
  std::unique_ptr<IFontSubstitutionTable> fonts_;
  std::vector<std::u16string> deviceFonts_;
  std::vector<std::u16string> trueTypeFonts_;
};

}  // namespace Kzpf
