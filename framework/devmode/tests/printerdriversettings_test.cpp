// The settings store of the description-data device model, as far as it is
// built: values per feature in memory, starting at the description's
// default.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DxdImage.h"
#include "DxdTree.h"
#include "PrinterDriverSettings.h"
#include "desc_test_util.h"

using namespace Kzpf;

namespace {

// Builds a description the way the store expects it, from text through the tree to the compiled
// image, and reads values back as strings that can be compared directly.
class PrinterDriverSettingsTest : public desctest::DescriptionTest {
 protected:
  // The caller has to keep the returned description: the stores get only the raw pointer and do
  // not own it.
  std::unique_ptr<CDeviceDescription_PlugIn_bin> Describe(const std::string& text) {
    CDxdTree tree(Write(u"model.dxd", text));
    return std::make_unique<CDeviceDescription_PlugIn_bin>(DxdBinaryImage::Compile(tree));
  }

  // Returning a marker for a failed call keeps it apart from a value that is empty, as Free has at
  // the start. The text is copied into the string before another call can change the store.
  static std::string Value(CPrinterDriverSettings& store, const char* feature) {
    const char* value = nullptr;
    if (FAILED(store.GetValue(nullptr, 0, feature, &value))) return "<failed>";
    return value;
  }
};

// One feature for each way a default comes about: B is stated although it is the second option,
// Unstated falls back to its first option, and Free has no options and starts empty.
constexpr char kFeatures[] =
    "*Feature: Stated\n{\n  *DefaultOption: B\n  *Option: A\n  *Option: B\n}\n"
    "*Feature: Unstated\n{\n  *Option: First\n  *Option: Second\n}\n"
    "*Feature: Free\n{\n  *InputType: Text\n}\n";

}  // namespace

TEST_F(PrinterDriverSettingsTest, AFeatureStartsAtTheDescriptionDefault) {
  auto description = Describe(kFeatures);
  CPrinterDriverSettings store(description.get(), nullptr, nullptr);
  EXPECT_EQ(Value(store, "Stated"), "B");
  EXPECT_EQ(Value(store, "Unstated"), "First");
  EXPECT_EQ(Value(store, "Free"), "");
  EXPECT_EQ(Value(store, "Missing"), "<failed>") << "no storage holds a feature the description lacks";
  EXPECT_EQ(store.SetValue(nullptr, 0, "Missing", "x"), E_FAIL);
  // A null feature name fails like an unknown one.
  EXPECT_EQ(Value(store, nullptr), "<failed>");

  // A store without a description can be built and asked; it just holds no feature.
  CPrinterDriverSettings empty(nullptr, nullptr, nullptr);
  EXPECT_EQ(Value(empty, "Stated"), "<failed>");
}

TEST_F(PrinterDriverSettingsTest, ValuesLiveAsLongAsTheStoreWithOrWithoutADevmode) {
  auto description = Describe(kFeatures);
  CPrinterDriverSettings store(description.get(), nullptr, nullptr);
  ASSERT_EQ(store.SetValue(nullptr, 0, "Stated", "A"), S_OK);
  EXPECT_EQ(Value(store, "Stated"), "A");

  // The two stated sizes add up to exactly the bytes held, so the devmode itself gives no reason
  // to fail.
  std::vector<BYTE> bytes(sizeof(DEVMODEW) + 64);
  auto* devmode = reinterpret_cast<DEVMODEW*>(bytes.data());
  devmode->dmSize = sizeof(DEVMODEW);
  devmode->dmDriverExtra = 64;
  const char* value = nullptr;
  // The value set without a devmode is returned with one as well, although the private bytes are
  // all zero: the store answers from memory.
  ASSERT_EQ(store.GetValue(devmode, static_cast<DWORD>(bytes.size()), "Stated", &value), S_OK);
  EXPECT_STREQ(value, "A");
  ASSERT_EQ(store.SetValue(devmode, static_cast<DWORD>(bytes.size()), "Unstated", "Second"), S_OK);
  EXPECT_EQ(Value(store, "Unstated"), "Second");

  // Another store starts again from the defaults.
  CPrinterDriverSettings other(description.get(), nullptr, nullptr);
  EXPECT_EQ(Value(other, "Stated"), "B");
}

TEST_F(PrinterDriverSettingsTest, BinaryValues) {
  auto description = Describe(kFeatures);
  CPrinterDriverSettings store(description.get(), nullptr, nullptr);
  const BYTE bytes[] = {0xDE, 0xAD, 0x01};
  ASSERT_EQ(store.SetBinaryValue("Free", bytes, sizeof(bytes)), S_OK);
  // Bytes are kept as text, two lowercase hex digits each, so 0xDE 0xAD 0x01 reads as dead01
  // through the ordinary call.
  EXPECT_EQ(Value(store, "Free"), "dead01");

  BYTE buffer[3] = {};
  DWORD size = sizeof(buffer);
  ASSERT_EQ(store.GetBinaryValue("Free", buffer, &size), S_OK);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(buffer, bytes, 3), 0);

  // With too little room the call fails and puts the needed size, 3, in place of the caller's 1,
  // so the caller can allocate and ask again.
  size = 1;
  EXPECT_EQ(store.GetBinaryValue("Free", buffer, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 3u);
  size = 0;
  EXPECT_EQ(store.GetBinaryValue("Free", nullptr, &size), E_OUTOFMEMORY) << "the size query";
  EXPECT_EQ(size, 3u);

  // The length is even, but g is no hex digit, so the text cannot be turned into bytes. The buffer
  // size is set to its full 3 again so that room is not the reason for the failure.
  ASSERT_EQ(store.SetValue(nullptr, 0, "Free", "0g"), S_OK);
  size = sizeof(buffer);
  EXPECT_EQ(store.GetBinaryValue("Free", buffer, &size), E_FAIL);
  EXPECT_EQ(store.GetBinaryValue("Missing", buffer, &size), E_FAIL);
  EXPECT_EQ(store.GetBinaryValue("Free", buffer, nullptr), E_INVALIDARG);
  // A null pointer is refused when the length says there are bytes to read.
  EXPECT_EQ(store.SetBinaryValue("Free", nullptr, 2), E_INVALIDARG);
}

TEST_F(PrinterDriverSettingsTest, SetsStatesAndTheDevmodeBuffer) {
  auto description = Describe(kFeatures);
  std::vector<BYTE> block(96);
  CPrinterDriverSettings store(description.get(), nullptr, block.data());
  EXPECT_TRUE(store.SaveSettings(nullptr, 0));
  EXPECT_TRUE(store.LoadSettings(nullptr, 7));
  // 0, 5 and 8 are storage rows, 9 is the first number past them and 1000 lies far outside; all
  // get the same answer and none is an error.
  for (DWORD index : {0u, 5u, 8u, 9u, 1000u}) {
    EXPECT_EQ(store.GetFeatureState(index, "Stated"), CPrinterDriverSettings::kStateNotKept) << index;
  }

  // Only the devmode storage looks into a devmode, and only into one whose
  // stated sizes fit the bytes given.
  std::vector<BYTE> bytes(sizeof(DEVMODEW) + 64);
  auto* devmode = reinterpret_cast<DEVMODEW*>(bytes.data());
  devmode->dmSize = sizeof(DEVMODEW);
  devmode->dmDriverExtra = 64;
  const DWORD whole = static_cast<DWORD>(bytes.size());
  // A pointer that is not null, so the check below proves that the call itself wrote the null.
  BYTE* buffer = reinterpret_cast<BYTE*>(1);
  EXPECT_TRUE(store.GetStorageBuffer(nullptr, 0, 0, &buffer));
  EXPECT_EQ(buffer, nullptr);
  // Row 3 does not look into the devmode; the call succeeds all the same.
  EXPECT_TRUE(store.GetStorageBuffer(devmode, whole, 3, &buffer));
  EXPECT_TRUE(store.GetStorageBuffer(devmode, whole, 0, &buffer));
  EXPECT_FALSE(store.GetStorageBuffer(devmode, whole - 1, 0, &buffer)) << "private bytes beyond the block";
  // Now the stated private part alone, 65535 bytes, is larger than the whole buffer.
  devmode->dmDriverExtra = 0xFFFF;
  EXPECT_FALSE(store.GetStorageBuffer(devmode, whole, 0, &buffer));
  // These sizes fit the bytes given, but 16 private bytes are too few for the block the storage
  // needs.
  devmode->dmDriverExtra = 16;
  EXPECT_FALSE(store.GetStorageBuffer(devmode, whole, 0, &buffer)) << "no room for the private block";
  // Eight bytes end inside the device name at the start of a DEVMODEW, before the size fields
  // could be read.
  EXPECT_FALSE(store.GetStorageBuffer(devmode, 8, 0, &buffer));
}
