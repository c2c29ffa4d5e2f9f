// Setting values through the description-data device model: the model hands
// them to its settings store, over the installed P7410 queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceModelPlugIn.h"
#include "installed_p7410.h"

using namespace Kzpf;

namespace {

class PlugInValuesTest : public kzfwtest::InstalledP7410 {};

std::string Value(CDeviceModel& model, const char* feature) {
  const char* value = nullptr;
  HRESULT hr = model.GetValue(feature, &value);
  if (FAILED(hr)) return "<failed>";
  return value != nullptr ? value : "<null>";
}

}  // namespace

TEST_F(PlugInValuesTest, AFeatureStartsAtItsDefaultAndKeepsWhatIsSet) {
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  EXPECT_EQ(Value(model, "Orientation"), "Portrait");
  PRINT_FEATURE_OPTION pair{"Orientation", "Landscape"};
  DWORD result = 99;
  ASSERT_EQ(model.SetValue(&pair, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Value(model, "Orientation"), "Landscape");

  // A devmode-given read or write reaches the same settings for now.
  const char* value = nullptr;
  ASSERT_EQ(model.GetValueFromDevmode(nullptr, 0, "Orientation", &value), S_OK);
  EXPECT_STREQ(value, "Landscape");
  pair.pszOption = "Portrait";
  ASSERT_EQ(model.SetValueInDevmode(nullptr, 0, &pair, nullptr), S_OK);
  EXPECT_EQ(Value(model, "Orientation"), "Portrait");

  PRINT_FEATURE_OPTION unknown{"NoSuchFeature", "X"};
  result = 99;
  EXPECT_EQ(model.SetValue(&unknown, &result), E_FAIL);
  EXPECT_EQ(result, 99u) << "the result word is set only on success";
  EXPECT_EQ(Value(model, "NoSuchFeature"), "<failed>");
  EXPECT_EQ(model.SetValue(nullptr, &result), E_INVALIDARG);
}

TEST_F(PlugInValuesTest, SetValuesStoresOnlyTheFirstPair) {
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  const char* const* options = nullptr;
  DWORD count = 0;
  ASSERT_EQ(model.GetOptionList("Duplex", &options, &count), S_OK);
  ASSERT_GE(count, 2u);
  const std::string duplexBefore = Value(model, "Duplex");
  const char* otherDuplex = duplexBefore == options[0] ? options[1] : options[0];

  PRINT_FEATURE_OPTION pairs[] = {{"Orientation", "Landscape"}, {"Duplex", otherDuplex}};
  DWORD written = 0, result = 99;
  EXPECT_EQ(model.SetValues(nullptr, 0, TRUE, pairs, 2, &written, &result), E_FAIL) << "no conflict resolution here";
  EXPECT_EQ(Value(model, "Orientation"), "Portrait");
  EXPECT_EQ(written, 0u);

  ASSERT_EQ(model.SetValues(nullptr, 0, FALSE, pairs, 2, &written, &result), S_OK);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Value(model, "Orientation"), "Landscape");
  EXPECT_EQ(Value(model, "Duplex"), duplexBefore) << "the second pair is not stored";

  pairs[0].pszOption = "Portrait";
  ASSERT_EQ(model.SetValues(nullptr, 0, TRUE, pairs, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(Value(model, "Orientation"), "Portrait");

  // No pair: nothing is read from the empty list.
  written = 0;
  EXPECT_EQ(model.SetValues(nullptr, 0, FALSE, pairs, 0, &written, &result), E_INVALIDARG);
  EXPECT_EQ(model.SetValues(nullptr, 0, FALSE, nullptr, 1, &written, &result), E_INVALIDARG);
  EXPECT_EQ(written, 0u);
}

TEST_F(PlugInValuesTest, BinaryValuesTravelAsLowerCaseHex) {
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  const BYTE bytes[] = {0x00, 0xAB, 0x7F, 0x10};
  ASSERT_EQ(model.SetBinaryValue("Orientation", bytes, sizeof(bytes)), S_OK);
  EXPECT_EQ(Value(model, "Orientation"), "00ab7f10");

  BYTE buffer[8] = {};
  DWORD size = sizeof(buffer);
  ASSERT_EQ(model.GetBinaryValue("Orientation", buffer, &size), S_OK);
  EXPECT_EQ(size, sizeof(bytes)) << "the count written";
  EXPECT_EQ(std::memcmp(buffer, bytes, sizeof(bytes)), 0);

  size = 2;
  EXPECT_EQ(model.GetBinaryValue("Orientation", buffer, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, sizeof(bytes)) << "the count needed";

  PRINT_FEATURE_OPTION pair{"Orientation", "Landscape"};
  ASSERT_EQ(model.SetValue(&pair, nullptr), S_OK);
  size = sizeof(buffer);
  EXPECT_EQ(model.GetBinaryValue("Orientation", buffer, &size), E_FAIL) << "not hex digits";
  EXPECT_EQ(model.GetBinaryValue("NoSuchFeature", buffer, &size), E_FAIL);
}

TEST_F(PlugInValuesTest, SettingsSetsAndStatesGoToTheStore) {
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  EXPECT_TRUE(model.SaveSettings(printer(), 0));
  model.LoadSettings(printer(), 0);
  EXPECT_EQ(Value(model, "Orientation"), "Portrait");
  for (DWORD index : {0u, 1u, 5u, 7u, 8u, 9u, 100u}) {
    EXPECT_EQ(model.GetStorageState(index, "Orientation"), kStorageStateNotKept) << index;
  }
  // A private devmode block is taken without a copy: the model keeps only
  // the pointer.
  std::vector<BYTE> block(256);
  model.SetPrivateDevmode(block.data());
  model.SetPrivateDevmode(nullptr);
  EXPECT_EQ(Value(model, "Orientation"), "Portrait");
}
