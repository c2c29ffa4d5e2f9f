// The languages the program's texts are chosen by: the user-interface
// language of Windows, the system's language and a fallback given by the
// settings.
#pragma once

#include <cstdint>

namespace qvsupplies {

class UiLanguage {
 public:
  explicit UiLanguage(uint16_t fallback) : system_(fallback), ui_(fallback), fallback_(fallback) {}
  // Languages already known (as Detect would find them).
  UiLanguage(uint16_t fallback, uint16_t system, uint16_t ui) : system_(system), ui_(ui), fallback_(fallback) {}
  // The user's interface language and the system's; false (both the
  // fallback) when the system's version cannot be read.
  bool Detect();
  void SetUiLanguage(uint16_t language) { ui_ = language; }
  uint16_t system() const { return system_; }
  // 0: the interface language; otherwise the fallback when the interface
  // language is it and differs from the system's, else the system's.
  uint16_t Select(int which) const;

 private:
  uint16_t system_, ui_, fallback_;
};

}  // namespace qvsupplies
