// The core-driver models over Unidrv's and Pscript's helper interfaces.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceModelGpdPpd.h"
#include "DxdSingleton.h"
#include "UserRegistry.h"
#include "installed_p7410.h"
#include "win/printcore.h"

using namespace Kzpf;

namespace {

// A small core driver: features with options and a current option each,
// feature attributes by (feature, attribute), and a record of the last
// SetOptions call. `throwOnCall` makes the value calls fail the hard way.
template <typename Interface>
class FakeCore : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Tests keep the fake on their stack, so the counts are constants and Release deletes nothing.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // The pointer handed out belongs to the string in `current` and holds until that entry is
  // assigned again or erased. A feature without an entry gives E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE GetOption(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) override {
    if (throwOnCall) throw std::runtime_error("core driver fault");
    lastDevmode = devmode;
    lastSize = size;
    auto it = current.find(feature);
    if (it == current.end()) return E_INVALIDARG;
    *option = it->second.c_str();
    return S_OK;
  }
  // Stores each pair as the feature's current option without comparing it with `options`, then
  // reports all pairs as written. The result word is whatever the test put in resultWord, so a
  // conflict can be played without having one.
  HRESULT STDMETHODCALLTYPE SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolve, const PRINT_FEATURE_OPTION* pairs,
                                       DWORD count, DWORD* written, DWORD* result) override {
    if (throwOnCall) throw std::runtime_error("core driver fault");
    lastDevmode = devmode;
    lastSize = size;
    lastResolve = resolve;
    lastCount = count;
    for (DWORD i = 0; i < count; ++i) current[pairs[i].pszFeature] = pairs[i].pszOption;
    if (written != nullptr) *written = count;
    if (result != nullptr) *result = resultWord;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(const DEVMODEW*, DWORD, PCSTR, PCSTR**, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE WhyConstrained(const DEVMODEW*, DWORD, PCSTR, PCSTR, const PRINT_FEATURE_OPTION**,
                                           DWORD*) override {
    return E_NOTIMPL;
  }
  // Rebuilds the pointer array from `features` on each call. The array and its texts belong to the
  // fake: they hold until the next call or a change of `features`.
  HRESULT STDMETHODCALLTYPE EnumFeatures(PCSTR** list, DWORD* count) override {
    featureList.clear();
    for (const std::string& f : features) featureList.push_back(f.c_str());
    *list = featureList.data();
    *count = static_cast<DWORD>(featureList.size());
    return S_OK;
  }
  // One array serves all features, so the list of one feature is gone once another feature is
  // asked for.
  HRESULT STDMETHODCALLTYPE EnumOptions(PCSTR feature, PCSTR** list, DWORD* count) override {
    auto it = options.find(feature);
    if (it == options.end()) return E_INVALIDARG;
    optionList.clear();
    for (const std::string& o : it->second) optionList.push_back(o.c_str());
    *list = optionList.data();
    *count = static_cast<DWORD>(optionList.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFontSubstitution(PCWSTR, PCWSTR* device) override {
    *device = u"Courier";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFontSubstitution(PCWSTR, PCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CreateInstanceOfMSXMLObject(REFCLSID, IUnknown*, DWORD, REFIID, LPVOID*) override {
    return E_NOTIMPL;
  }

  std::vector<std::string> features;
  std::map<std::string, std::vector<std::string>> options;
  std::map<std::string, std::string> current;
  DWORD resultWord = SETOPTIONS_RESULT_NO_CONFLICT;
  bool throwOnCall = false;
  const DEVMODEW* lastDevmode = nullptr;
  DWORD lastSize = 0;
  BOOL lastResolve = FALSE;
  DWORD lastCount = 0;

 private:
  std::vector<PCSTR> featureList;
  std::vector<PCSTR> optionList;
};

using FakeUni = FakeCore<IPrintCoreHelperUni>;

// Adds the attribute calls of Pscript's helper. All three join their arguments into one key and
// share a single map: Product becomes "*Product", and OpenGroupType of OptTray becomes
// "OptTray/OpenGroupType".
class FakePS : public FakeCore<IPrintCoreHelperPS> {
 public:
  HRESULT STDMETHODCALLTYPE GetBaseAttribute(PCSTR attribute, DWORD* type, PBYTE* data, DWORD* size) override {
    return Answer(std::string("*") + attribute, type, data, size);
  }
  HRESULT STDMETHODCALLTYPE GetFeatureAttribute(PCSTR feature, PCSTR attribute, DWORD* type, PBYTE* data,
                                                DWORD* size) override {
    return Answer(std::string(feature) + "/" + attribute, type, data, size);
  }
  HRESULT STDMETHODCALLTYPE GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR attribute, DWORD* type, PBYTE* data,
                                               DWORD* size) override {
    return Answer(std::string(feature) + "/" + option + "/" + attribute, type, data, size);
  }

  // Narrow texts by "feature/attribute", "feature/option/attribute" or
  // "*attribute".
  std::map<std::string, std::string> attributes;

 private:
  // An unknown key gives E_INVALIDARG with the outputs untouched. The size includes the closing
  // zero, so "P7410" is reported with 6 bytes, and the data pointer leads into the map's own
  // string.
  HRESULT Answer(const std::string& key, DWORD* type, PBYTE* data, DWORD* size) {
    auto it = attributes.find(key);
    if (it == attributes.end()) return E_INVALIDARG;
    *type = kADT_ASCII;
    *data = reinterpret_cast<PBYTE>(it->second.data());
    *size = static_cast<DWORD>(it->second.size() + 1);
    return S_OK;
  }
};

// FakeUni and FakePS come from different instances of FakeCore, hence a template. Resolution alone
// gets options and a current value; asking for the value of the other names gives E_INVALIDARG.
template <typename Fake>
void FillFeatures(Fake& core) {
  // Core features interleaved with public-devmode keywords; "Duplex" twice,
  // of which only the first goes.
  core.features = {"Orientation", "Resolution", "Duplex", "Copies", "TonerSave", "Duplex", "InputBin", "OptTray"};
  core.options["Resolution"] = {"600dpi", "1200dpi"};
  core.current["Resolution"] = "600dpi";
}

// Starts from a stale entry, so that a model which appends to the caller's list instead of
// replacing it fails the comparison.
std::vector<std::string> DocumentFeatures(CDeviceModel_GpdPpd& model) {
  std::vector<std::string> out = {"stale"};
  EXPECT_TRUE(model.GetDocumentFeatureList(&out));
  return out;
}

// Neither model is given a helper interface. Each call has to answer E_FAIL instead of going
// through a null pointer, for the Gpd and the Ppd model alike.
TEST(CoreModel, WithoutAnInterfaceEverythingFails) {
  CDeviceModel_Gpd gpd;
  CDeviceModel_Ppd ppd;
  for (CDeviceModel_GpdPpd* model :
       {static_cast<CDeviceModel_GpdPpd*>(&gpd), static_cast<CDeviceModel_GpdPpd*>(&ppd)}) {
    const char* const* list = nullptr;
    DWORD count = 0;
    const char* value = nullptr;
    const WCHAR* font = nullptr;
    EXPECT_EQ(model->GetFeatureList(&list, &count), E_FAIL);
    EXPECT_EQ(model->GetOptionList("Resolution", &list, &count), E_FAIL);
    EXPECT_EQ(model->GetValue("Resolution", &value), E_FAIL);
    EXPECT_EQ(model->GetValueFromDevmode(nullptr, 0, "Resolution", &value), E_FAIL);
    EXPECT_EQ(model->GetFontSubstitution(u"Arial", &font), E_FAIL);
    EXPECT_EQ(model->SetFontSubstitution(u"Arial", u"Courier"), E_FAIL);
    const PRINT_FEATURE_OPTION pair = {"Resolution", "1200dpi"};
    // 77 is a marker: the failing call must leave the caller's result word as it was.
    DWORD result = 77;
    EXPECT_EQ(model->SetValue(&pair, &result), E_FAIL);
    EXPECT_EQ(result, 77u);
    EXPECT_EQ(model->SetValues(nullptr, 0, TRUE, &pair, 1, nullptr, &result), E_FAIL);
    std::vector<std::string> features;
    EXPECT_FALSE(model->GetDocumentFeatureList(&features));
  }
}

TEST(CoreModel, ValuesGoToTheCoreDriverWithItsResultWord) {
  FakeUni core;
  FillFeatures(core);
  CDeviceModel_Gpd model;
  model.SetCoreHelperUni(&core);

  const char* value = nullptr;
  ASSERT_EQ(model.GetValue("Resolution", &value), S_OK);
  EXPECT_STREQ(value, "600dpi");
  EXPECT_EQ(core.lastDevmode, nullptr);
  EXPECT_EQ(core.lastSize, 0u);

  core.resultWord = SETOPTIONS_RESULT_CONFLICT_RESOLVED;
  const PRINT_FEATURE_OPTION pair = {"Resolution", "1200dpi"};
  DWORD result = 0;
  ASSERT_EQ(model.SetValue(&pair, &result), S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_CONFLICT_RESOLVED);  // passed back, not replaced by 0
  // SetValue takes no resolve argument; the model asks for conflict resolution itself. SetValues
  // below passes the caller's FALSE.
  EXPECT_TRUE(core.lastResolve);
  EXPECT_EQ(core.lastCount, 1u);
  EXPECT_EQ(core.current["Resolution"], "1200dpi");

  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  DWORD written = 0;
  // The fake records the size without reading the buffer, so 300 can be a marker that differs from
  // sizeof(dm).
  ASSERT_EQ(model.SetValues(&dm, 300, FALSE, &pair, 1, &written, &result), S_OK);
  EXPECT_EQ(core.lastDevmode, &dm);
  EXPECT_EQ(core.lastSize, 300u);
  EXPECT_FALSE(core.lastResolve);
  EXPECT_EQ(written, 1u);

  // Changes of a given devmode go through SetValues only.
  EXPECT_EQ(model.SetValueInDevmode(&dm, sizeof(dm), &pair, &result), S_OK);
  // Still the 300 from SetValues: had SetValueInDevmode reached the core driver, sizeof(dm) would
  // stand here. It returns S_OK all the same.
  EXPECT_EQ(core.lastSize, 300u);

  const char* const* list = nullptr;
  DWORD count = 0;
  ASSERT_EQ(model.GetOptionList("Resolution", &list, &count), S_OK);
  EXPECT_EQ(std::vector<std::string>(list, list + count), (std::vector<std::string>{"600dpi", "1200dpi"}));
  EXPECT_EQ(model.GetOptionList("Unknown", &list, &count), E_INVALIDARG);  // the core driver's own code
  const WCHAR* font = nullptr;
  ASSERT_EQ(model.GetFontSubstitution(u"Arial", &font), S_OK);
  EXPECT_EQ(std::u16string(font), u"Courier");
}

// The fake throws a C++ exception from its value calls; the model has to catch it and answer with
// a failure code.
TEST(CoreModel, AFaultInsideTheCoreDriverIsAFailure) {
  FakeUni core;
  FillFeatures(core);
  core.throwOnCall = true;
  CDeviceModel_Gpd model(&core);
  const char* value = nullptr;
  EXPECT_EQ(model.GetValue("Resolution", &value), E_FAIL);
  EXPECT_EQ(model.GetValueFromDevmode(nullptr, 0, "Resolution", &value), E_FAIL);
  const PRINT_FEATURE_OPTION pair = {"Resolution", "1200dpi"};
  EXPECT_EQ(model.SetValue(&pair, nullptr), E_FAIL);
  EXPECT_EQ(model.SetValues(nullptr, 0, TRUE, &pair, 1, nullptr, nullptr), E_FAIL);
}

// Of the eight names, Orientation, Copies, InputBin and the second Duplex drop out and the rest
// keep their order. Duplex stays although DEVMODEW has a field for it.
TEST(CoreModel, UnidrvDocumentFeaturesLeaveOutThePublicDevmodeFields) {
  FakeUni core;
  FillFeatures(core);
  CDeviceModel_Gpd model(&core);
  EXPECT_EQ(DocumentFeatures(model), (std::vector<std::string>{"Resolution", "TonerSave", "Duplex", "OptTray"}));
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  EXPECT_EQ(model.GetFeatureAttribute("OptTray", "OpenGroupType", &type, &data, &size), E_FAIL);
  EXPECT_EQ(model.GetGlobalAttribute("Product", &type, &data, &size), E_FAIL);
  EXPECT_EQ(model.GetOptionAttribute("Resolution", "600dpi", "DisplayName", &type, &data, &size), E_FAIL);
}

// The group InstallableOptions is what drops a feature. TonerSave has another group and stays;
// Resolution and Duplex have no group in the fake, so their lookup fails with E_INVALIDARG, and a
// failed lookup must not drop them either.
TEST(CoreModel, PscriptLeavesOutInstallableOptions) {
  FakePS core;
  FillFeatures(core);
  core.attributes["OptTray/OpenGroupType"] = "InstallableOptions";
  core.attributes["TonerSave/OpenGroupType"] = "Quality";
  CDeviceModel_Ppd model;
  model.SetCoreHelperPS(&core);
  EXPECT_EQ(DocumentFeatures(model), (std::vector<std::string>{"Resolution", "TonerSave", "Duplex"}));

  // Setting the Unidrv interface on the Pscript model changes nothing.
  FakeUni other;
  // `other` has no features, so a model that switched to it would give an empty list here.
  model.SetCoreHelperUni(&other);
  EXPECT_EQ(DocumentFeatures(model), (std::vector<std::string>{"Resolution", "TonerSave", "Duplex"}));
}

// The fake has no attributes for %PageRegion, so the S_OK answers for its display names can only
// come from the model, which returns the keyword or option itself as wide text.
TEST(CoreModel, PscriptOwnFeaturesAreTheirOwnDisplayNames) {
  FakePS core;
  core.attributes["Resolution/DisplayName"] = "Print resolution";
  core.attributes["*Product"] = "P7410";
  CDeviceModel_Ppd model(&core);

  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(model.GetFeatureAttribute("%PageRegion", "DisplayName", &type, &data, &size), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data)), u"%PageRegion");
  EXPECT_EQ(type, kAttrTypeWideString);
  // Bytes with the closing zero: 11 characters and the zero make 12, times 2 is 24. "A4" below
  // gives 3 times 2, or 6.
  EXPECT_EQ(size, 24u);
  ASSERT_EQ(model.GetOptionAttribute("%PageRegion", "A4", "DisplayName", &type, &data, &size), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data)), u"A4");
  EXPECT_EQ(size, 6u);

  // Everything else is the core driver's.
  ASSERT_EQ(model.GetFeatureAttribute("Resolution", "DisplayName", &type, &data, &size), S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(kADT_ASCII));
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "Print resolution");
  EXPECT_EQ(model.GetFeatureAttribute("%PageRegion", "OpenGroupType", &type, &data, &size), E_INVALIDARG);
  ASSERT_EQ(model.GetGlobalAttribute("Product", &type, &data, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "P7410");
}

// The installed queue through a handle that may change the printer's data
// (the printer identity of the per-user store is made there).
class CoreFavorites : public kzfwtest::InstalledP7410 {
 protected:
  // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
  // before the printer name is used.
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = installed().printerName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &admin_, &defaults)) << GetLastError();
  }
  // gtest runs TearDown after a failed SetUp too, so the handle may still be null. It is closed
  // before the base fixture takes its part down.
  void TearDown() override {
    if (admin_ != nullptr) ClosePrinter(admin_);
    admin_ = nullptr;
    kzfwtest::InstalledP7410::TearDown();
  }
  HANDLE printer() const { return admin_; }

 private:
  HANDLE admin_ = nullptr;
};

TEST_F(CoreFavorites, DocumentFeaturesRoundTripThroughAFavorite) {
  FakeUni core;
  FillFeatures(core);
  // Copies has a value here, so its absence from the store later shows that the model left it out,
  // not that there was nothing to save.
  core.current = {{"Resolution", "1200dpi"}, {"TonerSave", "On"}, {"Duplex", "VERTICAL"}, {"Copies", "5"}};
  CDeviceModel_Gpd model(&core);
  model.SaveToFavorite(printer(), u"Draft");

  std::u16string stored;
  const std::u16string subkey = GetFavoriteSubKey(u"Draft");
  EXPECT_TRUE(ReadUserPrinterString(printer(), GetDriverRegKeyPath(printer()), subkey.c_str(), u"TonerSave", &stored));
  EXPECT_EQ(stored, u"On");
  // Public-devmode fields are not the core model's to save.
  EXPECT_FALSE(ReadUserPrinterString(printer(), GetDriverRegKeyPath(printer()), subkey.c_str(), u"Copies", &stored));

  // Resolution and TonerSave get other values, Duplex and Copies none at all. After loading, the
  // first three must be back as saved, while Copies must still be missing.
  core.current = {{"Resolution", "600dpi"}, {"TonerSave", "Off"}};
  model.LoadFromFavorite(printer(), u"Draft");
  EXPECT_EQ(core.current["Resolution"], "1200dpi");
  EXPECT_EQ(core.current["TonerSave"], "On");
  EXPECT_EQ(core.current["Duplex"], "VERTICAL");
  // count() is used because operator[] would create the entry it looks for.
  EXPECT_EQ(core.current.count("Copies"), 0u);
}

}  // namespace
