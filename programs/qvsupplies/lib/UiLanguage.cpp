#include "UiLanguage.h"

#include <windows.h>

namespace qvsupplies {

bool UiLanguage::Detect() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) {
    ui_ = system_ = fallback_;
    return false;
  }
  ui_ = GetUserDefaultUILanguage();
  system_ = GetSystemDefaultLangID();
  if (!ui_) ui_ = system_;
  return true;
}

uint16_t UiLanguage::Select(int which) const {
  if (which == 0) return ui_;
  return ui_ != system_ && ui_ == fallback_ ? fallback_ : system_;
}

}  // namespace qvsupplies
