/*
 * Checks that the machine's "locale" setting accepts a name in either letter case or a decimal
 * LCID, falls back to en-US for an unknown name, and drives the user default's measure, paper size
 * and country code at once.
 */
#include <gtest/gtest.h>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/locale.h"

namespace {

class LocaleSettingTest : public qvtest::FreshMachine {};

// Tests run as a Letter country or an A4 country by naming the locale.
TEST_F(LocaleSettingTest, TheSettingMayNameTheLocale) {
  struct Case {
    const char* setting;
    LCID lcid;
    DWORD measure, paper, country;
  };
  for (const Case& c : {Case{"en-US", 1033, 1, 1, 1}, Case{"de-de", 1031, 0, 9, 49}, Case{"ja-JP", 1041, 0, 9, 81},
                        Case{"1041", 1041, 0, 9, 81}, Case{"xx-XX", 1033, 1, 1, 1}}) {
    qvplat::SetMachineSetting("locale", c.setting);
    EXPECT_EQ(GetUserDefaultLCID(), c.lcid) << c.setting;
    DWORD v[3] = {};
    LCTYPE types[3] = {LOCALE_IMEASURE, LOCALE_IPAPERSIZE, LOCALE_ICOUNTRY};
    // LOCALE_RETURN_NUMBER writes a DWORD into the text buffer, whose size counts WCHARs, hence 2.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, types[i] | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&v[i]),
                               2),
                2)
          << c.setting;
    EXPECT_EQ(v[0], c.measure) << c.setting;
    EXPECT_EQ(v[1], c.paper) << c.setting;
    EXPECT_EQ(v[2], c.country) << c.setting;
  }
}

}  // namespace
