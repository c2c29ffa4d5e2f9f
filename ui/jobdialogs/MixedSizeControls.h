// Mixed paper sizes: a job may mix the two sizes of one pair (A3 with A4,
// B4 with B5, Tabloid with Letter, 8KAI with 16KAI, 8KAI_GCO with
// 16KAI_GCO). The mixed-size dialog switches it on ("EnableMixSizePrint"),
// sets the partner pages' orientation and the image rotation, and shows
// the partner size, a line of explanation and a picture of how the pages
// come out. Which sizes count as small and as big is the description's
// ("@CM_PaperSize_Small", "@CM_PaperSize_Big").
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "BitmapControls.h"
#include "Controls.h"
#include "DspTab.h"
#include "PaperTexts.h"  // GetMixedSizePairPaper

namespace Kzpf {

// The current "PaperSize" is one of the macro's values for "PaperSize".
bool IsCurrentPaperSizeInMacro(IDataMgr& data, const std::string& macro);

// Marked open ("IsOpenMixSizeDialog", through the constraint engine so
// the description's rules see it) until OK or Cancel.
class CDlgMixedSizeSettings : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  // A control that does not validate keeps the dialog, and the mark, open.
  INT_PTR OnOK(CMsgInfo& msg) override;
  INT_PTR OnCancel(CMsgInfo& msg) override;
};

// The partner size's name; the feature's name goes to the label item, in
// the title font.
class CStaticText_MixPageSize : public CStaticText {
 public:
  using CStaticText::CStaticText;
  LRESULT Update(CMsgInfo& msg) override;
  int GetTitleID() const override { return CCtrlBase::GetTitleID(); }
  void ApplyFont() override { CCtrlBase::ApplyFont(); }
};

// One of two explanations ("MixSizeInfo_A", "MixSizeInfo_B") by the paper,
// the rotation and the two orientations.
class CStaticText_MixPageInfo : public CStaticText {
 public:
  using CStaticText::CStaticText;
  LRESULT Update(CMsgInfo& msg) override;

  virtual bool IsSmallPaperSize(const std::string& paper);
  virtual bool IsBigPaperSize(const std::string& paper);
  virtual bool IsOrientationOption(const std::string& value);
  virtual bool SetInfoText(const std::u16string& text);
  virtual bool SelectTextForSmallPaper(const std::string& rotation);
  virtual bool SelectTextForBigPaper(const std::string& rotation);

 private:
  bool SelectText(const std::string& rotation, const char* orientation, const char* partnerOrientation);
};

// The eight settings the general mixed-size picture is chosen by, in key
// order, with what each holds before it is first read.
struct MixedPictureValues {
  std::array<std::string, 8> values{"None", "Off", "LeftBind", "Portrait", "Portrait", "Off", "Off", "A4"};
  static const std::array<const char*, 8>& Features();
};

// The general mixed-size picture: one ready-made bitmap per combination of
// the pair's sizes, orientations, rotation, staple, punch and Z-fold.
class CBitmapCtrl_MixBitmap : public CBitmapCtrl {
 public:
  static constexpr int32_t kPlainPortrait = 56568;
  static constexpr int32_t kPlainLandscape = 56569;

  CBitmapCtrl_MixBitmap(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);

  // The check box on screen decides, so the picture follows it before the
  // setting is applied.
  int32_t GetBitmapID() override;
  bool NeedsRedraw(uint32_t, bool) override { return true; }
  // The template's place and size stay.
  void SetWindowRect(const RECT&) override {}

  virtual int32_t GetMixedPictureId();
  virtual int32_t GetPlainPictureId();
  virtual void LoadPictureTable();

  // The picture key of the values; false when one of them has no
  // contribution (the plain portrait picture then).
  static bool PictureKey(const MixedPictureValues& values, uint32_t& key);
  // The 770 keys and their pictures.
  static const std::map<uint32_t, int32_t>& PictureTable();
  const MixedPictureValues& CurrentValues() const { return current_; }

 private:
  std::map<uint32_t, int32_t> pictures_;
  // Per control: two sheets open at once each keep their own last values.
  MixedPictureValues current_;
};

// The second pattern's picture, chosen by the stored settings.
class CBitmapCtrl_MixBitmap_Second : public CBitmapCtrl {
 public:
  static constexpr int32_t kPlainPortrait = 27264;
  static constexpr int32_t kPlainLandscape = 27265;

  using CBitmapCtrl::CBitmapCtrl;
  int32_t GetBitmapID() override;
  bool NeedsRedraw(uint32_t, bool) override { return true; }

  // 0 for none (an unreadable setting, a paper in neither list).
  static uint32_t LayoutCode(IDataMgr& data);
  // The picture of a layout code, 0 when the table has none.
  static int32_t PictureOfCode(uint32_t code);
};

}  // namespace Kzpf
