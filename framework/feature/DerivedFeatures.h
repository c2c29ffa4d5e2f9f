// Description features whose values are derived from, or kept in step with,
// other settings (the core driver's input slot, the public DEVMODE's paper
// source, warnings, zoom and margin-shift values). The factory makes them by
// keyword.
//
// For now each class has the behaviour of CFeature_PlugIn; their own reads
// and writes come with the classes' full implementation.
#pragma once

#include <cstring>

#include "Feature.h"

namespace Kzpf {

// "InputBin". Its option map is built even without a core keyword, so that
// MapOptionToCore translates its options to the core driver's input slots.
class CFeature_InputBin : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "WarningDisplaying".
class CFeature_WarningDisplaying : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "DefaultSource". The factory sets the text that stands for the form
// source ("FormSource"), kept in a 16-byte buffer.
class CFeature_DefaultSource : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;

  static constexpr size_t kFormSourceSize = 16;

  // False, leaving the text as it was, for a null text or one that does not
  // fit the buffer with its terminator.
  bool SetFormSource(const char* text) {
    if (!text) return false;
    size_t length = strnlen(text, kFormSourceSize);
    if (length >= kFormSourceSize) return false;
    std::memcpy(formSource_, text, length + 1);
    return true;
  }
  const char* FormSource() const { return formSource_; }

 protected:
  char formSource_[kFormSourceSize] = {};
};

// "FunctionSettings".
class CFeature_FunctionSettings : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "SpecifyZoomValue".
class CFeature_SpecifyZoomValue : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "IndependentScaling".
class CFeature_IndependentScaling : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

// "MarginShiftPosition".
class CFeature_MarginShiftPosition : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
};

}  // namespace Kzpf
