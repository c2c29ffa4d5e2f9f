// Numbered device parameters: the lookup's sources in order (cache, the
// device-model manager, the model's default image, the fallback), its rules
// and derived values, and the checked read.
#include <gtest/gtest.h>

#include "fakes.h"

namespace kzrtest {
namespace {

using kzr::GetDeviceParam;
using kzr::GetDeviceParamValue;

std::u16string TextParam(kzr::RendererContext* context, uint16_t number) {
  uint16_t type = 0;
  uint32_t length = 0;
  uint8_t value[8] = {};
  EXPECT_EQ(GetDeviceParam(number, context, &type, &length, value), kzr::kParamOk) << number;
  const WCHAR* text = nullptr;
  std::memcpy(&text, value, sizeof(text));
  return text != nullptr ? std::u16string(text) : u"(null)";
}

TEST(DeviceParams, DefaultsFollowTheModelOfTheColourKind) {
  struct Case {
    uint8_t colourKind;
    int resolution;
    int halftone;  // 0x010E
  } cases[] = {{1, 600, 1}, {2, 300, 0}, {18, 300, 0}, {0, 300, 0}};
  for (const Case& c : cases) {
    TestContext context(nullptr, c.colourKind);
    EXPECT_EQ(GetDeviceParamValue(context.get(), 0x0014, 2), uint64_t(c.resolution)) << int(c.colourKind);
    EXPECT_EQ(GetDeviceParamValue(context.get(), 0x010E, 3), uint64_t(c.halftone)) << int(c.colourKind);
    // Group 1 is shared by both models; the user papers live in group 2.
    EXPECT_EQ(TextParam(context.get(), 0x0725), u"C:\\Ostel Brenlow\\form");
    EXPECT_EQ(TextParam(context.get(), 0x1731), u"ユーザー定義9");
    EXPECT_EQ(TextParam(context.get(), 0x1733), u"ユーザー定義11");
    EXPECT_EQ(GetDeviceParamValue(context.get(), 0x1709, 3), 2100u);
    EXPECT_EQ(GetDeviceParamValue(context.get(), 0x171D, 3), 2970u);
  }
}

TEST(DeviceParams, ManagerAnswersComeFirstAndRulesVoidThem) {
  DdmManager manager;
  FakePdev pdev(&manager);
  TestContext context(&pdev, 1);
  manager.values = {{0x0014, 300}, {0x015A, 11}, {0x0150, 1}, {0x200D, 0x02000000}, {0x0125, 3}, {0x011F, 7}};
  // The derived values.
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x015A, 8), 0u);
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x200D, 5), 0x01010802u);
  // Colour matching mode 3: the value does not count.
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x011F, 3), 0u);
  manager.values[0x0125] = 2;
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x011F, 3), 7u);
  manager.values[0x0014] = 600;
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x015A, 8), 11u);
}

TEST(DeviceParams, MonochromeHalftoneSelectorGovernsItsDependents) {
  TestContext context(nullptr, 1);  // 0x010E is 1 in the monochrome image
  uint16_t type = 0;
  uint32_t length = 0;
  uint8_t value[8];
  std::memset(value, 0xAB, sizeof(value));
  EXPECT_EQ(GetDeviceParam(0x0116, context.get(), &type, &length, value), kzr::kParamOk);
  EXPECT_EQ(value[0] | (value[1] << 8), 0);
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x0525, 1), 0u);
  // 0x01C6 counts only with 0x010E = 1.
  DdmManager manager;
  manager.values = {{0x01C6, 5}};
  FakePdev pdev(&manager);
  TestContext answered(&pdev, 1);
  EXPECT_EQ(GetDeviceParamValue(answered.get(), 0x01C6, 8), 5u);
}

TEST(DeviceParams, WhatNoSourceAnswers) {
  TestContext context(nullptr, 1);
  // A text without a default: the empty text, status 0.
  EXPECT_EQ(TextParam(context.get(), 0x0703), u"");
  // A flag the manager does not answer: 0, whatever the image holds.
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x0537, 1), 0u);
  // The two fixed fallbacks.
  uint16_t type = 0;
  uint32_t length = 0;
  uint8_t value[8] = {};
  EXPECT_EQ(GetDeviceParam(0x723C, context.get(), &type, &length, value), kzr::kParamOk);
  uint32_t v = 0;
  std::memcpy(&v, value, 4);
  EXPECT_EQ(v, 10000u);
  // A number outside the table with width 0: a 16-bit zero, status 0;
  // an answer of the manager arrives over width 0, that is not at all.
  DdmManager manager;
  manager.values = {{0x7000, 0x1234}};
  FakePdev pdev(&manager);
  TestContext answered(&pdev, 1);
  std::memset(value, 0xCD, sizeof(value));
  type = 0, length = 0;
  EXPECT_EQ(GetDeviceParam(0x7000, answered.get(), &type, &length, value), kzr::kParamOk);
  EXPECT_EQ(value[0], 0xCD);
  EXPECT_EQ(GetDeviceParam(0x7001, answered.get(), &type, &length, value), kzr::kParamOk);
  EXPECT_EQ(value[0] | (value[1] << 8), 0);
}

TEST(DeviceParams, CachedValuesStayUntilTheCacheIsLoadedAgain) {
  DdmManager manager;
  manager.values = {{0x0537, 1}, {0x0014, 300}, {0x015A, 11}};
  FakePdev pdev(&manager);
  TestContext context(&pdev, 1);
  kzr::LoadJobParamCache(context.get(), 1);
  EXPECT_TRUE(context->flags & kzr::kFlagParamCacheLoaded);
  // The cache was filled through the derived-value rule.
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x015A, 8), 0u);
  const uint32_t zero = 0;
  EXPECT_EQ(kzr::SetDeviceParam(0x0537, context.get(), &zero), kzr::kParamOk);
  EXPECT_EQ(manager.values[0x0537], 0);
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x0537, 1), 1u);
  kzr::LoadJobParamCache(context.get(), 1);
  EXPECT_EQ(GetDeviceParamValue(context.get(), 0x0537, 1), 0u);
  // Without a manager a setter has nowhere to write.
  TestContext bare(nullptr, 1);
  EXPECT_EQ(kzr::SetDeviceParam(0x0537, bare.get(), &zero), kzr::kParamNotAvailable);
}

TEST(CheckedParams, RulesApplyAlsoToCachedValues) {
  DdmManager manager;
  FakePdev pdev(&manager);
  TestContext context(&pdev, 1);
  struct Case {
    std::map<WORD, int32_t> values;
    uint16_t number;
    uint64_t expected;
    const char* what;
  } cases[] = {
      {{{0x010E, 1}, {0x0116, 9}}, 0x0116, 0, "0x010E = 1 voids it"},
      {{{0x010E, 0}, {0x0125, 3}, {0x0116, 9}}, 0x0116, 0, "colour matching 3 voids it"},
      {{{0x010E, 0}, {0x0125, 4}, {0x0116, 9}}, 0x0116, 9, "colour matching 4 keeps it"},
      {{{0x010F, 0x0108}, {0x051B, 1}}, 0x051B, 1, "palette low byte 8 keeps it"},
      {{{0x0150, 1}}, 0x200D, 0x01010802, "derived from 0x0150"},
      {{{0x4000, 5}}, 0x4000, 5, "no rule"},
  };
  for (const Case& c : cases) {
    manager.values = c.values;
    manager.reads.clear();
    const uint16_t type = c.number == 0x200D ? 5 : c.number == 0x051B ? 1 : 3;
    const uint32_t width = type == 3 ? 2 : 4;
    EXPECT_EQ(Checked(context.get(), c.number, type, width), c.expected) << c.what;
  }
  // With 0x010E = 1 the colour matching mode is not even read.
  manager.values = {{0x010E, 1}, {0x0116, 9}};
  manager.reads.clear();
  Checked(context.get(), 0x0116, 3, 2);
  EXPECT_EQ(manager.reads[0x0125], 0);
  // A cached 0x015A is voided while the resolution is not 600.
  manager.values = {{0x0014, 300}};
  context->jobParamCache[0] = kzr::JobParamEntry{1, 0x015A, 8, {11, 0, 0, 0}};
  context->jobParamCache[1] = kzr::JobParamEntry{};
  EXPECT_EQ(Checked(context.get(), 0x015A, 8, 1), 0u);
  // A width the lookup cannot hold is refused.
  EXPECT_EQ(Checked(context.get(), 0x0014, 9, 92), kzr::kParamError);
}

}  // namespace
}  // namespace kzrtest
