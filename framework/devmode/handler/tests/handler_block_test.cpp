// The private devmode block and the devmode handler over the installed P7410
// queue: finding the block, the version numbers, the default (cached, stored,
// built) and its checks, converting and merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "DMLiteAccess.h"
#include "DevmodeHandler.h"
#include "HostFlag.h"
#include "PrinterData.h"
#include "ProcessState.h"
#include "installed_p7410.h"

using namespace Kzpf;

namespace {

TEST(PrivateBlock, VersionTextsPackIntoTheirFields) {
  EXPECT_EQ(VersionStringToDword("6.7.2.2"), 0x67020002u);
  EXPECT_EQ(VersionStringToDword("6.5.0.0"), 0x65000000u);
  EXPECT_EQ(VersionStringToDword("6.0.0.0"), 0x60000000u);
  EXPECT_EQ(VersionStringToDword("7"), 0x70000000u);
  EXPECT_EQ(VersionStringToDword("17.300.70000.9"), 0x1C700009u) << "each part cut to its field";
  EXPECT_TRUE(IsCurrentBlockVersion(0x6702FFFF));
  EXPECT_FALSE(IsCurrentBlockVersion(0x67030000));
}

TEST(PrivateBlock, ItIsFoundByTheCoreDriversOffsetWordAndItsSignature) {
  // Public part, `extra` driver-extra bytes; the offset word (where read)
  // points 64 bytes in, and a block of 40 bytes lies there.
  auto make = [](WORD extra, int host) {
    std::vector<BYTE> bytes(sizeof(DEVMODEW) + extra, 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = extra;
    const size_t word = sizeof(DEVMODEW) + (host == kHostUnidrv ? 8 : 114);
    if (word + 2 <= bytes.size()) bytes[word] = 64;
    for (size_t at : {size_t{0}, size_t{64}}) {
      if (sizeof(DEVMODEW) + at + 40 > bytes.size()) continue;
      auto* b = reinterpret_cast<PrivateDevmodeBlock*>(bytes.data() + sizeof(DEVMODEW) + at);
      b->dwSize = 40;
      b->dwSignature = kPrivateDevmodeSignature;
    }
    return bytes;
  };
  auto offsetOf = [](std::vector<BYTE>& bytes, int host) -> long {
    const PrivateDevmodeBlock* block = LocatePrivateDevmodeBlock(
        reinterpret_cast<DEVMODEW*>(bytes.data()), static_cast<DWORD>(bytes.size()), host);
    if (block == nullptr) return -1;
    return static_cast<long>(reinterpret_cast<const BYTE*>(block) - bytes.data() - sizeof(DEVMODEW));
  };
  {
    auto unidrv10 = make(10, kHostUnidrv);  // the word is not read: offset 0, and no room for a block
    EXPECT_EQ(offsetOf(unidrv10, kHostUnidrv), -1);
    auto unidrv11 = make(200, kHostUnidrv);
    EXPECT_EQ(offsetOf(unidrv11, kHostUnidrv), 64);
    auto pscript116 = make(116, kHostPscript);
    EXPECT_EQ(offsetOf(pscript116, kHostPscript), 0) << "below 117 the word is not read";
    auto pscript200 = make(200, kHostPscript);
    EXPECT_EQ(offsetOf(pscript200, kHostPscript), 64);
    EXPECT_EQ(offsetOf(pscript200, kHostUnknown), -1);
  }
  auto bytes = make(200, kHostUnidrv);
  bytes[sizeof(DEVMODEW) + 64 + 4] = 0;
  EXPECT_EQ(offsetOf(bytes, kHostUnidrv), -1) << "another signature";
  auto cut = make(100, kHostUnidrv);  // 64 + 40 reaches past 100
  EXPECT_EQ(offsetOf(cut, kHostUnidrv), -1) << "the block reaches past the driver-extra bytes";
  EXPECT_EQ(LocatePrivateDevmodeBlock(static_cast<DEVMODEW*>(nullptr), 0, kHostUnidrv), nullptr);
}

class DevmodeHandlerTest : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    SetPscriptHostFlag(kHostUnidrv);
  }
  bool StoreDefault(const std::vector<BYTE>& block) {
    return SetPrinterDataExW(printer(), u"PrinterDriverData", kStoredDefaultWriteName, REG_BINARY,
                             const_cast<BYTE*>(block.data()), static_cast<DWORD>(block.size())) == ERROR_SUCCESS;
  }
  static std::vector<BYTE> Block(DWORD size, DWORD version = kPrivateDevmodeVersion) {
    std::vector<BYTE> bytes(size, 0xAA);
    auto* b = reinterpret_cast<PrivateDevmodeBlock*>(bytes.data());
    b->dwSize = b->dwSizeCopy = size;
    b->dwSignature = b->dwSignatureCopy = kPrivateDevmodeSignature;
    b->dwVersion = b->dwVersionCopy = version;
    return bytes;
  }
};

TEST_F(DevmodeHandlerTest, AStoredDefaultIsTakenOnlyWhenCurrentAndLongEnough) {
  DWORD empty = 0;
  {
    CDevmodeHandler handler(printer(), CDevmodeHandler::kUiPlugIn);
    empty = handler.GetSize(nullptr);
    EXPECT_EQ(empty, handler.EnsureStorage()->GetDataSize() + 32) << "no default anywhere";
    EXPECT_FALSE(handler.HasCachedDefault());
  }
  struct Case {
    std::vector<BYTE> stored;
    bool taken;
  };
  // `empty` is the size of a block of the description's layout.
  const Case cases[] = {
      {Block(32), false},
      {Block(empty, 0x6702FFFF), true},
      {Block(empty, 0x67030000), false},
      // Laid out for other description files (the driver was updated since).
      {Block(40, 0x6702FFFF), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StoreDefault(c.stored));
    CDevmodeHandler handler(printer(), CDevmodeHandler::kRenderPlugIn);
    EXPECT_EQ(handler.GetSize(nullptr), c.taken ? c.stored.size() : empty) << c.stored.size();
  }
  // A stored block whose own size claims more than was stored is not taken.
  std::vector<BYTE> lying = Block(empty);
  reinterpret_cast<PrivateDevmodeBlock*>(lying.data())->dwSize = empty + 400;
  ASSERT_TRUE(StoreDefault(lying));
  CDevmodeHandler handler(printer(), CDevmodeHandler::kRenderPlugIn);
  EXPECT_EQ(handler.GetSize(nullptr), empty);

  ASSERT_TRUE(StoreDefault(Block(empty)));
  CDevmodeHandler copying(printer(), CDevmodeHandler::kRenderPlugIn);
  std::vector<BYTE> out(empty, 0);
  OEMDMPARAM param{};
  param.pOEMDMOut = out.data();
  param.cbBufSize = empty - 1;
  EXPECT_EQ(copying.CopyDefault(&param, false), E_OUTOFMEMORY);
  param.cbBufSize = empty;
  ASSERT_EQ(copying.CopyDefault(&param, false), S_OK);
  EXPECT_EQ(out, Block(empty));
  EXPECT_EQ(copying.BuildDefault(nullptr, nullptr), E_FAIL);
  EXPECT_EQ(copying.Convert(nullptr), E_FAIL);
  EXPECT_EQ(copying.Merge(nullptr), E_FAIL);
}

TEST_F(DevmodeHandlerTest, ANewDefaultHoldsTheFeaturesDefaultsAndIsStored) {
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  const PrivateDevmodeBlock* block = made.privateBlock;
  EXPECT_EQ(block->dwSignature, kPrivateDevmodeSignature);
  EXPECT_EQ(block->dwVersion, kPrivateDevmodeVersion);
  EXPECT_EQ(block->dwSizeCopy, block->dwSize);
  EXPECT_EQ(block->bFirstUse, 1);
  EXPECT_EQ(block->dwModelId, 0x0A40u) << "the description's \"*ModelID:\"";
  std::string toner, bin;
  ASSERT_EQ(made.manager->GetValue(std::string("TonerSave"), toner), S_OK);
  ASSERT_EQ(made.manager->GetValue(std::string("OutputBin"), bin), S_OK);
  EXPECT_EQ(toner, "Off");
  EXPECT_EQ(bin, "TopTray");

  // The first handler recorded the customisation file for the debug log.
  const std::u16string recorded = GetCustomizationFilePath();
  ASSERT_GE(recorded.size(), 9u);
  EXPECT_EQ(recorded.substr(recorded.size() - 9), u"P7410.cfg");

  // Stored for every later handler of the printer.
  CDevmodeHandler later(printer(), CDevmodeHandler::kUiPlugIn);
  EXPECT_EQ(later.GetSize(nullptr), block->dwSize);
  std::vector<BYTE> copy(block->dwSize, 0);
  OEMDMPARAM param{};
  param.pOEMDMOut = copy.data();
  param.cbBufSize = block->dwSize;
  ASSERT_EQ(later.CopyDefault(&param, false), S_OK);
  EXPECT_EQ(std::memcmp(copy.data(), block, block->dwSize), 0);
  EXPECT_TRUE(later.EnsureCurrentStoredDefault());
}

TEST_F(DevmodeHandlerTest, ConvertTakesWhatTheVersionOfTheBlockInAllows) {
  CDevmodeHandler handler(printer(), CDevmodeHandler::kUiPlugIn);
  auto convert = [&](std::vector<BYTE> in, std::vector<BYTE> out, DWORD room = 0) {
    OEMDMPARAM param{};
    param.pOEMDMIn = in.data();
    param.pOEMDMOut = out.data();
    param.cbBufSize = room != 0 ? room : static_cast<DWORD>(out.size());
    EXPECT_EQ(handler.Convert(&param), S_OK);
    return out;
  };
  auto withData = [](std::vector<BYTE> block, BYTE value, DWORD model = 1) {
    std::memset(block.data() + 28, value, block.size() - 28);
    reinterpret_cast<PrivateDevmodeBlock*>(block.data())->dwModelId = model;
    return block;
  };
  // The part out is of the current layout, four bytes longer than a 6.2 one.
  const std::vector<BYTE> out = withData(Block(52), 0);

  // 6.2: the data move four bytes up (the model number did not exist).
  std::vector<BYTE> converted = convert(withData(Block(48, 0x62000000), 7), out);
  EXPECT_EQ(converted[27], 0) << "the out block's model byte is overwritten only from offset 28 on";
  EXPECT_EQ(converted[28], 1) << "offset 24 of the old block (its first bytes of data)";
  EXPECT_EQ(converted[51], 7);
  // 6.5 and later: only from the same model.
  converted = convert(withData(Block(48), 9, 2), out);
  EXPECT_EQ(converted[40], 0);
  converted = convert(withData(Block(48), 9, 1), out);
  EXPECT_EQ(converted[40], 9);
  // A second header that does not repeat the signature: version 5, nothing.
  std::vector<BYTE> five = withData(Block(48), 9);
  reinterpret_cast<PrivateDevmodeBlock*>(five.data())->dwSignatureCopy = 0;
  EXPECT_EQ(convert(five, out)[40], 0);
  // The copy never reaches past what the block in holds or the block out takes.
  std::vector<BYTE> lying = withData(Block(48), 9);
  reinterpret_cast<PrivateDevmodeBlock*>(lying.data())->dwSizeCopy = 4000;
  EXPECT_EQ(convert(lying, out)[40], 0);
  EXPECT_EQ(convert(withData(Block(48), 9), out, 40)[39], 0) << "the part out has room for 40 bytes";
  // Another signature: a new header over the part out.
  std::vector<BYTE> foreign = withData(Block(48), 9);
  reinterpret_cast<PrivateDevmodeBlock*>(foreign.data())->dwSignature = 0x12345678;
  std::vector<BYTE> fresh = out;
  reinterpret_cast<PrivateDevmodeBlock*>(fresh.data())->dwSignature = 0;
  converted = convert(foreign, fresh);
  EXPECT_EQ(reinterpret_cast<PrivateDevmodeBlock*>(converted.data())->dwSignature, kPrivateDevmodeSignature);
  EXPECT_EQ(reinterpret_cast<PrivateDevmodeBlock*>(converted.data())->bFirstUse, 1);
}

TEST_F(DevmodeHandlerTest, MergeUnderPscriptLeavesThePublicPaperFields) {
  CDevmodeHandler handler(printer(), CDevmodeHandler::kUiPlugIn);
  std::vector<BYTE> in = Block(48), out = Block(48);
  DEVMODEW publicIn{}, publicOut{};
  publicIn.dmSize = publicOut.dmSize = sizeof(DEVMODEW);
  publicIn.dmFields = DM_PAPERSIZE;
  publicIn.dmPaperSize = DMPAPER_A4;
  publicOut.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH | DM_NUP;
  publicOut.dmPaperWidth = 2100;
  publicOut.dmPaperLength = 2970;
  OEMDMPARAM param{};
  param.hPrinter = printer();
  param.pPublicDMIn = &publicIn;
  param.pPublicDMOut = &publicOut;
  param.pOEMDMIn = in.data();
  param.pOEMDMOut = out.data();
  param.cbBufSize = 48;
  SetPscriptHostFlag(kHostPscript);
  ASSERT_EQ(handler.Merge(&param), S_OK);
  EXPECT_EQ(publicOut.dmFields, DM_PAPERWIDTH | DM_PAPERLENGTH | DM_NUP);
  EXPECT_EQ(publicOut.dmPaperSize, 0);
  EXPECT_EQ(reinterpret_cast<PrivateDevmodeBlock*>(out.data())->dwSize, handler.GetSize(nullptr));

  // Under Unidrv a size given only by its sides takes the paper number of
  // the form it matches within 1 mm, and N-up is the plug-in's own.
  SetPscriptHostFlag(kHostUnidrv);
  DWORD needed = 0, count = 0;
  EnumFormsW(printer(), 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> forms(needed);
  ASSERT_TRUE(EnumFormsW(printer(), 1, forms.data(), needed, &needed, &count));
  DWORD a4 = 0;
  for (DWORD i = 0; i < count && a4 == 0; ++i) {
    const auto* form = reinterpret_cast<const FORM_INFO_1W*>(forms.data()) + i;
    if (std::u16string(form->pName) == u"A4") a4 = i + 1;
  }
  ASSERT_NE(a4, 0u);
  publicIn.dmPaperSize = static_cast<short>(a4);
  publicOut.dmPaperWidth = 2095;  // within 1 mm
  ASSERT_EQ(handler.Merge(&param), S_OK);
  EXPECT_EQ(publicOut.dmPaperSize, static_cast<short>(a4));
  EXPECT_EQ(publicOut.dmFields, static_cast<DWORD>(DM_PAPERSIZE));
  EXPECT_EQ(publicOut.dmPaperWidth, 2100);
  publicOut.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
  publicOut.dmPaperWidth = 1000;
  ASSERT_EQ(handler.Merge(&param), S_OK);
  EXPECT_EQ(publicOut.dmPaperSize, DMPAPER_USER) << "no form of that size";
}

}  // namespace

namespace {

// The P7410 with both plug-ins installed, as a user's machine has it.
const kzfwtest::InstalledTemplate& WholeDriverTemplate() {
  static const kzfwtest::InstalledTemplate made(
      {}, {}, {qvplat::ModuleOutputDir() / "kzrender.so", qvplat::ModuleOutputDir() / "kzdrvui.so"});
  return made;
}

class FirstDefault : public kzfwtest::InstalledP7410 {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return WholeDriverTemplate(); }
};

// A fresh queue has no stored default: the first DEVMODE made stores it,
// whether the printing preferences or a printer DC make it. Either way the
// stored default carries the description's defaults (the watermark's among
// them), read where the private block's layout puts them.
TEST_F(FirstDefault, TheStoredDefaultCarriesTheDescriptionsDefaultsWhoeverMadeItFirst) {
  std::u16string name = installed().printerName;
  const struct Road {
    const char* what;
    std::function<bool()> make;
  } roads[] = {
      {"the printing preferences' DEVMODE",
       [&] {
         const LONG size = DocumentPropertiesW(nullptr, printer(), name.data(), nullptr, nullptr, 0);
         std::vector<BYTE> made(size > 0 ? static_cast<size_t>(size) : 0);
         return size > 0 && DocumentPropertiesW(nullptr, printer(), name.data(),
                                                reinterpret_cast<DEVMODEW*>(made.data()), nullptr,
                                                DM_OUT_BUFFER) == IDOK;
       }},
      {"a printer DC",
       [&] {
         HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, nullptr);
         return dc != nullptr && DeleteDC(dc);
       }},
  };
  const struct Field {
    const char* feature;
    DWORD value;
  } fields[] = {{"wmColor", 0x808080}, {"wmAngle", 45},  {"wmDensity", 30},   {"wmScale", 100},
                {"wmPosition", 4},     {"wmType", 0},    {"wmHorizontal", 0}, {"TonerSave", 0}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    DeletePrinterDataExW(printer(), u"PrinterDriverData", kStoredDefaultWriteName);
    ASSERT_TRUE(road.make());
    std::vector<BYTE> stored;
    ASSERT_TRUE(GetPrinterDataBinary(printer(), nullptr, kStoredDefaultReadName, &stored));
    ASSERT_GE(stored.size(), kPrivateDevmodeHeaderBytes);
    CDMLiteAccess layout(printer(), description(), nullptr, stored.data(), nullptr);
    layout.Load(false);
    for (const Field& field : fields) {
      const auto& records = layout.PrivateRecords();
      const auto record = std::find_if(records.begin(), records.end(),
                                       [&](const DevmodeFeatureRecord& r) { return r.keyword == field.feature; });
      ASSERT_NE(record, records.end()) << field.feature;
      ASSERT_LE(kPrivateDevmodeHeaderBytes + record->offset + record->size, stored.size()) << field.feature;
      DWORD value = 0;
      std::memcpy(&value, stored.data() + kPrivateDevmodeHeaderBytes + record->offset, record->size);
      EXPECT_EQ(value, field.value) << field.feature;
    }
  }
}

}  // namespace
