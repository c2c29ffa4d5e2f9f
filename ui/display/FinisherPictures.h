// The two pictures beside the paper tab's finishing summary: picture A shows
// the folding, stapling, booklet or collation the finisher will do, picture
// B the hole punching. Each picks one bitmap of the model's pictures from the
// current settings by a fixed decision table; 0 is no picture.
#pragma once

#include <cstdint>
#include <string>

#include "BitmapControls.h"

namespace Kzpf {

class IDataMgr;

// The feature reads exactly as the option; a feature that cannot be read
// equals no option.
bool IsFeatureOptionEqual(IDataMgr& data, const std::string& feature, const std::string& option);
// Mixed-size printing on the second pattern with the pages fitted to the
// orientation.
bool IsMixedSizeFitToOrientation(IDataMgr& data);

// The bitmap ids of the two pictures for the current settings.
int32_t FinisherPictureA(IDataMgr& data);
int32_t FinisherPictureB(IDataMgr& data);

class CBitmapCtrl_FinisherSummaryA : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  bool NeedsRedraw(uint32_t, bool) override { return true; }
  int32_t GetBitmapID() override { return FinisherPictureA(GetDataMgr()); }
};

class CBitmapCtrl_FinisherSummaryB : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  bool NeedsRedraw(uint32_t, bool) override { return true; }
  int32_t GetBitmapID() override { return FinisherPictureB(GetDataMgr()); }
};

}  // namespace Kzpf
