/*
 * Text, number and option-list reads look their feature up in the public maps a test fills, and
 * return E_FAIL when it is absent. SetValue stores into the same map, so a later read sees the
 * written value. Binary and attribute reads go straight to the inherited Answer functions.
 * FixedClock puts itself in as the job clock for as long as it lives.
 */
#include "fake_settings.h"

#include <cstring>

#include "KzText.h"

namespace jobtest {

FakeSettings::FakeSettings() = default;
FakeSettings::~FakeSettings() = default;

HRESULT FakeSettings::GetValue(const std::string& feature, BYTE* buffer, DWORD* size) {
  return AnswerBinary(feature, buffer, size);
}

HRESULT FakeSettings::GetValue(const std::string& feature, std::u16string& value) {
  const auto found = values.find(feature);
  if (found == values.end()) return E_FAIL;
  value = Kzpf::Utf8ToWide(found->second);
  return S_OK;
}

HRESULT FakeSettings::GetValue(const std::string& feature, int& value) {
  const auto found = values.find(feature);
  // Cleared before the lookup result is checked, so a failed read leaves 0; the wide-text overload
  // leaves its output untouched instead.
  value = 0;
  if (found == values.end()) return E_FAIL;
  // Text that doesn't start with a number still succeeds: "12x" reads as 12 and "On" as 0.
  value = std::atoi(found->second.c_str());
  return S_OK;
}

HRESULT FakeSettings::GetValue(const std::string& feature, std::string& value) {
  const auto found = values.find(feature);
  if (found == values.end()) {
    value.clear();
    return E_FAIL;
  }
  value = found->second;
  return S_OK;
}

HRESULT FakeSettings::SetValue(const std::string& feature, const std::string& value) {
  // The log keeps repeated writes to one feature, while the map holds just the last.
  writes.emplace_back(feature, value);
  values[feature] = value;
  return S_OK;
}

HRESULT FakeSettings::GetGlobalAttribute(const std::string& key, std::string& value) { return AnswerGlobal(key, value); }

HRESULT FakeSettings::GetFeatureAttribute(const std::string& feature, const std::string& key,
                                          std::vector<std::string>& out) {
  return AnswerFeatureAttribute(feature, key, out);
}

HRESULT FakeSettings::GetOptionAttribute(const std::string& feature, const std::string& option,
                                         const std::string& key, std::vector<std::string>& out) {
  return AnswerOptionAttribute(feature, option, key, out);
}

HRESULT FakeSettings::GetOptionList(const std::string& feature, std::vector<std::string>& options, int /*flags*/) {
  const auto found = optionLists.find(feature);
  if (found == optionLists.end()) return E_FAIL;
  // Appends, so options already in the caller's list stay in front.
  options.insert(options.end(), found->second.begin(), found->second.end());
  return S_OK;
}

bool FakeSettings::IsFeatureShown(const std::string& feature) { return hidden.count(feature) == 0; }

SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

// now_ is declared first and so is set before this clock is published; nested clocks must end in
// reverse order to restore previous_ correctly.
FixedClock::FixedClock(SYSTEMTIME now) : now_(now), previous_(Kzpf::SetJobClock(this)) {}
FixedClock::~FixedClock() { Kzpf::SetJobClock(previous_); }

SYSTEMTIME FixedClock::LocalTime(int64_t secondsFromNow) {
  FILETIME file{};
  SystemTimeToFileTime(&now_, &file);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = file.dwLowDateTime;
  ticks.HighPart = file.dwHighDateTime;
  // FILETIME counts 100 ns ticks, so 60 seconds add 600000000; a negative offset wraps in the
  // unsigned sum and moves the time back.
  ticks.QuadPart += static_cast<ULONGLONG>(secondsFromNow * 10000000);
  FILETIME moved{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME result{};
  FileTimeToSystemTime(&moved, &result);
  return result;
}

}  // namespace jobtest
