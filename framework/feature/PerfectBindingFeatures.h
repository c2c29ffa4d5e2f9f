// The paper sizes of perfect binding: the body, the cover and the finished
// size. The factory makes them by keyword.
//
// For now each class has the behaviour of its base; their own lists and
// defaults come with the classes' full implementation.
#pragma once

#include "Feature.h"
#include "PaperSizeFeatures.h"

namespace Kzpf {

// "BodyPaperSize".
class CFeature_PaperSize_PerfectBinding : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
};

// "CoverPaperSize".
class CFeature_PaperSize_PerfectBinding_CoverPaperSize : public CFeature_PaperSize_PerfectBinding {
 public:
  using CFeature_PaperSize_PerfectBinding::CFeature_PaperSize_PerfectBinding;
};

// "FinishingSize".
class CFeature_PaperSize_PerfectBinding_FinishingSize : public CFeature_PaperSize_PerfectBinding {
 public:
  using CFeature_PaperSize_PerfectBinding::CFeature_PaperSize_PerfectBinding;
};

}  // namespace Kzpf
