// Description features whose default is computed: from the user's locale,
// the customisation file, the description's resource libraries, another
// feature's value or an outside tool. The factory makes them by keyword.
//
// For now each class has the behaviour of CFeature_PlugIn; their own
// defaults come with the classes' full implementation.
#pragma once

#include <string>

#include "Feature.h"

namespace Kzpf {

// "Units", "PerfectBindingUnits".
class CFeature_Units : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "RegionalPaperSetting".
class CFeature_RegionalPaperSetting : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "SwitchPaperSize".
class CFeature_SwitchPaperSize : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "TrueTypeFont" (under Unidrv only), "TTOption".
class CFeature_TrueTypeFont : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "AccountingSystem". The factory sets the text that stands in when no
// accounting tool answers ("Standard").
class CFeature_AccountingSystem : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;

  void SetFallbackDefault(const std::string& text) { fallbackDefault_ = text; }
  const std::string& FallbackDefault() const { return fallbackDefault_; }

 protected:
  std::string fallbackDefault_;
};

// "FormFolder".
class CFeature_FormFolder : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "wmLogfont".
class CFeature_LogFont : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "SpecialPagesSummary".
class CFeature_SpecialPageSummary : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "wmPreviewInColor".
class CFeature_PreviewInColor : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

}  // namespace Kzpf
