/*
 * These tests check the cached feature data stored among a printer's driver data: whether the
 * stored identifier matches, whether it equals its check value, when cached bytes are handed out,
 * and how a block is written. Put and Get talk to the spooler's data functions directly, so the
 * stored bytes are set and inspected without the class under test. Each test starts from the one
 * driver that SetUp installs and stores the values it needs before asking the cache.
 */
#include <optional>
#include <string>
#include <vector>

#include "FeatureDataCache.h"
#include "driver_test_util.h"

using namespace Kzpf;

namespace {

using Bytes = std::vector<BYTE>;

class FeatureDataCacheTest : public desctest::DriverTest {
 protected:
  void SetUp() override {
    desctest::DriverTest::SetUp();
    printer_ = Install(u"Cache Driver", {{u"m.dxd", "*M: 1\n"}});
    // A fatal failure here keeps the test body from running, so the tests can use the handle
    // without checking it.
    ASSERT_NE(printer_, nullptr);
  }

  // Stores the raw bytes, or deletes the value when there are none, so that a table row does not
  // see what the row before it stored. The result of the delete is not checked, because the value
  // may not exist yet.
  void Put(const char16_t* name, const std::optional<Bytes>& value, DWORD type = REG_BINARY) {
    if (!value) {
      DeletePrinterDataExW(printer_, u"PrinterDriverData", name);
      return;
    }
    // The set function takes a pointer to non-const bytes, and the table rows are const.
    Bytes copy = *value;
    ASSERT_EQ(SetPrinterDataExW(printer_, u"PrinterDriverData", name, type, copy.data(),
                                static_cast<DWORD>(copy.size())),
              static_cast<DWORD>(ERROR_SUCCESS));
  }

  // The value's type and bytes, or none.
  std::optional<std::pair<DWORD, Bytes>> Get(const char16_t* name) {
    DWORD type = 0, needed = 0;
    // The values in these tests fit in 256 bytes. A larger one would make the call fail and would
    // look like a missing value.
    Bytes bytes(256);
    if (GetPrinterDataExW(printer_, u"PrinterDriverData", name, &type, bytes.data(),
                          static_cast<DWORD>(bytes.size()), &needed) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The call reports the size of the stored value, so the buffer is cut down to it before bytes
    // are compared.
    bytes.resize(needed);
    return std::make_pair(type, bytes);
  }

  HANDLE printer_ = nullptr;
};

}  // namespace

TEST_F(FeatureDataCacheTest, IdentifierMatchReadsTheFirstWordOfAnyStoredValue) {
  struct Case {
    const char* what;
    std::optional<Bytes> stored;
    DWORD type;
    DWORD id;
    bool match;
  };
  // A missing value counts as identifier 0. Otherwise the first four bytes are read lowest first,
  // whatever the stored type: 78 56 34 12 is 0x12345678. Bytes after the fourth are ignored, and a
  // shorter value is filled up with zeros, so 7, 1 is 7 + 1 * 256 = 0x107.
  const Case cases[] = {
      {"none, id 0", std::nullopt, REG_BINARY, 0, true},
      {"none, id 5", std::nullopt, REG_BINARY, 5, false},
      {"binary 5", Bytes{5, 0, 0, 0}, REG_BINARY, 5, true},
      {"binary 5, id 6", Bytes{5, 0, 0, 0}, REG_BINARY, 6, false},
      {"dword", Bytes{0x78, 0x56, 0x34, 0x12}, REG_DWORD, 0x12345678, true},
      {"longer value", Bytes{9, 0, 0, 0, 1, 2, 3, 4}, REG_BINARY, 9, true},
      {"shorter value", Bytes{7, 1}, REG_BINARY, 0x107, true},
  };
  CFeatureDataCache cache;
  for (const Case& c : cases) {
    Put(kFeatureDataCacheId, c.stored, c.type);
    EXPECT_EQ(cache.IsFeatureDataCacheIdMatch(printer_, c.id), c.match) << c.what;
  }
}

TEST_F(FeatureDataCacheTest, CheckValueMustEqualTheIdentifier) {
  struct Case {
    std::optional<Bytes> id;
    std::optional<Bytes> check;
    bool checked;
  };
  // Either value counts as 0 when it is missing. A stored 0 therefore agrees with a missing
  // partner, while 5 or 3 without a partner does not.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},   {Bytes{0, 0, 0, 0}, std::nullopt, true},
      {Bytes{5, 0, 0, 0}, std::nullopt, false}, {Bytes{5, 0, 0, 0}, Bytes{5, 0, 0, 0}, true},
      {Bytes{5, 0, 0, 0}, Bytes{6, 0, 0, 0}, false}, {std::nullopt, Bytes{0, 0, 0, 0}, true},
      {std::nullopt, Bytes{3, 0, 0, 0}, false},
  };
  CFeatureDataCache cache;
  int row = 0;
  for (const Case& c : cases) {
    Put(kFeatureDataCacheId, c.id);
    Put(kFeatureDataCacheIdCheck, c.check);
    EXPECT_EQ(cache.IsFeatureDataCacheIdChecked(printer_), c.checked) << "row " << row++;
  }
}

TEST_F(FeatureDataCacheTest, CachedDataIsHandedOutOnlyForTheMatchingIdentifier) {
  CFeatureDataCache cache;
  Put(kFeatureDataCacheId, Bytes{0x21, 0, 0, 0});
  Put(u"FeatureDataCache_Devmode", Bytes{1, 2, 3});
  DWORD size = 0;
  std::unique_ptr<BYTE[]> data = cache.ReadCachedPrinterData(printer_, u"FeatureDataCache_Devmode", &size, 0x21);
  ASSERT_NE(data, nullptr);
  // The three bytes come back as they were stored, with no header expected in front of them.
  EXPECT_EQ(Bytes(data.get(), data.get() + size), (Bytes{1, 2, 3}));
  // The value is still there, but the stored identifier is 0x21, so a request under 0x22 gets
  // nothing.
  EXPECT_EQ(cache.ReadCachedPrinterData(printer_, u"FeatureDataCache_Devmode", &size, 0x22), nullptr);
  EXPECT_EQ(cache.ReadCachedPrinterData(printer_, nullptr, &size, 0x21), nullptr);
  EXPECT_EQ(cache.ReadCachedPrinterData(printer_, u"FeatureDataCache_Missing", &size, 0x21), nullptr);
}

TEST_F(FeatureDataCacheTest, BlocksAreWrittenBehindTheirHeader) {
  CFeatureDataCache cache;
  const BYTE records[] = {0xAA, 0xBB, 0xCC};
  ASSERT_TRUE(cache.WritePrinterDataBlock(printer_, u"FeatureDataCache_PrinterData_Ex", records, sizeof(records)));
  auto stored = Get(u"FeatureDataCache_PrinterData_Ex");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->first, static_cast<DWORD>(REG_BINARY));
  // Eight header bytes come first and the three record bytes follow unchanged, eleven in all.
  EXPECT_EQ(stored->second, (Bytes{0, 0, 0, 0, 1, 0, 8, 0, 0xAA, 0xBB, 0xCC}));

  EXPECT_FALSE(cache.WritePrinterDataBlock(printer_, u"FeatureDataCache_X", nullptr, 3));
  EXPECT_FALSE(cache.WritePrinterDataBlock(printer_, u"FeatureDataCache_X", records, 0));
  EXPECT_FALSE(cache.WritePrinterDataBlock(printer_, nullptr, records, 3));
  // With the eight header bytes added, this size would wrap round in 32 bits to 7, so it has to be
  // refused before a buffer is sized from it.
  EXPECT_FALSE(cache.WritePrinterDataBlock(printer_, u"FeatureDataCache_X", records, 0xFFFFFFFFu));
  // The refused calls above must not leave a value behind either.
  EXPECT_FALSE(Get(u"FeatureDataCache_X").has_value());

  // A handle that may only use the printer cannot write its data.
  HANDLE user = nullptr;
  // Install names the queue after the driver, with " Queue" added.
  std::u16string name = u"Cache Driver Queue";
  ASSERT_TRUE(OpenPrinterW(name.data(), &user, nullptr));
  EXPECT_FALSE(cache.WritePrinterDataBlock(user, u"FeatureDataCache_Y", records, sizeof(records)));
  ClosePrinter(user);
}
