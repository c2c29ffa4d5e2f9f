// The layout tab's page layout (none, poster, booklet ...) as radio
// buttons, the order of the pages on an N-up sheet as a drop-down list, and
// the picture of the arrangement they give. The page-layout buttons offer
// no booklet: a booklet is set by its own dialog, and while "BookletLayout"
// is "On" applying the buttons keeps "Booklet". With two pages a sheet the
// horizontal orders have names of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BitmapControls.h"
#include "Controls.h"
#include "DspInfo.h"
#include "NupBookletPictures.h"

namespace Kzpf {

class CDspInfo_PageLayout : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  // The feature's options without "Booklet".
  bool LoadOptions(std::vector<DspOption>& out) const override;
  // The current value's item, item 0 when it has none (a booklet).
  bool SyncSelection() override;
  // With "BookletLayout" "On" the value is "Booklet" whatever is selected.
  bool ApplySelection() override;
};

class CDspInfo_ImageOrder : public CDspInfo_Select {
 public:
  CDspInfo_ImageOrder(IDataMgr& data, std::u16string regularHorz2Up, std::u16string converseHorz2Up)
      : CDspInfo_Select(data, nullptr),
        regularHorz2Up_(std::move(regularHorz2Up)),
        converseHorz2Up_(std::move(converseHorz2Up)) {}
  // "MultipleUp" is read at every call, so the names follow it at once.
  std::u16string GetOptionDisplayName(int index) const override;

 private:
  std::u16string regularHorz2Up_;
  std::u16string converseHorz2Up_;
};

class CRadioButtons_PageLayout : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  bool Init(CToolTip* toolTip) override;
};

// The image-order binding (texts 13423 and 13424 for the two-up names).
bool InitImageOrderControl(CCtrlBase& control, CToolTip* toolTip);

class CComboBox_ImageOrder : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
};

class CIconicComboBox_ImageOrder : public CIconicComboBox {
 public:
  using CIconicComboBox::CIconicComboBox;
  bool Init(CToolTip* toolTip) override;
};

// The picture of the page arrangement: N-up with its order and borders,
// a booklet (with N-up from its own table), or a poster.
class CBitmapCtrl_NupBooklet : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  int32_t GetBitmapID() override;
  bool NeedsRedraw(uint32_t, bool) override { return true; }

  // The picture of the settings `read` gives.
  int32_t PictureFor(const CNupBookletPictures::Reader& read) const;
  // The booklet-with-N-up picture of a cell, 0 for none.
  static int32_t BookletNupPicture(int cell);
  static int BookletNupCell(const CNupBookletPictures::Reader& read);

 private:
  CNupBookletPictures pictures_;
};

}  // namespace Kzpf
