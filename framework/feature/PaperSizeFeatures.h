// The paper-size features: the common base of every paper-size feature and
// "PaperSize" itself in its Unidrv and Pscript forms. The factory makes them
// by keyword.
//
// For now each class has the behaviour of CFeature_PlugIn; the paper lists,
// forms and regional defaults come with the classes' full implementation.
#pragma once

#include "Feature.h"

namespace Kzpf {

// "BookletOutputPaperSize", "SPPaperSize", "SPPaperSize2nd"; the base of the
// other paper-size features.
class CFeature_PaperSize_Common : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

class CFeature_PaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
};

// "PaperSize" under Pscript.
class CFeature_PaperSize_PS : public CFeature_PaperSize {
 public:
  using CFeature_PaperSize::CFeature_PaperSize;
};

// "PaperSize" under Unidrv.
class CFeature_PaperSize_Uni : public CFeature_PaperSize {
 public:
  using CFeature_PaperSize::CFeature_PaperSize;
};

}  // namespace Kzpf
