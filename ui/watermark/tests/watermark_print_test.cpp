// The watermark settings as the print-time decoration reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "DeviceModelMgr.h"
#include "WatermarkPrint.h"

namespace {

using namespace Kzpf;

class WmSettings : public CDeviceModelMgr {
 public:
  using CDeviceModelMgr::GetValue;
  std::map<std::string, std::string> values;
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }
  HRESULT GetValue(const std::string& feature, int& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    value = std::atoi(it->second.c_str());
    return S_OK;
  }
};

TEST(WatermarkPrint, SettingsReadAgainAtPrintTime) {
  WmSettings s;
  struct Position {
    const char* value;
    uint16_t code;
  } positions[] = {{"LeftTop", 0x0101}, {"Center", 0x0202}, {"RightBottom", 0x0303}, {"center", 0}, {"", 0}};
  for (const Position& p : positions) {
    s.values["wmPosition"] = p.value;
    EXPECT_EQ(GetWatermarkPositionCode(&s), p.code) << p.value;
  }
  s.values.erase("wmPosition");
  EXPECT_EQ(GetWatermarkPositionCode(&s), 0);
  for (const auto& [value, kind] : {std::pair{"Off", 0}, {"Circle", 2}, {"Square", 1}, {"Star", 1}}) {
    s.values["wmBorder"] = value;
    EXPECT_EQ(GetWatermarkBorderKind(&s), kind) << value;
  }
  LOGFONTW font{};
  font.lfHeight = 72;
  s.values["wmAngle"] = "45";
  LOGFONTW device = BuildWatermarkFont(&s, 600, font);
  EXPECT_EQ(device.lfHeight, -600);
  EXPECT_EQ(device.lfEscapement, 450);
  EXPECT_EQ(device.lfOrientation, 450);
  s.values["wmAngle"] = "-90";
  EXPECT_EQ(BuildWatermarkFont(&s, 600, font).lfEscapement, 2700) << "taken mod 360";
  s.values.erase("wmAngle");
  EXPECT_EQ(BuildWatermarkFont(&s, 600, font).lfEscapement, 0);
  EXPECT_EQ(BlendTowardWhite(RGB(255, 0, 0), 50), RGB(255, 127, 127));
  EXPECT_EQ(BlendTowardWhite(RGB(255, 0, 0), 400), RGB(255, 0, 0)) << "density clamped";
}

}  // namespace
