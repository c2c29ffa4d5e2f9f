// A device-model manager that answers the writers' reads from maps, for the
// tests of single writers and of the makers: settings (feature -> value),
// global attributes, feature and option attributes, option lists, binary
// values, and the features a constraint hides. Anything not in a map cannot
// be read. The job data goes with it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AttributeTables.h"
#include "DeviceModelMgr.h"
#include "JclWriter.h"
#include "JobClock.h"
#include "JobAttributeTable.h"

namespace jobtest {

class FakeSettings : public Kzpf::CDeviceModelMgr, public kzfwtest::AttributeTables {
 public:
  FakeSettings();
  ~FakeSettings() override;

  using Kzpf::CDeviceModelMgr::GetFeatureAttribute;
  using Kzpf::CDeviceModelMgr::GetGlobalAttribute;
  using Kzpf::CDeviceModelMgr::GetOptionAttribute;
  using Kzpf::CDeviceModelMgr::GetOptionList;
  using Kzpf::CDeviceModelMgr::GetValue;
  using Kzpf::CDeviceModelMgr::SetValue;

  HRESULT GetValue(const std::string& feature, BYTE* buffer, DWORD* size) override;
  HRESULT GetValue(const std::string& feature, std::u16string& value) override;
  HRESULT GetValue(const std::string& feature, int& value) override;
  HRESULT GetValue(const std::string& feature, std::string& value) override;
  HRESULT SetValue(const std::string& feature, const std::string& value) override;
  HRESULT GetGlobalAttribute(const std::string& key, std::string& value) override;
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key,
                              std::vector<std::string>& values) override;
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             std::vector<std::string>& values) override;
  HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) override;
  bool IsFeatureShown(const std::string& feature) override;
  bool PrepareConstraintHandler() override { return true; }

  // "*CapSupport_<name>:" "True".
  void Capability(const std::string& name) { globals["*CapSupport_" + name + ":"] = "True"; }
  void OptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                       std::vector<std::string> values) {
    optionAttributes[{feature, option, key}] = std::move(values);
  }

  std::map<std::string, std::string> values;  // UTF-8
  std::map<std::string, std::vector<std::string>> optionLists;
  std::set<std::string> hidden;
  std::vector<std::pair<std::string, std::string>> writes;  // SetValue calls, in order
};

// A writer of type W over the settings and the job data, run for the PDL
// kind; what it wrote.
template <class W>
std::string RunWriter(FakeSettings& settings, Kzpf::JobAttributeTable& table, int32_t kind = Kzpf::kPdlPcl,
                      const Kzpf::JclJobNumbers* numbers = nullptr, bool* refused = nullptr) {
  W writer(&settings, &table);
  writer.SetPdlKind(kind);
  writer.SetJobNumbers(numbers);
  std::string out;
  writer.Write(out);
  if (refused != nullptr) *refused = writer.RefusedJob();
  return out;
}

// A job-attribute line with the PCL line end.
inline std::string Attr(const std::string& key, const std::string& value) {
  return "@PJL SET JOBATTR=\"@" + key + "=" + value + "\"\n";
}
inline std::string Set(const std::string& name, const std::string& value) {
  return "@PJL SET " + name + "=" + value + "\n";
}

// A local time that a test fixes.
class FixedClock : public Kzpf::IJobClock {
 public:
  explicit FixedClock(SYSTEMTIME now);
  ~FixedClock() override;
  SYSTEMTIME LocalTime(int64_t secondsFromNow) override;

 private:
  SYSTEMTIME now_;
  Kzpf::IJobClock* previous_;
};

SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace jobtest
