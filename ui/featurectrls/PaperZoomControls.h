// The advanced paper selection's paper size list (its custom-size entry
// shows the custom width and length and opens the custom size dialog) and
// the zoom information line, and the zoom tab's application zoom check box
// and edit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <windows.h>

#include "Controls.h"
#include "DspInfo.h"

namespace Kzpf {

// The custom-size entry's text: `text` with its first two "%s" places
// filled by the width and length in whole millimetres (tenths cut toward
// zero); the text is never a format.
std::u16string PaperSizeEntryText(const std::u16string& text, int32_t widthTenths, int32_t lengthTenths);

class CDspInfo_PaperSize : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  // "SpecifySize" with the current custom size in its text.
  std::u16string GetOptionDisplayName(int index) const override;

 private:
  mutable std::u16string customText_;
};

class CComboBox_PaperSize : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  LRESULT OnSelChange(CMsgInfo& msg) override;
};

// What the zoom line reads, so that its rules can be worked on any values.
struct ZoomInfoSource {
  std::function<bool(const char* feature, std::string& value)> read;
  std::function<std::u16string(const char* feature, const std::string& option)> optionName;
  std::function<std::u16string(UINT id)> text;
  std::function<int32_t(const std::string& paper, const std::string& target)> fitPercent;
};
// The zoom line of page language `language`.
std::u16string ComposeZoomInfo(const std::string& language, const ZoomInfoSource& source);

class CStaticText_ZoomInfo_AdvancePaperSelection : public CStaticText {
 public:
  using CStaticText::CStaticText;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT GetToolTipText(CMsgInfo& msg) override;
  bool IsToolTipEnabled() override;
  const std::u16string& ZoomText() const { return text_; }

 private:
  std::u16string text_;
};

// The feature's current option is `option`; false when it differs or cannot
// be read.
bool IsControlFeatureOption(CCtrlBase& control, const std::string& feature, const std::string& option);
// The fit of "PaperSize" onto the output paper ("PaperSize" itself for
// "SameAsPaperSize") as decimal text; false when a paper cannot be read.
bool ComputeAppZoom(CCtrlBase& control, std::u16string& text);

class CCheckBox_AppZoom : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

class CEditBox_AppZoom : public CEditBox_Value {
 public:
  using CEditBox_Value::CEditBox_Value;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;

 private:
  std::u16string zoomText_;
  bool flag_ = false;
};

}  // namespace Kzpf
