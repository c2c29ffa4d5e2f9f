// Controls of the basic and paper/output tabs and of the graphics tabs:
// the booklet selector and its own rules, the dual-colour hue combo, the
// edge-erase page, the output bin text that keeps "OutputBin" fitting the
// installed finishers, the graphics-mode controls and the image type
// preview, the application zoom and the basic tab's page checks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "BitmapControls.h"
#include "Controls.h"
#include "CstHandlerOverride.h"
#include "DspTab.h"
#include "FeatureControls.h"
#include "IconControls.h"
#include "IconicListBox.h"
#include "ListControls.h"
#include "PosterChecker.h"

namespace Kzpf {

// ---- Booklet ----------------------------------------------------------------------

// "Booklet" ("On", "OnFold", "OnFoldAndStaple") is blocked (kind 10) where
// the page layout cannot be a booklet or the booklet finishing cannot fold.
class CCstHandler_Booklet : public CCstHandler_Override {
 public:
  CCstHandler_Booklet(ICstHandler* wrapped, IDataMgr* data) : CCstHandler_Override(wrapped), data_(data) {}
  bool GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             CCstOptionsInfo& options) override;

 private:
  [[maybe_unused]] IDataMgr* data_;  // not owned
};
void AddBookletConstraints(ICstHandler& handler, CCstOptionsInfo& options);

class CComboBox_Booklet : public CIconicComboBox {
 public:
  using CIconicComboBox::CIconicComboBox;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_Booklet> handler_;
};

class CClickIconCtrl_Booklet : public CClickIconCtrl {
 public:
  using CClickIconCtrl::CClickIconCtrl;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_Booklet> handler_;
};

// ---- Dual-colour hue --------------------------------------------------------------

// Its icons sit further left and higher than an icon combo's.
class CIconicComboBox_DualColorHue : public CIconicComboBox {
 public:
  using CIconicComboBox::CIconicComboBox;
  void DrawItemWithIcon(DRAWITEMSTRUCT* item) override;
  void OffsetOptionIcon(RECT& rect) override;
};
// The icon's shift at the screen's dots per inch.
POINT DualColorHueIconShift(int dpiX, int dpiY);

// The image settings tab shows the hues as a list: rows 34 pixels high,
// 32-pixel icons at 12, the text from 53; icon 28242 for a hue without one
// of its own.
inline constexpr IconicRowMetrics kDualColorHueRows{28242, 32, 34, 53, 12};

class CListBox_DualColorHue : public CIconicListBox {
 public:
  CListBox_DualColorHue(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CIconicListBox(ui, data, dialog, name, kDualColorHueRows) {}
};

// ---- Edge erase -------------------------------------------------------------------

// "IsOpenEdgeErasePropPage" is "True" while the page is the active one; a
// refused leave keeps it.
class CPropPageEdgeErase : public CDspPropPage {
 public:
  using CDspPropPage::CDspPropPage;
  INT_PTR OnSetActive(CMsgInfo& msg) override;
  INT_PTR OnKillActive(CMsgInfo& msg) override;
};

// ---- Output bin -------------------------------------------------------------------

// Every update first writes the bin that fits the installed trays and
// finishers, when the output-bin rules name exactly one.
class CStaticText_OutputBin : public CStaticTextDescription {
 public:
  using CStaticTextDescription::CStaticTextDescription;
  bool Init(CToolTip* toolTip) override;
  LRESULT Update(CMsgInfo& msg) override;

 private:
  std::unique_ptr<CCstHandler_OutputBin> handler_;
};

// ---- Graphics mode ----------------------------------------------------------------

// Level 10 (hidden) for every feature while "GraphicsMode" is "General".
class CCstHandler_GraphicsMode : public CCstHandler_Override {
 public:
  CCstHandler_GraphicsMode(ICstHandler* wrapped, IDataMgr* data) : CCstHandler_Override(wrapped), data_(data) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  IDataMgr* data_;  // not owned
};

// The colour-correction list, hidden in the general mode.
class CListBox_GraphicsMode : public CListBox {
 public:
  using CListBox::CListBox;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_GraphicsMode> handler_;
};

// The colour-correction drop-down: shown but disabled in the general mode.
class CComboBox_RGBColorCorrection : public CComboBox {
 public:
  using CComboBox::CComboBox;
  void Refresh() override;
};

// The sample picture of colour mode, image type or colour correction and
// image quality.
class CBitmapCtrl_ImageTypePreview : public CBitmapCtrl {
 public:
  CBitmapCtrl_ImageTypePreview(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  int32_t GetBitmapID() override;
  bool NeedsRedraw(uint32_t, bool) override { return true; }

  // The pictures by key, chosen by the language read when the control is
  // made ("PS" or any other).
  static const std::map<uint32_t, int32_t>& Pictures(bool postScript);
  // The bitmap of a page language and the settings `read` gives; 0 for none.
  static int32_t PictureFor(const std::map<uint32_t, int32_t>& pictures, const std::string& language,
                            const std::function<std::string(const char*)>& read);
  static uint32_t OptionCode(const std::string& keyword);

 private:
  const std::map<uint32_t, int32_t>* pictures_;
};

// ---- Basic tab --------------------------------------------------------------------

// The part of the basic, paper/output and General pages that starts the
// printer's Bidi program for the page's data manager.
class CBidiADCInitializer {
 public:
  explicit CBidiADCInitializer(IDataMgr* data) : data_(data) {}
  virtual ~CBidiADCInitializer() = default;
  // The settings, then the program; true when it started.
  bool LaunchBidiProgram();

 private:
  IDataMgr* data_;  // not owned
};

// The basic and paper/output tabs: leaving or applying needs the inputs
// the job type asks for.
class CTabBasic : public CDspTab, public CBidiADCInitializer {
 public:
  CTabBasic(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDspTab(session, data, name, mayChange), CBidiADCInitializer(data) {}
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  bool Validate(CMsgInfo& msg) override;
  bool IsToolTipEnabled() override { return true; }
  INT_PTR OnApply(CMsgInfo& msg) override;
};

class CTabPaperOutput : public CDspTab, public CBidiADCInitializer {
 public:
  CTabPaperOutput(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDspTab(session, data, name, mayChange), CBidiADCInitializer(data) {}
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  bool Validate(CMsgInfo& msg) override;
  INT_PTR OnApply(CMsgInfo& msg) override;
};

// The General page of the device properties. No layout name makes it (the
// "General" tab layout is a paper/output tab), so it is made directly; it
// gives its activation context back as it goes and marks it given, so the
// tab's own destructor does not give it back a second time.
class CTabGeneral : public CDspTab, public CBidiADCInitializer {
 public:
  CTabGeneral(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDspTab(session, data, name, mayChange), CBidiADCInitializer(data) {}
  ~CTabGeneral() override;
};

// In a protected-mode browser ("IsIEProtectedProcess" "True") with
// bidirectional communication on, the "MN" feature set's basic and paper
// tabs start the printer's Bidi program when they are made.
bool BidiDueInProtectedMode(IDataMgr& data);
// True when it was due and started.
bool StartBidiInProtectedMode(IDataMgr& data);

// Applying the basic, paper or general tab keeps the settings as the
// "Previous" favorite, except in a protected-mode process, whose store is
// not the user's, and for a PostScript model. False when the favorite was
// due and could not be written.
bool InitPrintingUIFlags(IDataMgr& data);

// Checking the box sets the zoom to 100 and gives its edit the focus.
class CCheckBox_ApplicationZoom : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

// The zoom value: read-only while no zoom applies, never refused then;
// leaving it runs the poster check.
class CEditBox_ApplicationZoom : public CEditBox_Value {
 public:
  using CEditBox_Value::CEditBox_Value;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  bool IsInvalidText(std::u16string& text) override;
};
bool IsZoomEditLocked(IDataMgr& data);

// The paper size of a "KOVA" model: every choice goes through the poster
// rules (also the poster size combo of the poster and booklet dialog).
class CComboBox_PaperSizeKOVA_Poster : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_Poster> handler_;
};

class CIconicComboBox_PosterMode : public CIconicComboBox {
 public:
  using CIconicComboBox::CIconicComboBox;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_Poster> handler_;
};

// The copies box of the "Marlo" layout: its number sits in the middle of
// the box's height.
class CSpinEditBox_Copies_Marlo : public CSpinEditBox_Copies {
 public:
  using CSpinEditBox_Copies::CSpinEditBox_Copies;
  bool Init(CToolTip* toolTip) override;
};
// The margin above and below a text of `fontHeight` pixels (designed at 96
// dots per inch, shown at `dpiY`) in a box `clientHeight` pixels high.
int CenteredTextMargin(int clientHeight, int fontHeight, int dpiY);

// Binds `control`'s layout feature with `handler` in place of the binding
// its base made.
void BindWithHandler(CCtrlBase& control, ICstHandler* handler);

}  // namespace Kzpf
