// The fields that the description declares itself: every top-level
// "*Feature:" entry with a "*DdmMap:" child is published under that id, with
// the input kind of its "*InputType:" and the byte size of its "*DataType:".
// CDdmFeature is that catalogue (one per device-data manager, built on first
// use and kept: it depends on the description and the PDL kind only);
// CDdmAdpt_RequisiteFeatures makes six fields exist with fixed values where
// the description does not map their features.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include "DdmAdapter.h"

namespace Kzpf {

class CDeviceModelMgrDdm;

// Input types of a mapped feature, and the filter that takes every type.
inline constexpr int kDdmInputPickOne = 0;
inline constexpr int kDdmInputInteger = 1;
inline constexpr int kDdmInputText = 2;
inline constexpr int kDdmInputLogfont = 3;
inline constexpr int kDdmInputAny = 4;

struct DdmFeatureEntry {
  const char* feature = nullptr;  // owned by the description
  int inputType = kDdmInputPickOne;
  int size = 0;  // bytes
};

class CDdmFeature {
 public:
  // Reads "PDLKind" through the manager (empty when it cannot be read).
  explicit CDdmFeature(CDeviceModelMgrDdm* manager);
  CDdmFeature(const CDdmFeature&) = delete;
  CDdmFeature& operator=(const CDdmFeature&) = delete;

  virtual ~CDdmFeature();
  // Appends the mapped ids of that input type (every id for kDdmInputAny),
  // ascending.
  virtual void GetIds(std::vector<WORD>& ids, int inputType);
  // Empties `values`; a PickOne field's option values in option order, an
  // Integer field's minimum and maximum. False for an id not mapped and for
  // the other kinds.
  virtual bool GetPossibleValues(WORD id, std::vector<int32_t>& values);
  virtual bool GetFieldInfo(WORD id, std::string* feature, int* inputType, int* size);
  // The first option whose field value equals the value.
  virtual bool ValueToOption(WORD id, int32_t value, std::string* option);
  // The field value of an option of a PickOne field.
  virtual bool OptionToValue(WORD id, const std::string& option, int32_t* value);

 private:
  // Builds the map while it is empty (so a description without mapped
  // features is searched again on each call).
  void EnsureMap();
  // The field value of an option: "FormID" for "PaperSize", "*DdmMap:"
  // otherwise; false when it has none.
  bool OptionValue(const std::string& feature, const std::string& option, int32_t* value);

  std::map<WORD, DdmFeatureEntry> map_;
  CDeviceModelMgrDdm* manager_;  // the owner
  std::string pdlKind_;
};

class CDdmAdpt_RequisiteFeatures : public CDdmAdapter {
 public:
  explicit CDdmAdpt_RequisiteFeatures(CDeviceModelMgrDdm* manager);
  ~CDdmAdpt_RequisiteFeatures() override;

  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) override;
  HRESULT GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) override;
  void GetIds(std::vector<WORD>& ids) override;
  bool GetPossibleValues(WORD id, std::vector<int32_t>& values) override;
  // Whether GetIds yields at least one id.
  virtual bool HasIds();
};

}  // namespace Kzpf
