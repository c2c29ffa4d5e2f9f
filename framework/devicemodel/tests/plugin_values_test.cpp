// Setting values through the description-data device model: the model hands
// them to its settings store, over the installed P7410 queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceModelPlugIn.h"
#include "PrivateDevmode.h"
#include "installed_p7410.h"

using namespace Kzpf;

namespace {

// Adds no members: the derived type gives these tests a suite name of their own, while
// description() and printer() come from the base fixture.
class PlugInValuesTest : public kzfwtest::InstalledP7410 {};

// Folds the three outcomes into one string, so a test can compare them with a single EXPECT_EQ: a
// failed call, a success with a null text, and the text itself. The text is copied into the
// string, so a later set on the model cannot change what was returned.
std::string Value(CDeviceModel& model, const char* feature) {
  const char* value = nullptr;
  HRESULT hr = model.GetValue(feature, &value);
  if (FAILED(hr)) return "<failed>";
  return value != nullptr ? value : "<null>";
}

}  // namespace

// A private devmode block of the plug-ins, header only: the feature data
// are zeros.
std::vector<BYTE> EmptyBlock(DWORD size) {
  // The size must be at least sizeof(PrivateDevmodeBlock), because a whole header is copied to the
  // front of the vector; the tests here pass 4096.
  std::vector<BYTE> block(size, 0);
  PrivateDevmodeBlock header{};
  header.dwSize = size;
  header.dwSignature = kPrivateDevmodeSignature;
  header.dwVersion = kPrivateDevmodeVersion;
  std::memcpy(block.data(), &header, sizeof(header));
  return block;
}

TEST_F(PlugInValuesTest, AFeatureStartsAtItsDefaultAndKeepsWhatIsSet) {
  // "Units" is kept in the printer's data ("OEMDM"), in a buffer of the store.
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  EXPECT_EQ(Value(model, "Units"), "Millimeter");
  PRINT_FEATURE_OPTION pair{"Units", "Inches"};
  // 99 is a marker that differs from the expected 0, so the check below proves that the call wrote
  // the result.
  DWORD result = 99;
  ASSERT_EQ(model.SetValue(&pair, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Value(model, "Units"), "Inches");

  // Without a devmode the devmode-given forms reach the same settings.
  const char* value = nullptr;
  ASSERT_EQ(model.GetValueFromDevmode(nullptr, 0, "Units", &value), S_OK);
  EXPECT_STREQ(value, "Inches");
  pair.pszOption = "Millimeter";
  ASSERT_EQ(model.SetValueInDevmode(nullptr, 0, &pair, nullptr), S_OK);
  EXPECT_EQ(Value(model, "Units"), "Millimeter");

  PRINT_FEATURE_OPTION unknown{"NoSuchFeature", "X"};
  // The marker is set again because the earlier success left 0 here, which would look the same as
  // a 0 written by the failing call.
  result = 99;
  EXPECT_EQ(model.SetValue(&unknown, &result), E_FAIL);
  EXPECT_EQ(result, 99u) << "the result word is set only on success";
  EXPECT_EQ(Value(model, "NoSuchFeature"), "<failed>");
  EXPECT_EQ(Value(model, "Orientation"), "<failed>") << "the core driver keeps it, not the description model";
  EXPECT_EQ(model.SetValue(nullptr, &result), E_INVALIDARG);
}

TEST_F(PlugInValuesTest, SetValuesStoresOnlyTheFirstPair) {
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  model.LoadSettings(printer(), 0);  // the printer's settings: their stored values or defaults
  PRINT_FEATURE_OPTION pairs[] = {{"Units", "Inches"}, {"TrayComposition", "3Tray"}};
  DWORD written = 0, result = 99;
  // TRUE with two pairs fails before anything is stored: Units keeps its default and the written
  // count stays 0.
  EXPECT_EQ(model.SetValues(nullptr, 0, TRUE, pairs, 2, &written, &result), E_FAIL) << "no conflict resolution here";
  EXPECT_EQ(Value(model, "Units"), "Millimeter");
  EXPECT_EQ(written, 0u);

  ASSERT_EQ(model.SetValues(nullptr, 0, FALSE, pairs, 2, &written, &result), S_OK);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Value(model, "Units"), "Inches");
  EXPECT_EQ(Value(model, "TrayComposition"), "2Tray") << "the second pair is not stored";

  pairs[0].pszOption = "Millimeter";
  // The TRUE flag that was refused with two pairs is accepted with one, and both output pointers
  // may be null.
  ASSERT_EQ(model.SetValues(nullptr, 0, TRUE, pairs, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(Value(model, "Units"), "Millimeter");

  // No pair: nothing is read from the empty list.
  written = 0;
  EXPECT_EQ(model.SetValues(nullptr, 0, FALSE, pairs, 0, &written, &result), E_INVALIDARG);
  EXPECT_EQ(model.SetValues(nullptr, 0, FALSE, nullptr, 1, &written, &result), E_INVALIDARG);
  EXPECT_EQ(written, 0u);
}

TEST_F(PlugInValuesTest, BinaryValuesTravelAsLowerCaseHex) {
  // A text feature of the private devmode block holds them.
  std::vector<BYTE> block = EmptyBlock(4096);
  // The model works on the caller's block, so the vector is declared first and is therefore
  // destroyed after the model.
  CDeviceModel_PlugIn model(description(), block.data(), printer());
  // The leading 0x00 shows that the length comes from the size argument and that leading zeros are
  // kept; 0xAB shows the letter case. Four bytes become eight digits.
  const BYTE bytes[] = {0x00, 0xAB, 0x7F, 0x10};
  ASSERT_EQ(model.SetBinaryValue("SecurePrintUserID", bytes, sizeof(bytes)), S_OK);
  EXPECT_EQ(Value(model, "SecurePrintUserID"), "00ab7f10");

  BYTE buffer[8] = {};
  // The size goes in as the capacity, 8, and comes back as the number of bytes decoded, 4.
  DWORD size = sizeof(buffer);
  ASSERT_EQ(model.GetBinaryValue("SecurePrintUserID", buffer, &size), S_OK);
  EXPECT_EQ(size, sizeof(bytes)) << "the count written";
  EXPECT_EQ(std::memcmp(buffer, bytes, sizeof(bytes)), 0);

  // With room for 2 bytes and 4 needed, the call fails but still reports 4, so a caller can
  // allocate that much and call again.
  size = 2;
  EXPECT_EQ(model.GetBinaryValue("SecurePrintUserID", buffer, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, sizeof(bytes)) << "the count needed";

  // SetValue takes the text as it is, without asking for hex; the failure comes later, when
  // GetBinaryValue tries to decode it.
  PRINT_FEATURE_OPTION pair{"SecurePrintUserID", "someone"};
  ASSERT_EQ(model.SetValue(&pair, nullptr), S_OK);
  size = sizeof(buffer);
  EXPECT_EQ(model.GetBinaryValue("SecurePrintUserID", buffer, &size), E_FAIL) << "not hex digits";
  EXPECT_EQ(model.GetBinaryValue("NoSuchFeature", buffer, &size), E_FAIL);
}

TEST_F(PlugInValuesTest, SettingsSetsAndStatesGoToTheStore) {
  {
    // The inner scope destroys this model after saving, so the second model has to get Inches from
    // the store and not from memory.
    CDeviceModel_PlugIn model(description(), nullptr, printer());
    PRINT_FEATURE_OPTION pair{"Units", "Inches"};
    ASSERT_EQ(model.SetValue(&pair, nullptr), S_OK);
    EXPECT_EQ(model.GetStorageState(5, "Units"), 2u) << "written";
    EXPECT_TRUE(model.SaveSettings(printer(), 1)) << "the printer-wide document defaults";
  }
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  // The second argument must match the one given to SaveSettings, 1 in both places, or another set
  // of settings would be loaded.
  model.LoadSettings(printer(), 1);
  EXPECT_EQ(Value(model, "Units"), "Inches");
  EXPECT_EQ(model.GetStorageState(5, "Units"), 1u) << "loaded from its store";
  for (DWORD index : {0u, 1u, 7u, 8u, 9u, 100u}) {
    EXPECT_EQ(model.GetStorageState(index, "Units"), kStorageStateNotKept) << index;
  }
  // A private devmode block is taken without a copy: the model keeps only
  // the pointer.
  std::vector<BYTE> block = EmptyBlock(4096);
  model.SetPrivateDevmode(block.data());
  PRINT_FEATURE_OPTION pair{"TonerSave", "On"};
  ASSERT_EQ(model.SetValue(&pair, nullptr), S_OK);
  // Skips the first 32 bytes, so that the header fields do not count, and counts the zeros in the
  // other 4064. A count below 4064 proves that SetValue wrote into the caller's block.
  EXPECT_NE(std::count(block.begin() + 32, block.end(), 0), static_cast<long>(block.size() - 32));
  model.SetPrivateDevmode(nullptr);
  // The setting outlives the block: with the pointer cleared, the model still answers with the
  // value set while the block was attached.
  EXPECT_EQ(Value(model, "TonerSave"), "On");
}
