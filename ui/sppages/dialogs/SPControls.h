// The controls of the add-covers, add-inserts and add-exceptions dialogs
// and of the special-page paper selection: the bindings that carry the
// no-change choice while several entries are edited together, the paper
// combo boxes that keep both covers on one paper while "CoverOptions" is
// "Both", the Defaults button of the paper controls, the cover-options box
// and its constraint handler, the page-list box with its five refusals, the
// OK button that waits for a needed page list, the insert-options box and
// the paper summaries.
//
// Every control reads and writes its settings through the data manager; a
// setting that cannot be read counts as not matching (a no-change or
// inserter setting is then not "On", "CoverOptions" not "Both").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BitmapControls.h"
#include "Controls.h"
#include "CstHandlerOverride.h"
#include "DspInfo.h"
#include "FeatureControls.h"
#include "Menu.h"
#include "PaperInDeviceMenu.h"

namespace Kzpf {

class IDataMgr;

// More than one insert or exception of the settings of `data` is being
// edited at once (their sheet's special-pages list, id 0).
bool IsSPMultipleEdit(const IDataMgr& data);

// The copies between the front-cover and the back-cover paper while
// "CoverOptions" is "Both": size, type, colour, (set A only) the inserter,
// the advanced-selection action.
enum class SPMirror { kPaperAndInserter, kPaperOnly };
void CopyFrontToBack(IDataMgr& data, SPMirror set);
void CopyBackToFront(IDataMgr& data, SPMirror set);

// Special-page string ids.
inline constexpr UINT kSPNoChangeText = 54210;
// The picture of an attribute the edited entries keep as they are; in the
// layout library that holds the pictures of the attribute's options.
inline constexpr int32_t kSPNoChangePicture = 54227;

// ---- Bindings --------------------------------------------------------------------

// A paper option list whose custom-size option shows the special page's
// custom size in whole millimetres (its display text the pattern, width
// first).
class CDspInfo_SPPaper : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  std::u16string GetOptionDisplayName(int index) const override;
};

// The same list with a first option "NoChange" that stands for the
// setting named after the feature with "NoChange" appended ("On": each
// edited entry keeps its own value).
class CDspInfo_NoChange : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  bool SetFeature(const std::string& keyword) override;
  bool SyncSelection() override;
  bool ApplySelection() override;
  bool SelectItem(HWND owner, int visiblePosition) override;
  std::u16string GetOptionDisplayName(int index) const override;
  // The feature's options behind a first option "NoChange".
  bool LoadOptions(std::vector<DspOption>& out) const override;
  virtual const std::string& GetNoChangeFeature() const { return noChangeFeature_; }

 private:
  bool NoChangeIsOn() const;
  std::string noChangeFeature_;
};

// ---- Paper controls --------------------------------------------------------------

class CComboBox_NoChange : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  // A front-cover paper ends the inserter's use; with "Both" the other
  // cover follows.
  LRESULT OnSelChange(CMsgInfo& msg) override;
  virtual bool IsMultipleEdit() { return IsSPMultipleEdit(GetDataMgr()); }
};

// The picture of the exception duplex setting; a click steps to the next
// option. While several exceptions are edited "NoChange" comes first and
// shows the no-change picture.
class CSelectOptionBitmap_NoChange : public CSelectOptionBitmap {
 public:
  using CSelectOptionBitmap::CSelectOptionBitmap;
  bool Init(CToolTip* toolTip) override;
  // The current option's picture; with "NoChange" the no-change picture,
  // when the first real option has a picture at all (else 0).
  int32_t GetBitmapID() override;
  // The no-change picture from the library of the first real option's.
  HMODULE GetBitmapModule(int32_t id) override;
  virtual bool IsMultipleEdit() { return IsSPMultipleEdit(GetDataMgr()); }

 private:
  bool NoChangeSelected();
  // "*Bitmap:" of the option after "NoChange"; empty when it has none.
  std::vector<std::string> FirstOptionBitmap();
};

class CButton_DefaultSPPaper : public CButton {
 public:
  using CButton::CButton;
  // The dialog's defaults; while several entries are edited every paper
  // attribute becomes "no change" instead of a value.
  bool ExecuteDefault() override;
  virtual bool IsMultipleEdit() { return IsSPMultipleEdit(GetDataMgr()); }
};

// A change from one cover (or both on different paper) to both covers on
// the same paper goes through without a question and gives the back cover
// the front cover's paper.
class CCstHandler_CoverOptions : public CCstHandler_Override {
 public:
  CCstHandler_CoverOptions(ICstHandler* wrapped, IDataMgr* data) : CCstHandler_Override(wrapped), data_(data) {}
  using CCstHandler_Override::CheckChange;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override;
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override;

 private:
  bool IsChangeToBoth(const std::string& feature, const std::string& option) const;
  IDataMgr* data_;  // not owned
};

class CComboBox_CoverOptions : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_CoverOptions> handler_;
};

// ---- Page lists ------------------------------------------------------------------

// Disables the insert options and the page boxes while several entries are
// edited together.
class CCstHandler_InsertOptions : public CCstHandler_Override {
 public:
  CCstHandler_InsertOptions(ICstHandler* inner, const IDataMgr* data) : CCstHandler_Override(inner), data_(data) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  const IDataMgr* data_;
};

// A page-list text with the page limits of its feature ("*MinValue:",
// "*MaxValue:"; 0 when missing).
class CDspInfo_Pages : public CDspInfo_Text {
 public:
  using CDspInfo_Text::CDspInfo_Text;
  bool SetFeature(const std::string& keyword) override;
  int32_t GetMaxValue() const override { return maxValue_; }
  int32_t GetMinValue() const override { return minValue_; }

 private:
  int32_t maxValue_ = 0;
  int32_t minValue_ = 0;
};

class CEditBox_Pages : public CEditBox {
 public:
  using CEditBox::CEditBox;
  bool Init(CToolTip* toolTip) override;
  // "InsertOptions" "Before" in the add-inserts dialog empties the box and
  // "InsertPages"; looked at after every refresh request.
  void Refresh() override;
  LRESULT Update(CMsgInfo& msg) override;
  bool Validate(CMsgInfo& msg) override;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  // 0 valid or empty; 1 a character the setting does not allow; 2 no digit;
  // 3 a number outside the limits; 4 a reversed range; 5 two open ends in
  // one item.
  virtual int CheckPageList(const std::u16string& text);

 private:
  // The text checked: 0 applies it; any other code puts the stored value
  // back, tells the user and keeps the focus. True for 0.
  bool CheckAndApply(CMsgInfo& msg);
  void ShowPageListMessage(int code);
  std::unique_ptr<CCstHandler_InsertOptions> handler_;
};

// The OK button of the add-inserts and add-exceptions dialogs: disabled
// while the page list it needs is empty.
class CButton_AddSPPages : public CButton {
 public:
  using CButton::CButton;
  // Its state is worked out afresh after every refresh request.
  void Refresh() override;
  LRESULT Update(CMsgInfo& msg) override;
};

class CComboBox_InsertOptions : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_InsertOptions> handler_;
};

// ---- Summaries -------------------------------------------------------------------

// The paper of a special page (or, for reference, the job's own paper),
// one line per attribute; only the inserter's name while the inserter tray
// feeds it.
class CEditBox_SPPaperSummary : public CEditBox_Summary {
 public:
  using CEditBox_Summary::CEditBox_Summary;
  LRESULT Update(CMsgInfo& msg) override;
  // The box's menu while its Select Paper button is enabled.
  std::string GetSummaryMenuName() override;
  std::u16string BuildText();

 private:
  std::u16string Line(const std::string& feature);
  std::u16string CleanName(const std::u16string& name);
};

// The Select Paper button of a special page: opens its menu at the summary.
class CButton_SPSelectPaper : public CButtonSummary {
 public:
  using CButtonSummary::CButtonSummary;
};

// ---- Paper menus ------------------------------------------------------------------

// The options of a special page's paper size, colour or type in its Select
// Paper menu. While several entries are edited the list starts with "no
// change" and a separator (which takes a command id of its own). Choosing
// a paper ends the inserter's use, and with "CoverOptions" "Both" the
// other cover takes the chosen cover's paper.
class CMenuItems_SPPaper : public CMenuItems {
 public:
  using CMenuItems::CMenuItems;
  void Build() override;
  bool OnMenuCommand(WORD id) override;
  bool HasSeparatorAfter(int optionIndex) override;
  int IndexOfCommand(WORD id) const override;
  // A new binding for the layout feature: the no-change list while several
  // entries are edited, else the plain paper list.
  virtual void CreateBinding();
  virtual bool IsMultipleEdit() const { return IsSPMultipleEdit(GetDataMgr()); }

 private:
  bool multiple_ = false;  // as the entry was last built
};

// The papers loaded in the printer's trays, for the special page's paper
// ("MI_SPPaperInDevice") or the back cover's ("MI_SPPaperInDevice2nd").
class CMenuItems_SPPaperInDevice : public CMenuItems_PaperInDevice {
 public:
  using CMenuItems_PaperInDevice::CMenuItems_PaperInDevice;
  // Never the current paper while an attribute is left unchanged.
  bool IsCurrentPaper(const TrayPaperEntry& entry) override;
  // The no-change choices and the inserter end; with "CoverOptions" "Both"
  // both covers take the paper. False, nothing applied, when
  // "CoverOptions" cannot be read.
  bool ApplyPaper(const TrayPaperEntry& entry) override;

 private:
  bool ApplyTo(const TrayPaperEntry& entry, const char* size, const char* colour, const char* type);
  bool IsBack() const;
};

// "No change" for the paper of all edited entries; only while several are
// edited. Checked while every attribute is left unchanged.
class CMenuAction_SPNoChange : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  void BuildItems() override;
  UINT GetItemState() override;
  bool OnMenuCommand(WORD id) override;
  // None of the three paper no-change settings reads "Off".
  virtual bool AreAllNoChange();
  // "On" to each of them that reads "Off".
  virtual void SetAllNoChange();
};

// The inserter tray as the special page's paper: checked while in use;
// choosing it switches it on (choosing a paper switches it off).
class CMenuAction_SPTray8Inserter : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  UINT GetItemState() override;
  bool OnMenuCommand(WORD id) override;
};

// Registers the paper menu entries with the control factory.
void RegisterSpecialPaperMenuEntries();

}  // namespace Kzpf
