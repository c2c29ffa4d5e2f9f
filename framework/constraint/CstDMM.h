// The view of the settings through which the constraint rules read values:
// the device-model manager's answers, overlaid by the trial values of a
// check in progress (the value a change proposes, and the values a
// resolution has reached so far), and the switch readings of macros while a
// check records them.
//
// One CCstDMM belongs to one handler (or to one macro evaluation) and serves
// one caller at a time. Keywords and values are narrow UTF-8 texts compared
// byte for byte.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

// The feature and value that each macro switch read during one check, in
// keyword order.
class CMacroSwitchMap {
 public:
  // Sets or replaces the feature's reading; 0.
  int Set(const std::string& feature, const std::string& value);
  const std::map<std::string, std::string>& GetMap() const { return readings_; }
  void Clear() { readings_.clear(); }

 private:
  std::map<std::string, std::string> readings_;
};

class CCstDMM {
 public:
  // `manager` is borrowed and may be null (every read then fails).
  explicit CCstDMM(IDeviceModelMgr* manager);
  CCstDMM(const CCstDMM&) = delete;
  CCstDMM& operator=(const CCstDMM&) = delete;

  virtual ~CCstDMM();
  // True for "PageOrder", else whether the manager lists the feature.
  virtual bool IsFeatureAvailable(const std::string& feature);
  virtual HRESULT GetFeatureList(std::vector<std::string>& features);
  // The manager's own option array of the feature (selector as GetOptionList).
  virtual HRESULT GetOptionListEx(const char* feature, const char* const** options, DWORD* count, int selector);
  // Appends the feature's options (selector 0: the available options).
  virtual HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, int selector);
  virtual HRESULT GetGlobalAttribute(const std::string& key, std::string& value);
  virtual HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key,
                                      std::vector<std::string>& values);
  virtual HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                                     std::vector<std::string>& values);
  // The trial value as wide text when there is one, else the manager's.
  virtual HRESULT GetValueW(const std::string& feature, std::u16string& value);
  // The trial value when there is one, else the committed value.
  virtual HRESULT GetValue(const std::string& feature, std::string& value);
  // The manager's value; trial values are not looked at.
  virtual HRESULT GetCommittedValue(const std::string& feature, std::string& value);
  virtual HRESULT SetTrialValueW(const std::string& feature, const std::u16string& value);
  virtual HRESULT SetTrialValueInt(const std::string& feature, int value);
  // Sets or replaces the feature's trial value; 0.
  virtual HRESULT SetTrialValue(const std::string& feature, const std::string& value);
  virtual void EraseTrialValue(const std::string& feature);
  virtual void ClearTrialValues();
  // In ascending byte order of the keyword.
  virtual const std::map<std::string, std::string>& GetTrialValues() const;
  virtual IDeviceModelMgr* GetDeviceModelMgr();
  // Wraps another manager, without trial values.
  virtual void Reset(IDeviceModelMgr* manager);
  // The switch map of the check in progress (borrowed), or null.
  virtual void SetSwitchMap(CMacroSwitchMap* map);
  virtual CMacroSwitchMap* GetSwitchMap();

 private:
  IDeviceModelMgr* manager_;  // not owned
  std::map<std::string, std::string> trialValues_;
  CMacroSwitchMap* switchMap_ = nullptr;  // not owned
};

}  // namespace Kzpf
