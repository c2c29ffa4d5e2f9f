// The finishing preview: the small picture of how the printed sheet comes
// out (sheet, page images, back page, staples, punch holes, booklet, poster
// and perfect binding) with a column of six status icons and their tips.
// The settings are reduced to a record of small codes; the picture is a list
// of layers looked up in fixed tables by those codes, drawn over the key
// colour and presented over the background pattern. The control writes no
// setting.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BitmapControls.h"

namespace Kzpf {

class CToolTip;
class IDataMgr;

// The settings the picture is made of, as codes. Every field starts at 0.
struct FinishingState {
  uint16_t nupOrientation = 0;     // "NupOrientation": Auto 0, Portrait 1, other 2
  uint16_t orientation = 0;        // Portrait 1, other 2
  uint16_t sheetOrientation = 0;   // effective sheet orientation: Portrait 1, other 2
  uint32_t collate = 0;
  uint16_t duplex = 0;             // None 1, long edge 2, other 3
  uint16_t monochrome = 0;
  uint32_t transparencies = 0;     // "OHPInsertEnabled" not "Off"
  uint16_t nup = 0;                // 1, 2, 4, 8, 9, 16, other 32
  uint16_t imageOrder = 0;         // 2-up: 1, 2, other 0; else 3, 4, 5, other 6
  uint16_t pageLayout = 0;         // None 0, Poster 1, other 2
  uint16_t posterMode = 0;         // rows << 8 | columns
  uint32_t cropMarks = 0;
  uint8_t watermark = 0;
  uint16_t stapleCode = 0;         // 0-15
  uint16_t punchCode = 0;          // 0-5
  uint16_t bindEdge = 0;           // "BindEdge" not "LeftTop"
  uint8_t subsets = 0;             // NoSubsets 0, AutoSubsets 1, other 2
  uint8_t imageRotation = 0;       // Off 0, Landscape 1, Portrait 2, other 3
  uint8_t transparenciesPrinted = 0;
  uint8_t punchHoles = 0;          // 3Hole 2, 4Hole 1, other 0
  uint32_t bookletFoldStaple = 0;
  uint8_t banner = 0;              // None 2, StartPage 1, other 0
  uint16_t frontCover = 0;
  uint32_t frontCoverPrinted = 0;  // the rule of most device platforms
  uint16_t frontCoverSides = 0;    // the "Morvane" rule: 1Sided 3, 2Sided 1, other 0
  uint16_t backCover = 0;
  uint16_t separators = 0;
  uint8_t formOverlay = 0;
  uint32_t mixedSizes = 0;
  uint8_t foldCode = 0;            // 0-6
  uint8_t zFoldOrientation = 0;    // "ZFoldHalfSheetOrientation" not "LeftBind"
  uint8_t foldOutside = 0;
  uint32_t headerFooter = 0;
  uint32_t perfectBinding = 0;
  uint8_t bindingPosition = 0;     // TopBind 1, RightBind 2, other 0

  bool operator==(const FinishingState&) const = default;
};

// One picture of the preview: bitmap id of the "Layout" libraries, its
// top-left corner in client pixels, and its group (1 sheet and colour,
// 2 page images and icons, 3 staples and punch holes; not used to draw).
struct FinishingLayer {
  int32_t id;
  int32_t x;
  int32_t y;
  int32_t group;
  bool operator==(const FinishingLayer&) const = default;
};

// The layers for a state, in drawing order. `kova` and `postscript` are the
// page language; `morvane` is the device platform read at drawing time
// (the covers icon decides printed front covers by it).
std::vector<FinishingLayer> ComposeFinishingLayers(const FinishingState& state, bool kova, bool postscript,
                                                   bool morvane);

// The current settings as codes; an unreadable setting matches no option.
FinishingState ReadFinishingState(IDataMgr& data, const std::string& pdl);
// False for a grey output of a colour job or a monochrome job.
bool IsColourOutput(IDataMgr& data);

inline constexpr UINT kFinishingTipFirstId = 23300;
inline constexpr int kFinishingTipCount = 6;
inline constexpr size_t kFinishingTipChars = 255;

class CFinishingBitmap;

// The six icons' tips: each a rectangle over its icon and a text of at most
// 255 characters naming the settings the icon stands for.
class CFinishingBitmapTT {
 public:
  struct Tip {
    bool shown = false;
    std::u16string text;
  };

  CFinishingBitmapTT(CToolTip* toolTip, IDataMgr& data) : toolTip_(toolTip), data_(data) {}
  virtual ~CFinishingBitmapTT() = default;

  virtual bool RegisterTips();
  // False and nothing changed without a dialog or registered tips.
  virtual bool UpdateTips(HWND dialog, int controlId);
  virtual void BuildTipTexts();

  const std::array<Tip, kFinishingTipCount>& Tips() const { return tips_; }
  static RECT TipRect(int index, const RECT& control);

 private:
  bool AppendFeatureOption(std::u16string& work, const std::string& feature);
  bool AppendStringId(std::u16string& work, UINT id);
  void AppendText(std::u16string& work, const std::u16string& text);
  enum { kTipEmpty, kTipShown, kTipFailed };
  int BuildTip(int index, std::u16string& work);

  CToolTip* toolTip_;  // the dialog's, not owned
  IDataMgr& data_;
  bool registered_ = false;
  std::array<Tip, kFinishingTipCount> tips_{};
};

class CFinishingBitmap : public CBitmapCtrl {
 public:
  CFinishingBitmap(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CFinishingBitmap() override;

  bool Init(CToolTip* toolTip) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  // Redraws only when a code of the state changed; the first update keeps
  // the state for the first paint.
  LRESULT Update(CMsgInfo& msg) override;
  bool IsToolTipEnabled() override { return true; }
  LRESULT OnPaint() override;
  void SetWindowRect(const RECT&) override {}

  virtual void PrepareWindow();
  // The layers of the cached state into the layer list.
  virtual void BuildLayers();
  // The layers drawn on the key colour, shown over the background pattern.
  virtual void PaintCanvas(HDC dc, int width, int height);

  const FinishingState* CachedState() const { return state_.get(); }
  const std::string& Language() const { return language_; }
  CFinishingBitmapTT* TipManager() const { return tips_.get(); }
  int RedrawCount() const { return redraws_; }

 protected:
  // The picture drawn again at the next paint.
  void InvalidatePicture();

  std::unique_ptr<FinishingState> state_;

 private:
  std::unique_ptr<CFinishingBitmapTT> tips_;
  std::string language_;
  int redraws_ = 0;
};

}  // namespace Kzpf
