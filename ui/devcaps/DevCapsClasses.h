// The capability classes: papers (the "PaperSize" options with their form
// numbers, names and sizes, and the spooler's form the DEVMODE selects),
// extents, input bins ("InputBin" and its "*DdmMap:" numbers), resolutions,
// and the single values. Each builds its list once, at its first
// computation.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "DevCaps.h"

#define DCTT_BITMAP 0x1
#define DCTT_DOWNLOAD 0x2
#define DCTT_SUBDEV 0x4

namespace Kzpf {

class CDevCap_PaperCaps : public CDevCaps {
 public:
  // `postScript`: the Pscript variant, which lists each option a second
  // time under its DEVMODE paper number when that differs from its form
  // number, ends with the custom size (256) and names papers by their form
  // names. It reads the spooler's forms when it is made.
  CDevCap_PaperCaps(IDeviceModelMgr* manager, CDevCapsCache* cache, HANDLE printer, bool postScript = false);
  bool IsCapability(WORD index) const override {
    return index == DC_PAPERS || index == DC_PAPERSIZE || index == DC_PAPERNAMES;
  }

 protected:
  bool Compute(WORD index, void* output, DWORD* result) override;
  bool ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) override;
  std::u16string CapabilityName(WORD index) const override;
  DWORD OutputSize(WORD index, DWORD count) const override;
  bool ChecksFormsDatabase() const override { return true; }
  bool ReadCacheLongTime(WORD index, void* output, DWORD* result, bool compute) override;
  bool IsConfigurationChanged(int mode) override;

 private:
  struct Form {
    WORD number;
    POINT size;  // tenths of a millimetre
    DWORD formType;
    std::string keyword;
    std::u16string formName;
    std::u16string displayName;
  };
  struct SpoolerForm {
    std::u16string name;
    SIZE size;  // thousandths of a millimetre
  };
  bool BuildFormList();
  bool AddOption(const std::string& option);
  void AddCurrentForm();
  bool AddFormByNumber(long number, const Form& record);
  bool MakeCustomSizeRecord(Form* record);
  void LoadSpoolerForms();
  const std::u16string& ListedName(const Form& form) const { return postScript_ ? form.formName : form.displayName; }
  void Fill(WORD index, void* output) const;
  bool CustomFormSelected(bool compute) const;
  HANDLE printer_;
  bool postScript_;
  std::vector<Form> forms_;
  std::vector<SpoolerForm> spoolerForms_;
};

class CDevCap_ExtentCaps : public CDevCaps {
 public:
  CDevCap_ExtentCaps(IDeviceModelMgr* manager, CDevCapsCache* cache) : CDevCaps(manager, cache, S_OK) {}
  bool IsCapability(WORD index) const override { return index == DC_MINEXTENT || index == DC_MAXEXTENT; }

 protected:
  bool Compute(WORD index, void* output, DWORD* result) override;
  bool ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) override;
  std::u16string CapabilityName(WORD index) const override;
  bool IsConfigurationChanged(int mode) override;

 private:
  std::vector<POINT> sizes_;
};

class CDevCap_InputBinCaps : public CDevCaps {
 public:
  CDevCap_InputBinCaps(IDeviceModelMgr* manager, CDevCapsCache* cache)
      : CDevCaps(manager, cache, kDevCapsFullReplacement) {}
  bool IsCapability(WORD index) const override { return index == DC_BINS || index == DC_BINNAMES; }

 protected:
  bool Compute(WORD index, void* output, DWORD* result) override;
  bool ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) override;
  std::u16string CapabilityName(WORD index) const override;
  DWORD OutputSize(WORD index, DWORD count) const override;
  bool IsConfigurationChanged(int mode) override;

 private:
  struct Bin {
    WORD number;
    std::u16string name;
  };
  bool BuildBinList();
  // The devmode emulation's {reported, option} bin-number pairs of the
  // driver's ".cfg" file; false when emulation is off or maps nothing.
  bool LoadBinEmulation(std::vector<std::pair<DWORD, DWORD>>* pairs);
  // Bins that the settings hide (constraint level 10) leave the list.
  void RemoveHiddenBins();
  void Fill(WORD index, void* output) const;
  std::vector<Bin> bins_;
};

class CDevCap_EnumResolutions : public CDevCaps {
 public:
  CDevCap_EnumResolutions(IDeviceModelMgr* manager, CDevCapsCache* cache)
      : CDevCaps(manager, cache, kDevCapsFullReplacement) {}
  bool IsCapability(WORD index) const override { return index == DC_ENUMRESOLUTIONS; }
  bool UpdateLongTimeCache(WORD index, int mode, bool onlyIfChanged) override;

 protected:
  bool Compute(WORD index, void* output, DWORD* result) override;
  bool ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) override;
  std::u16string CapabilityName(WORD) const override { return u"DC_ENUMRESOLUTIONS"; }
  DWORD OutputSize(WORD, DWORD count) const override { return count * 8; }
  bool ReadCacheLongTime(WORD index, void* output, DWORD* result, bool compute) override;

 private:
  std::vector<std::pair<LONG, LONG>> resolutions_;
};

// A single value read from one setting. `read` tells whether the last
// answer came from the setting (an unread one is the caller's own DWORD and
// is not cached).
class CDevCap_SingleValue : public CDevCaps {
 public:
  CDevCap_SingleValue(IDeviceModelMgr* manager, CDevCapsCache* cache, WORD index, const char16_t* name)
      : CDevCaps(manager, cache, S_OK), index_(index), name_(name) {}
  bool IsCapability(WORD index) const override { return index == index_; }

 protected:
  bool ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) override;
  std::u16string CapabilityName(WORD) const override { return name_; }
  bool LastAnswerRead() const override { return read_; }
  bool read_ = true;

 private:
  WORD index_;
  const char16_t* name_;
};

class CDevCap_Duplex : public CDevCap_SingleValue {
 public:
  CDevCap_Duplex(IDeviceModelMgr* manager, CDevCapsCache* cache)
      : CDevCap_SingleValue(manager, cache, DC_DUPLEX, u"DC_DUPLEX") {}

 protected:
  bool Compute(WORD index, void* output, DWORD* result) override;
};

class CDevCap_Staple : public CDevCap_SingleValue {
 public:
  CDevCap_Staple(IDeviceModelMgr* manager, CDevCapsCache* cache)
      : CDevCap_SingleValue(manager, cache, DC_STAPLE, u"DC_STAPLE") {}

 protected:
  bool Compute(WORD index, void* output, DWORD* result) override;
};

class CDevCap_ColorDevice : public CDevCap_SingleValue {
 public:
  CDevCap_ColorDevice(IDeviceModelMgr* manager, CDevCapsCache* cache)
      : CDevCap_SingleValue(manager, cache, DC_COLORDEVICE, u"DC_COLORDEVICE") {}
  bool UpdateLongTimeCache(WORD index, int mode, bool onlyIfChanged) override;

 protected:
  bool Compute(WORD index, void* output, DWORD* result) override;
  bool ReadCacheLongTime(WORD index, void* output, DWORD* result, bool compute) override;
};

// A constant answered in the first pass (TrueType, orientation, collate).
class CDevCap_Constant : public CDevCaps {
 public:
  CDevCap_Constant(IDeviceModelMgr* manager, WORD index, DWORD value)
      : CDevCaps(manager, nullptr, S_OK), index_(index), value_(value) {}
  bool IsCapability(WORD index) const override { return index == index_; }

 protected:
  bool Compute(WORD, void*, DWORD* result) override {
    *result = value_;
    return true;
  }

 private:
  WORD index_;
  DWORD value_;
};

// Collation under Pscript: whether the printer can hold a job to collate
// its copies, from the metafile spooling and its disks. Computed with the
// call's settings only (the first pass answers nothing), never cached.
class CDevCap_CollateCaps_PS : public CDevCaps {
 public:
  explicit CDevCap_CollateCaps_PS(IDeviceModelMgr* manager) : CDevCaps(manager, nullptr, S_OK) {}
  bool IsCapability(WORD index) const override { return index == DC_COLLATE; }
  bool Query(WORD index, bool compute, void* output, DWORD* result) override;

 protected:
  bool Compute(WORD index, void* output, DWORD* result) override;
  bool ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) override;
};

class CDevCap_NupCaps : public CDevCaps {
 public:
  explicit CDevCap_NupCaps(IDeviceModelMgr* manager) : CDevCaps(manager, nullptr, kDevCapsFullReplacement) {}
  bool IsCapability(WORD index) const override { return index == DC_NUP; }

 protected:
  bool Compute(WORD, void* output, DWORD* result) override;
};

}  // namespace Kzpf
