// Paper-size features derived from "PaperSize": the output size, the custom
// size entries, the margin entries' sizes and the preview and navigator
// sizes. The factory makes them by keyword.
//
// For now each class has the behaviour of its base; their own lists and
// attributes come with the classes' full implementation.
#pragma once

#include "Feature.h"
#include "PaperSizeFeatures.h"

namespace Kzpf {

// "CustomPageWidth", "CustomPageLength".
class CFeature_CustomSize : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "OutputPaperSize".
class CFeature_OutputPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
};

// "MarginsEntry1_PaperSize" to "MarginsEntry6_PaperSize".
class CFeature_MarginsPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
};

// "wmPreviewPaperSize".
class CFeature_wmPreviewPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
};

// "MFNaviPaperSize".
class CFeature_MFNaviPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
};

}  // namespace Kzpf
