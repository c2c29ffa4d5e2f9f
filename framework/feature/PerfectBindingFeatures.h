// The paper sizes of perfect binding: the body ("BodyPaperSize"), the cover
// ("CoverPaperSize") and the trimmed book ("FinishingSize"). Their options
// are those of "PaperSize", their dimensions the description's own
// "*MMDimensions:"; the free size of the finished book is worked out from
// the cut method, the body paper and the allowed finishing range. The
// factory makes them by keyword.
#pragma once

#include <cstdint>
#include <set>
#include <map>
#include <string>
#include <utility>

#include <windows.h>

#include "Feature.h"
#include "PaperSizeFeatures.h"

namespace Kzpf {

// "BodyPaperSize"; the base of the other two.
class CFeature_PaperSize_PerfectBinding : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;

  // The "PaperSize" list of kind 15, filtered by the feature's own macro.
  HRESULT GetOptionList(const char* const** options, DWORD* count) override;
  // "PaperDimension" from "*MMDimensions:" (times 100) where the option has
  // it; everything else from "PaperSize".
  HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                             DWORD* size) override;

 protected:
  HRESULT EnsurePaperDimensionMap();
  HRESULT LookupMappedDimension(const char* option, DWORD* type, const BYTE** data, DWORD* size);

  // option keyword -> (width, length)
  std::map<std::string, std::pair<int32_t, int32_t>> PaperDimensionMap;

 private:
  std::set<std::string> optionTexts_;
};

// "CoverPaperSize": "Tabloid" where the country rule gives "Letter", else
// "A3".
class CFeature_PaperSize_PerfectBinding_CoverPaperSize : public CFeature_PaperSize_PerfectBinding {
 public:
  using CFeature_PaperSize_PerfectBinding::CFeature_PaperSize_PerfectBinding;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

 public:
  const char* GetRegionalDefaultOption() override;
};

// "FinishingSize": the "PaperDimension" of "SpecifySize" is derived.
class CFeature_PaperSize_PerfectBinding_FinishingSize : public CFeature_PaperSize_PerfectBinding {
 public:
  // Reads the finishing limits ("*MinValue:"/"*MaxValue:" of
  // "FinishingSizeLength" and "FinishingSizeWidth"); limits that cannot be
  // read yet are read again when the size is worked out.
  CFeature_PaperSize_PerfectBinding_FinishingSize(IDeviceModelMgr* manager, CDeviceModelContainer* container,
                                                  const char* keyword, const DxdNodeKey& node,
                                                  BYTE needOptionUpdate);

  // "PaperDimension" of "SpecifySize": the derived size; E_FAIL when the cut
  // method needs the finishing limits and they cannot be read.
  HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                             DWORD* size) override;

  // ---- Not part of the slot contract ----
  bool LimitsRead() const { return limitsRead_; }

 private:
  bool ReadLimits();
  HRESULT ComputeFinishingSize(DWORD* type, const BYTE** data, DWORD* size);

  int32_t finishing_[2] = {0, 0};  // width, length (times 100)
  int32_t lengthMin_ = 0;
  int32_t lengthMax_ = 0;
  int32_t widthMin_ = 0;
  int32_t widthMax_ = 0;
  bool limitsRead_ = false;
};

}  // namespace Kzpf
