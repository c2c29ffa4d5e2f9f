// The lightweight devmode access: feature values in the DEVMODE's public
// fields, the plug-in's private block, the printer data and the core driver,
// with the private block and the printer data's feature caches checked before
// they are used.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DMLiteAccess.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "FeatureDataCache.h"
#include "KzFile.h"
#include "PrinterData.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"
#include "win/printcore.h"

using namespace Kzpf;

namespace {

// Three private features whose order texts sort as text ("10" < "11" < "9"),
// one whose width no value read can take, a printer-data feature, a public
// one, features mapped onto the core driver, and two lockable ones.
const char kDescription[] =
    "*ModelID: 0x0A40\n"
    "*CustomizedDriver: @CUSTOMIZED@\n"
    "*Feature: Nine\n{\n  *OEMDataType: OEMDM_MUST\n  *DataType: DWORD\n  *DMOrder: 9\n"
    "  *Option: A\n  {\n    *Value: 0\n  }\n  *Option: B\n  {\n    *Value: 7\n  }\n"
    "  *Option: NoValue\n}\n"
    "*Feature: Ten\n{\n  *OEMDataType: OEMDM_MUST\n  *DataType: WORD\n  *DMOrder: 10\n"
    "  *Option: Unset\n  *Option: Low\n  {\n    *Value: 1\n  }\n  *Option: High\n  {\n    *Value: 2\n  }\n}\n"
    "*Feature: Name\n{\n  *OEMDataType: OEMDM_MUST\n  *DataType: STR(4)\n  *DMOrder: 11\n"
    "  *Option: Zero\n  {\n    *Value: 0\n  }\n}\n"
    "*Feature: TonerSave\n{\n  *OEMDataType: PRINTERDATA\n  *DefaultOption: Off\n"
    "  *Option: Off\n  *Option: On\n}\n"
    "*Feature: Scratch\n{\n  *OEMDataType: TEMPORARY\n  *Option: X\n}\n"
    "*Feature: Copies\n{\n  *OEMDataType: PUBDM\n  *DefaultOption: 1\n}\n"
    "*Feature: Resolution\n{\n  *GPDKeywordMap: Resolution\n  *PPDKeywordMap: Resolution\n"
    "  *Option: 600\n  {\n    *GPDKeywordMap: 600dpi\n    *PPDKeywordMap: 600dpi\n  }\n"
    "  *Option: 1200\n  {\n    *GPDKeywordMap: 1200dpi\n    *PPDKeywordMap: 1200dpi\n  }\n}\n"
    "*Feature: Paper\n{\n  *GPDKeywordMap: PaperSize\n  *Option: A4\n  *Option: Letter\n}\n"
    "*Feature: Duplex\n{\n  *CustomizeFlag: NotChange\n  *CustomizedDefault: None\n  *DefaultOption: None\n"
    "  *Option: None\n  *Option: DuplexLongEdge\n}\n"
    "*Feature: InputBin\n{\n  *CustomizeFlag: NotChange\n  *CustomizedDefault: Tray2\n"
    "  *Option: Auto\n  {\n    *DdmMap: 7\n  }\n  *Option: Tray2\n  {\n    *DdmMap: 0x0103\n  }\n}\n"
    "*Feature: Plain\n{\n  *Option: First\n  *Option: Second\n}\n";

// Compile gives this number to each description, and WriteCacheId stores it beside the caches.
// Load uses the caches when the two agree; a test makes them differ by adding 1.
constexpr DWORD kFingerprint = 0x5A5A1234;

// A core driver that knows one feature.
class FakeCore : public IPrintCoreHelperUni {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetOption(const DEVMODEW*, DWORD size, PCSTR feature, PCSTR* option) override {
    lastSize = size;
    auto it = current.find(feature);
    if (it == current.end()) return E_INVALIDARG;
    *option = it->second.c_str();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOptions(DEVMODEW*, DWORD size, BOOL resolve, const PRINT_FEATURE_OPTION* pairs,
                                       DWORD count, DWORD* written, DWORD* result) override {
    lastSize = size;
    lastResolve = resolve;
    if (count != 1 || current.count(pairs[0].pszFeature) == 0) return E_INVALIDARG;
    current[pairs[0].pszFeature] = pairs[0].pszOption;
    *written = 1;
    *result = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(const DEVMODEW*, DWORD, PCSTR, PCSTR**, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE WhyConstrained(const DEVMODEW*, DWORD, PCSTR, PCSTR, const PRINT_FEATURE_OPTION**,
                                           DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumFeatures(PCSTR**, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumOptions(PCSTR, PCSTR**, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFontSubstitution(PCWSTR, PCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFontSubstitution(PCWSTR, PCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateInstanceOfMSXMLObject(REFCLSID, IUnknown*, DWORD, REFIID, LPVOID*) override {
    return E_NOTIMPL;
  }

  // The core driver's own spelling. The description maps it to option 1200 through *GPDKeywordMap,
  // and the tests compare both forms.
  std::map<std::string, std::string> current = {{"Resolution", "1200dpi"}};
  DWORD lastSize = 0;
  // Starts as TRUE so that a later FALSE proves that the call passed it.
  BOOL lastResolve = TRUE;
};

// A DEVMODE with Unidrv's 8 bytes and then the plug-in's private block; the
// allocation ends where dmDriverExtra says, so the sanitizer build sees any
// access past it.
struct DevmodeImage {
  static constexpr DWORD kCorePart = 8;
  // STR(4) counts wide characters, 2 bytes each, which gives Name its 8 bytes. The fields are
  // packed: Ten at 0, Name at 2, Nine at 10.
  static constexpr DWORD kDataBytes = 14;  // Ten (2) + Name (8) + Nine (4)

  // declaredSize 0 stands for the true block size. Another value goes into the block's header
  // alone: the allocation and dmDriverExtra still follow blockBytes, so a test can make the header
  // claim a size the block does not have.
  explicit DevmodeImage(DWORD blockBytes = kPrivateBlockHeaderBytes + kDataBytes, DWORD declaredSize = 0,
                        DWORD signature = kPrivateBlockSignature)
      : total(sizeof(DEVMODEW) + kCorePart + blockBytes), bytes(new BYTE[total]()) {
    dm()->dmSpecVersion = DM_SPECVERSION;
    dm()->dmSize = sizeof(DEVMODEW);
    dm()->dmDriverExtra = static_cast<WORD>(kCorePart + blockBytes);
    dm()->dmCopies = 1;
    dm()->dmOrientation = DMORIENT_PORTRAIT;
    dm()->dmDuplex = DMDUP_SIMPLEX;
    const DWORD header[2] = {declaredSize != 0 ? declaredSize : blockBytes, signature};
    std::memcpy(block(), header, sizeof(header));
  }
  DEVMODEW* dm() { return reinterpret_cast<DEVMODEW*>(bytes.get()); }
  BYTE* block() { return bytes.get() + sizeof(DEVMODEW) + kCorePart; }
  BYTE* data() { return block() + kPrivateBlockHeaderBytes; }
  // Copied with memcpy because the fields are packed and need not be aligned: Nine is a DWORD at
  // offset 10.
  template <typename T>
  void Put(DWORD offset, T value) {
    std::memcpy(data() + offset, &value, sizeof(value));
  }
  template <typename T>
  T Get(DWORD offset) {
    T value;
    std::memcpy(&value, data() + offset, sizeof(value));
    return value;
  }

  // Has to stay ahead of bytes: members are initialised in the order of declaration, and the
  // allocation reads total.
  DWORD total;
  std::unique_ptr<BYTE[]> bytes;
};

// The installed queue through a handle that may change the printer's data
// (the printer identity of the per-user store is made there).
class LiteAccessTest : public kzfwtest::InstalledP7410 {
 protected:
  // Stops if the base fixture failed, whose assertion returns from its own SetUp alone. The one
  // description text is then compiled twice, differing in the value of *CustomizedDriver.
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = installed().printerName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &admin_, &defaults)) << GetLastError();
    plain_ = Compile("plain.dxd", "False");
    customized_ = Compile("custom.dxd", "True");
  }
  void TearDown() override {
    if (admin_ != nullptr) ClosePrinter(admin_);
    admin_ = nullptr;
    kzfwtest::InstalledP7410::TearDown();
  }
  HANDLE printer() const { return admin_; }

  // Puts the description text into a file in the temp directory, has CDxdTree read it from there,
  // and compiles the tree into the binary image that the lite access works on.
  std::unique_ptr<CDeviceDescription_PlugIn_bin> Compile(const char* name, const char* customized) {
    std::string text = kDescription;
    // 12 is the length of the marker @CUSTOMIZED@, both @ signs included.
    text.replace(text.find("@CUSTOMIZED@"), 12, customized);
    const std::u16string path = qvplat::TempDir() + u"\\" + std::u16string(name, name + std::strlen(name));
    CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CKzFile::kWrite));
    EXPECT_EQ(file.Write(text.data(), static_cast<DWORD>(text.size())), text.size());
    file.Close();
    CDxdTree tree(path);
    auto description = std::make_unique<CDeviceDescription_PlugIn_bin>(DxdBinaryImage::Compile(tree));
    description->SetOption(kFingerprint);
    return description;
  }

  // Gives the node of a feature in plain_. Its index is what cache entries hold, so it belongs in
  // caches read with that description.
  DxdNodeKey Feature(const char* keyword) {
    DxdNodeKey node;
    EXPECT_EQ(plain_->FindEntry(nullptr, &node, "*Feature:", keyword), S_OK) << keyword;
    return node;
  }

  // One 12-byte cache entry.
  static void AddEntry(std::vector<BYTE>* blob, DWORD index, WORD count, BYTE elementSize) {
    // Index in bytes 0 to 3 and count in 4 and 5, low byte first; the element size is byte 10 and
    // the rest stays zero. Count times size is the record's width: Nine with 1 and 4 puts the next
    // record at offset 4.
    const BYTE entry[12] = {BYTE(index),
                            BYTE(index >> 8),
                            BYTE(index >> 16),
                            BYTE(index >> 24),
                            BYTE(count),
                            BYTE(count >> 8),
                            0,
                            0,
                            0,
                            0,
                            elementSize,
                            0};
    blob->insert(blob->end(), entry, entry + sizeof(entry));
  }

  void WriteCacheId(DWORD id) {
    ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), u"FeatureDataCache_ID", &id, sizeof(id)));
  }

  void WriteCache(const WCHAR* name, const std::vector<BYTE>& entries) {
    CFeatureDataCache cache;
    ASSERT_TRUE(cache.WritePrinterDataBlock(printer(), name, entries.data(), static_cast<DWORD>(entries.size())));
  }

  static std::vector<std::string> Keywords(const std::vector<DevmodeFeatureRecord>& records) {
    std::vector<std::string> out;
    for (const DevmodeFeatureRecord& r : records) out.push_back(r.keyword);
    return out;
  }

  std::unique_ptr<CDeviceDescription_PlugIn_bin> plain_;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> customized_;

 private:
  HANDLE admin_ = nullptr;
};

// A missing type counts as DWORD. Otherwise the size is the type's width times the count in
// brackets, 1 if there is none: STR(32) is 32 times 2, or 64. Size 0 marks a text that gives no
// width: an unknown type, a count that is no number, or one too large.
TEST(LiteDataType, SizesByTypeNameAndCount) {
  struct Case {
    const char* text;
    DWORD size;
  };
  const Case cases[] = {
      {nullptr, 4},      {"DWORD", 4},  {"BOOL", 1},     {"BYTE", 1},
      {"WORD", 2},       {"CHAR", 1},   {"SHORT", 2},    {"LONG", 4},
      {"FLOAT", 4},      {"DOUBLE", 8}, {"STR", 2},      {"STR(32)", 64},
      {"BYTE ( 3 )", 3}, {"GUID", 0},   {"STR(abc)", 0}, {"STR(99999999999)", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CDMLiteAccess::DataTypeSize(c.text), c.size) << (c.text ? c.text : "null");
}

// Load needs no DEVMODE for the layout. Offsets add up in the sorted order without padding: 0 for
// Ten, 0 + 2 = 2 for Name, 2 + 8 = 10 for Nine. Scratch, which is TEMPORARY, appears in none of
// the three lists.
TEST_F(LiteAccessTest, PrivateFeaturesAreLaidOutByOrderText) {
  CDMLiteAccess lite(printer(), plain_.get(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(lite.Load(false));
  ASSERT_EQ(Keywords(lite.PrivateRecords()), (std::vector<std::string>{"Ten", "Name", "Nine"}));
  EXPECT_EQ(lite.PrivateRecords()[0].offset, 0u);
  EXPECT_EQ(lite.PrivateRecords()[1].offset, 2u);
  EXPECT_EQ(lite.PrivateRecords()[2].offset, 10u);
  EXPECT_EQ(lite.PrivateRecords()[2].order, "9");
  EXPECT_EQ(Keywords(lite.PrinterDataRecords()), (std::vector<std::string>{"TonerSave"}));
  EXPECT_EQ(Keywords(lite.PublicRecords()), (std::vector<std::string>{"Copies"}));
}

TEST_F(LiteAccessTest, PrivateValuesReadAsTheirOptions) {
  DevmodeImage image;
  CDMLiteAccess lite(printer(), plain_.get(), image.dm(), image.block(), nullptr);
  lite.Load(false);
  std::string value;

  // Ten is 2 bytes at offset 0 and 2 is its option High; Nine is 4 bytes at offset 10 and 7 is its
  // option B.
  image.Put<WORD>(0, 2);
  image.Put<DWORD>(10, 7);
  ASSERT_EQ(lite.GetValue("Ten", &value), S_OK);
  EXPECT_EQ(value, "High");
  ASSERT_EQ(lite.GetValue("Nine", &value), S_OK);
  EXPECT_EQ(value, "B");

  // A value that no option has; an option without "*Value:" is not value 0.
  image.Put<DWORD>(10, 5);
  // The marker shows that a failing GetValue leaves the caller's text alone.
  value = "before";
  EXPECT_EQ(lite.GetValue("Nine", &value), E_FAIL);
  EXPECT_EQ(value, "before");
  image.Put<WORD>(0, 0);
  EXPECT_EQ(lite.GetValue("Ten", &value), E_FAIL);
  EXPECT_EQ(value, "before");
  // An 8-byte value has no number to compare: never the option of value 0.
  EXPECT_EQ(lite.GetValue("Name", &value), E_FAIL);
  EXPECT_EQ(value, "before");
}

// Private blocks that do not check out: a wrong signature, a size that runs
// past the DEVMODE, a size too small for the features. Nothing past the
// allocation is read or written, and a failure is never a value.
TEST_F(LiteAccessTest, UnsoundPrivateBlocksAreNotUsed) {
  struct Case {
    const char* what;
    DWORD blockBytes;
    DWORD declaredSize;
    DWORD signature;
  };
  const DWORD whole = kPrivateBlockHeaderBytes + DevmodeImage::kDataBytes;
  // Each row spoils one thing. In the second the header claims 64 bytes more than dmDriverExtra
  // allows for. In the last the 12 data bytes hold Ten and Name, 10 together, but just half of
  // Nine, which ends at 14.
  const Case cases[] = {
      {"wrong signature", whole, whole, 0x12345678},
      {"size past the DEVMODE", whole, whole + 64, kPrivateBlockSignature},
      {"header only", kPrivateBlockHeaderBytes, kPrivateBlockHeaderBytes, kPrivateBlockSignature},
      {"truncated before Nine", kPrivateBlockHeaderBytes + 12, kPrivateBlockHeaderBytes + 12, kPrivateBlockSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DevmodeImage image(c.blockBytes, c.declaredSize, c.signature);
    CDMLiteAccess lite(printer(), plain_.get(), image.dm(), image.block(), nullptr);
    lite.Load(false);
    std::string value = "before";
    // Nine ends furthest into the block, so it is the first to fall outside a short one; reading
    // and writing are both refused.
    EXPECT_EQ(lite.GetValue("Nine", &value), E_FAIL);
    EXPECT_EQ(value, "before");
    EXPECT_EQ(lite.SetIntValue("Nine", 7), E_FAIL);
  }

  // A block that does not lie in the DEVMODE's private bytes at all.
  DevmodeImage image;
  // A block that is sound in itself; what is wrong is its place. The pointer has to be compared
  // with the private bytes of the given DEVMODE, since signature and size alone would let it pass.
  DevmodeImage elsewhere;
  CDMLiteAccess lite(printer(), plain_.get(), image.dm(), elsewhere.block(), nullptr);
  lite.Load(false);
  EXPECT_EQ(lite.SetIntValue("Ten", 2), E_FAIL);
  EXPECT_EQ(elsewhere.Get<WORD>(0), 0);
}

TEST_F(LiteAccessTest, SetIntValueWritesThePrivateBlockInTheRecordsWidth) {
  DevmodeImage image;
  // All four bytes are set beforehand, so reading 7 afterwards proves that the write covered the
  // full width of Nine.
  image.Put<DWORD>(10, 0xAAAAAAAA);
  CDMLiteAccess lite(printer(), plain_.get(), image.dm(), image.block(), nullptr);
  lite.Load(false);

  // Ten takes the low 16 bits, 0x0002. A 4-byte write would put 02 00 01 00 at offset 0 and leave
  // 1 in Name's first byte, which the check of byte 2 would show.
  EXPECT_EQ(lite.SetIntValue("Ten", 0x10002), S_OK);
  EXPECT_EQ(image.Get<WORD>(0), 0x0002);
  EXPECT_EQ(image.Get<BYTE>(2), 0);  // Name's first byte untouched
  EXPECT_EQ(lite.SetIntValue("Nine", 7), S_OK);
  EXPECT_EQ(image.Get<DWORD>(10), 7u);
  // A width the block does not take is a failure, not a silent no-op.
  EXPECT_EQ(lite.SetIntValue("Name", 1), E_FAIL);
  EXPECT_EQ(image.Get<BYTE>(2), 0);
  // Not a private feature and nobody else knows it.
  EXPECT_EQ(lite.SetIntValue("Plain", 1), E_FAIL);
}

// Nothing is stored under DriverSettings at first, so *DefaultOption, Off, answers. The second
// read sees On without another Load: the value is fetched from the printer data when GetValue is
// called, not kept from loading.
TEST_F(LiteAccessTest, PrinterDataFeaturesReadDriverSettingsThenTheDefault) {
  CDMLiteAccess lite(printer(), plain_.get(), nullptr, nullptr, nullptr);
  lite.Load(false);
  std::string value;
  ASSERT_EQ(lite.GetValue("TonerSave", &value), S_OK);
  EXPECT_EQ(value, "Off");
  ASSERT_TRUE(SetPrinterDataString(printer(), u"DriverSettings", u"TonerSave", u"On"));
  ASSERT_EQ(lite.GetValue("TonerSave", &value), S_OK);
  EXPECT_EQ(value, "On");
}

TEST_F(LiteAccessTest, PublicFieldsAndTheCoreDriver) {
  DevmodeImage image;
  image.dm()->dmCopies = 3;
  FakeCore core;
  CDMLiteAccess lite(printer(), plain_.get(), image.dm(), image.block(), &core);
  lite.Load(false);

  std::string value;
  int number = 0;
  ASSERT_EQ(lite.GetValue("Copies", &value), S_OK);
  EXPECT_EQ(value, "3");
  ASSERT_EQ(lite.GetIntValue("Copies", &number), S_OK);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(lite.GetIntValue("Orientation", &number), E_FAIL);  // "Portrait" is no number
  // Orientation is not in the description at all; it is known as a public DEVMODE field, and its
  // option name is turned into the field's number.
  ASSERT_EQ(lite.SetValue("Orientation", "Landscape"), S_OK);
  EXPECT_EQ(image.dm()->dmOrientation, DMORIENT_LANDSCAPE);

  // The core driver answers 1200dpi and *GPDKeywordMap turns it back into 1200. Setting goes the
  // other way: 600 is sent as 600dpi.
  ASSERT_EQ(lite.GetValue("Resolution", &value), S_OK);
  EXPECT_EQ(value, "1200");
  // The core driver gets the size of the whole DEVMODE, private bytes included, not that of the
  // public part.
  EXPECT_EQ(core.lastSize, sizeof(DEVMODEW) + image.dm()->dmDriverExtra);
  ASSERT_EQ(lite.SetValue("Resolution", "600"), S_OK);
  EXPECT_EQ(core.current["Resolution"], "600dpi");
  EXPECT_FALSE(core.lastResolve);
  EXPECT_EQ(lite.SetValue("Resolution", "300"), E_FAIL);  // no such option

  // The core driver answers an option the description does not map: that is
  // no value, and the caller's old text does not pass for one.
  core.current["Resolution"] = "300dpi";
  value = "stale";
  EXPECT_EQ(lite.GetValue("Resolution", &value), E_FAIL);
  EXPECT_EQ(value, "stale");

  CDMLiteAccess withoutCore(printer(), plain_.get(), image.dm(), image.block(), nullptr);
  withoutCore.Load(false);
  EXPECT_EQ(withoutCore.GetValue("Resolution", &value), E_FAIL);
}

TEST_F(LiteAccessTest, OptionLists) {
  CDMLiteAccess lite(printer(), plain_.get(), nullptr, nullptr, nullptr);
  lite.Load(false);
  std::vector<std::string> options = {"stale"};
  // PaperSize is the core driver's keyword; the description calls the feature Paper and links the
  // two with *GPDKeywordMap. The stale entry must be gone from the answer.
  ASSERT_EQ(lite.GetOptionList("PaperSize", &options), S_OK);
  EXPECT_EQ(options, (std::vector<std::string>{"A4", "Letter"}));
  ASSERT_EQ(lite.GetOptionList("Nine", &options), S_OK);
  EXPECT_EQ(options, (std::vector<std::string>{"A", "B", "NoValue"}));
  ASSERT_EQ(lite.GetOptionList("Orientation", &options), S_OK);
  EXPECT_EQ(options, (std::vector<std::string>{"Portrait", "Landscape"}));
  // A known feature without options succeeds with an empty list, which also clears the old one; an
  // unknown name such as Bogus fails.
  ASSERT_EQ(lite.GetOptionList("AppZoomValue", &options), S_OK);
  EXPECT_TRUE(options.empty());
  EXPECT_EQ(lite.GetOptionList("Bogus", &options), E_FAIL);
}

// The attribute calls for features and options append to `out`, unlike GetOptionList, so one
// vector collects the answers of several calls.
TEST_F(LiteAccessTest, AttributesOfAPlainDriver) {
  CDMLiteAccess lite(printer(), plain_.get(), nullptr, nullptr, nullptr);
  lite.Load(false);
  EXPECT_FALSE(lite.IsCustomizedDriver());
  std::vector<std::string> out;
  // Duplex has the flag NotChange in the description, but a driver that is not customized reports
  // None. Plain has no *DefaultOption, so its first option, First, stands in.
  ASSERT_EQ(lite.GetRawFeatureAttribute("Duplex", "*CustomizeFlag:", &out), S_OK);
  ASSERT_EQ(lite.GetRawFeatureAttribute("Plain", "*DefaultOption:", &out), S_OK);
  ASSERT_EQ(lite.GetFeatureAttribute("Duplex", "*DefaultOption:", &out), S_OK);
  EXPECT_EQ(out, (std::vector<std::string>{"None", "First", "None"}));
  EXPECT_EQ(lite.GetRawFeatureAttribute("Duplex", "*Name:", &out), E_FAIL);
  EXPECT_TRUE(FAILED(lite.GetRawFeatureAttribute("Plain", "*GPDKeywordMap:", &out)));
  EXPECT_EQ(out.size(), 3u);

  ASSERT_EQ(lite.GetOptionAttribute("InputBin", "Tray2", "*DdmMap:", &out), S_OK);
  EXPECT_EQ(out.back(), "0x0103");
  EXPECT_EQ(lite.GetOptionAttribute("InputBin", "Tray2", "*Name:", &out), E_FAIL);
  std::string text;
  ASSERT_EQ(lite.GetGlobalAttribute("*ModelID:", &text), S_OK);
  EXPECT_EQ(text, "0x0A40");
  EXPECT_TRUE(FAILED(lite.GetGlobalAttribute("*PDCTID:", &text)));
}

TEST_F(LiteAccessTest, ACustomizedDriverKeepsLockedFeaturesAtTheirDefault) {
  DevmodeImage image;
  // Both fields are set to something other than the locked default, so a value read from the
  // DEVMODE would not pass for the lock's.
  image.dm()->dmDuplex = DMDUP_VERTICAL;
  image.dm()->dmDefaultSource = DMBIN_AUTO;
  CDMLiteAccess lite(printer(), customized_.get(), image.dm(), image.block(), nullptr);
  lite.Load(false);
  ASSERT_TRUE(lite.IsCustomizedDriver());

  std::vector<std::string> out;
  ASSERT_EQ(lite.GetRawFeatureAttribute("Duplex", "*CustomizeFlag:", &out), S_OK);
  ASSERT_EQ(lite.GetRawFeatureAttribute("Plain", "*CustomizeFlag:", &out), S_OK);
  ASSERT_EQ(lite.GetFeatureAttribute("InputBin", "*DefaultOption:", &out), S_OK);
  // On a customized driver the flag of Duplex shows through. Plain has none and reports None, and
  // InputBin, which has no *DefaultOption, gives its *CustomizedDefault, Tray2.
  EXPECT_EQ(out, (std::vector<std::string>{"NotChange", "None", "Tray2"}));

  std::string value;
  ASSERT_EQ(lite.GetValue("Duplex", &value), S_OK);
  EXPECT_EQ(value, "None");  // the lock, not the DEVMODE's long-edge

  const DEVMODEW before = *image.dm();
  // S_FALSE tells a refused change from an error; the byte comparison shows that the refusal wrote
  // nothing.
  EXPECT_EQ(lite.SetValue("Duplex", "DuplexLongEdge"), S_FALSE);
  EXPECT_EQ(std::memcmp(image.dm(), &before, sizeof(before)), 0);
  // Setting the locked value itself is accepted and does write: the DEVMODE goes from vertical to
  // simplex.
  EXPECT_EQ(lite.SetValue("Duplex", "None"), S_OK);
  EXPECT_EQ(image.dm()->dmDuplex, DMDUP_SIMPLEX);

  // The tray is compared by the DEVMODE's source number of the locked tray.
  EXPECT_EQ(lite.SetIntValue("InputBin", DMBIN_AUTO), S_FALSE);
  EXPECT_EQ(lite.SetValue("InputBin", "259"), S_OK);
  EXPECT_EQ(image.dm()->dmDefaultSource, 259);
}

TEST_F(LiteAccessTest, GoodCachesGiveThePrivateAndPrinterDataLists) {
  WriteCacheId(kFingerprint);
  std::vector<BYTE> devmode;
  AddEntry(&devmode, Feature("Nine").index, 1, 4);
  AddEntry(&devmode, Feature("Ten").index, 1, 2);
  WriteCache(u"FeatureDataCache_Devmode", devmode);
  std::vector<BYTE> printerData;
  AddEntry(&printerData, Feature("TonerSave").index, 1, 1);
  WriteCache(u"FeatureDataCache_PrinterData_Ex", printerData);

  CDMLiteAccess lite(printer(), plain_.get(), nullptr, nullptr, nullptr);
  lite.Load(false);
  // The cache's order; "Name" is private in the description but not cached.
  ASSERT_EQ(Keywords(lite.PrivateRecords()), (std::vector<std::string>{"Nine", "Ten"}));
  // Ten now follows the 4 bytes of Nine; laid out from the description it would be at 0.
  EXPECT_EQ(lite.PrivateRecords()[1].offset, 4u);
  EXPECT_EQ(lite.PrivateRecords()[0].order, "");
  EXPECT_EQ(Keywords(lite.PrinterDataRecords()), (std::vector<std::string>{"TonerSave"}));

  // Caches of another description are not used.
  WriteCacheId(kFingerprint + 1);
  // A second Load on the same object starts afresh: exactly the three records of the description
  // are left, none from the caches.
  lite.Load(false);
  EXPECT_EQ(Keywords(lite.PrivateRecords()), (std::vector<std::string>{"Ten", "Name", "Nine"}));
}

// Planted caches: an entry naming an option rather than a feature, an index
// past the description, a header that claims more than the value, a cut-off
// entry. Each is refused whole and the lists come from the description.
TEST_F(LiteAccessTest, PlantedCachesAreNotUsed) {
  // The ID and the printer-data cache are good, so the devmode cache is the one thing that can be
  // refused.
  WriteCacheId(kFingerprint);
  std::vector<BYTE> printerData;
  AddEntry(&printerData, Feature("TonerSave").index, 1, 1);
  WriteCache(u"FeatureDataCache_PrinterData_Ex", printerData);

  DxdNodeKey nine = Feature("Nine");
  DxdNodeKey option;
  // B is a real node of the description, so its index is in range; the cache must be refused
  // because the node is an option.
  ASSERT_EQ(plain_->FindEntry(&nine, &option, "*Option:", "B"), S_OK);

  struct Case {
    const char* what;
    std::vector<BYTE> raw;  // the whole value, header included
  };
  std::vector<Case> cases;
  // An 8-byte header whose byte 6 holds the header's own length; 8 is the right value, and cases
  // below claim 200 or 2.
  auto withHeader = [](BYTE headerLength) { return std::vector<BYTE>{0, 0, 0, 0, 1, 0, headerLength, 0}; };
  {
    Case c{"option node", withHeader(8)};
    AddEntry(&c.raw, option.index, 1, 4);
    cases.push_back(c);
  }
  {
    Case c{"index past the description", withHeader(8)};
    AddEntry(&c.raw, 0x00FFFFFF, 1, 4);
    cases.push_back(c);
  }
  {
    Case c{"header longer than the value", withHeader(200)};
    AddEntry(&c.raw, nine.index, 1, 4);
    cases.push_back(c);
  }
  {
    Case c{"cut-off entry", withHeader(8)};
    AddEntry(&c.raw, nine.index, 1, 4);
    // Leaves 7 of the entry's 12 bytes.
    c.raw.resize(c.raw.size() - 5);
    cases.push_back(c);
  }
  cases.push_back({"header shorter than itself", {0, 0, 0, 0, 1, 0, 2, 0}});
  cases.push_back({"too short for a header", {0, 0, 0}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), u"FeatureDataCache_Devmode", c.raw.data(),
                                        static_cast<DWORD>(c.raw.size())));
    CDMLiteAccess lite(printer(), plain_.get(), nullptr, nullptr, nullptr);
    lite.Load(false);
    EXPECT_EQ(Keywords(lite.PrivateRecords()), (std::vector<std::string>{"Ten", "Name", "Nine"}));
    EXPECT_EQ(Keywords(lite.PrinterDataRecords()), (std::vector<std::string>{"TonerSave"}));
  }
}

// Load(true) also wants the user-store caches. The ID and the two caches written here are good,
// yet they are not enough and the description is read too.
TEST_F(LiteAccessTest, UserStoreCachesMustAllBeGood) {
  WriteCacheId(kFingerprint);
  std::vector<BYTE> devmode;
  AddEntry(&devmode, Feature("Nine").index, 1, 4);
  WriteCache(u"FeatureDataCache_Devmode", devmode);
  std::vector<BYTE> printerData;
  AddEntry(&printerData, Feature("TonerSave").index, 1, 1);
  WriteCache(u"FeatureDataCache_PrinterData_Ex", printerData);

  CDMLiteAccess lite(printer(), plain_.get(), nullptr, nullptr, nullptr);
  lite.Load(true);
  // The user-store caches are missing: the description's records are added
  // to the cached one, which keeps its place ahead of them (its order text
  // is empty).
  EXPECT_EQ(Keywords(lite.PrivateRecords()), (std::vector<std::string>{"Nine", "Ten", "Name", "Nine"}));
  // Once from the cache and once from the description: records are not merged by keyword.
  EXPECT_EQ(Keywords(lite.PrinterDataRecords()), (std::vector<std::string>{"TonerSave", "TonerSave"}));
}

// Runs on the fixture's own description, user store included, and checks rules more than names:
// private records lie end to end from offset 0, and none has width 0.
TEST_F(LiteAccessTest, TheShippedDescriptionLoads) {
  CDMLiteAccess lite(printer(), description(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(lite.Load(true));
  ASSERT_FALSE(lite.PrivateRecords().empty());
  DWORD offset = 0;
  for (const DevmodeFeatureRecord& record : lite.PrivateRecords()) {
    EXPECT_EQ(record.offset, offset) << record.keyword;
    EXPECT_GT(record.size, 0u) << record.keyword;
    offset += record.size;
  }
  EXPECT_EQ(Keywords(lite.PublicRecords()), (std::vector<std::string>{"Copies"}));
  EXPECT_FALSE(lite.IsCustomizedDriver());
}

}  // namespace
