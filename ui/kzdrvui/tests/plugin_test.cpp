// The UI plug-in module as the core driver's UI drives it, over the
// installed P7410 queue: the COM entry, the object's identity and helper
// hand-over, the private DEVMODE part and the printer events.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DevmodeHandler.h"
#include "PrinterData.h"
#include "SettingsSession.h"
#include "installed_p7410.h"
#include "usb_printer.h"
#include "qvcoredrv/UiHost.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/printoemui.h"
#include "win/prsht.h"
#include "win/winddiui.h"

namespace {

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT(WINAPI*)();

constexpr CLSID kProviderClass = {0x401E6DD8, 0x715F, 0x4FBC, {0x9C, 0xC0, 0xFE, 0xAD, 0xEB, 0xBF, 0x59, 0xA1}};
constexpr CLSID kOtherClass = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

// An object that offers both core helpers, as a core driver could.
class BothHelpers final : public IUnknown {
 public:
  BothHelpers(IPrintCoreHelperPS* ps, IPrintCoreHelperUni* uni) : ps_(ps), uni_(uni) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IPrintCoreHelperPS) *ppv = ps_;
    if (riid == IID_IPrintCoreHelperUni) *ppv = uni_;
    if (*ppv == nullptr) return E_NOINTERFACE;
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

 private:
  IPrintCoreHelperPS* ps_;
  IPrintCoreHelperUni* uni_;
};

class UiPluginTest : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    module_ = LoadLibraryW(u"kzdrvui.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(module_, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject_, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);
  }
  void TearDown() override {
    plugins_.clear();
    cores_.clear();
    if (module_ != nullptr) FreeLibrary(module_);
    kzfwtest::InstalledP7410::TearDown();
  }

  IClassFactory* Factory(REFCLSID clsid = qvcoredrv::kUiPluginClass) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
  }
  IPrintOemUI2* NewObject() {
    IClassFactory* factory = Factory();
    if (factory == nullptr) return nullptr;
    IPrintOemUI2* object = nullptr;
    factory->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&object));
    factory->Release();
    return object;
  }
  qvcoredrv::CoreDriverInstance& Core(const char* dataFile) {
    cores_.push_back(std::make_unique<qvcoredrv::CoreDriverInstance>(kzfwtest::ShippedDataFile(dataFile), u"P7410"));
    EXPECT_TRUE(cores_.back()->Ok()) << cores_.back()->Error();
    return *cores_.back();
  }
  // The plug-in as the core driver of `dataFile`'s kind loads it.
  qvcoredrv::UiPlugin* Plugin(const char* dataFile = "P7410.gpd") {
    std::string error;
    auto plugin = qvcoredrv::UiPlugin::LoadModule(u"kzdrvui.dll", printer(), Core(dataFile), &error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin == nullptr) return nullptr;
    plugins_.push_back(std::move(plugin));
    return plugins_.back().get();
  }

  HMODULE module_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  CanUnloadNowFn canUnloadNow_ = nullptr;
  std::vector<std::unique_ptr<qvcoredrv::CoreDriverInstance>> cores_;
  std::vector<std::unique_ptr<qvcoredrv::UiPlugin>> plugins_;
};

TEST_F(UiPluginTest, TheFactoryServesBothClassesAndTheInterfaceChoosesTheObject) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject_(kOtherClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(getClassObject_(qvcoredrv::kUiPluginClass, IID_IClassFactory, nullptr), E_POINTER);

  IClassFactory* factory = Factory(kProviderClass);
  ASSERT_NE(factory, nullptr);
  IPrintOemUI2* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&object)), S_OK);
  DWORD signature = 0, needed = 0;
  EXPECT_EQ(object->GetInfo(OEMGI_GETSIGNATURE, &signature, sizeof signature, &needed), S_OK);
  EXPECT_EQ(signature, 0x4B5A5046u);  // "KZPF"
  object->Release();

  IPrintOemPrintTicketProvider* provider = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemPrintTicketProvider, reinterpret_cast<void**>(&provider)),
            S_OK);
  provider->Release();
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IPrintOemUI2, &out),
            CLASS_E_NOAGGREGATION);
  factory->Release();
}

TEST_F(UiPluginTest, TheModuleStaysWhileALockOrAnObjectLives) {
  ASSERT_EQ(canUnloadNow_(), S_OK);
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  factory->LockServer(TRUE);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(canUnloadNow_(), S_OK);
  // An object alive without any lock still holds the module's code.
  IPrintOemUI2* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&object)), S_OK);
  factory->Release();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  object->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(UiPluginTest, GetInfoAnswersItsFourModesAndRefusesTheRest) {
  IPrintOemUI2* object = NewObject();
  ASSERT_NE(object, nullptr);
  struct Case {
    DWORD mode;
    DWORD size;
    HRESULT hr;
    DWORD needed;
    DWORD lastError;
    DWORD value;
  };
  const Case cases[] = {
      {OEMGI_GETSIGNATURE, 4, S_OK, 4, 0, 0x4B5A5046u},
      {OEMGI_GETSIGNATURE, 3, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0},
      {OEMGI_GETVERSION, 4, S_OK, 4, 0, 0x67020000u},
      {OEMGI_GETREQUESTEDHELPERINTERFACES, 4, S_OK, 4, 0, OEMPUBLISH_IPRINTCOREHELPER},
      {OEMGI_GETPUBLISHERINFO, 4, E_FAIL, 0, ERROR_NOT_SUPPORTED, 0},
      {OEMGI_GETINTERFACEVERSION, 4, E_FAIL, 99, ERROR_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DWORD value = 0, needed = 99;
    SetLastError(0);
    EXPECT_EQ(object->GetInfo(c.mode, &value, c.size, &needed), c.hr);
    EXPECT_EQ(needed, c.needed);
    if (c.hr == S_OK) EXPECT_EQ(value, c.value);
    else EXPECT_EQ(GetLastError(), c.lastError);
  }
  EXPECT_EQ(object->GetInfo(OEMGI_GETSIGNATURE, nullptr, 4, nullptr), E_FAIL);
  object->Release();
}

TEST_F(UiPluginTest, TheFirstHelperIsKeptThenTheUiCallbackAndNothingMore) {
  IPrintOemUI2* object = NewObject();
  ASSERT_NE(object, nullptr);
  auto& ps = Core("P7410.ppd");
  auto& uni = Core("P7410.gpd");
  BothHelpers both(ps.PS(), uni.Uni());
  EXPECT_EQ(object->PublishDriverInterface(&both), S_OK);
  // The Pscript helper won: the print-time copy decision is the Pscript
  // host's (the Unidrv host answers E_NOTIMPL).
  ATTRIBUTE_INFO_1 attributes{};
  attributes.dwDrvNumberOfCopies = 7;
  EXPECT_EQ(object->QueryJobAttributes(printer(), ps.Devmode(), 1, reinterpret_cast<LPBYTE>(&attributes)), S_OK);
  EXPECT_EQ(attributes.dwDrvNumberOfCopies, 7u) << "the P7410 names no device platform: nothing changes";
  EXPECT_EQ(object->PublishDriverInterface(ps.UI()), S_OK);
  EXPECT_EQ(object->PublishDriverInterface(uni.UI()), E_FAIL);
  object->Release();

  qvcoredrv::UiPlugin* unidrv = Plugin("P7410.gpd");
  ASSERT_NE(unidrv, nullptr);
  EXPECT_EQ(unidrv->QueryJobAttributes(uni.Devmode(), 1, reinterpret_cast<LPBYTE>(&attributes)), E_NOTIMPL);
}

TEST_F(UiPluginTest, EachObjectKeepsTheHostItWasGiven) {
  // A Unidrv queue's object makes and merges DEVMODEs; then a Pscript
  // object of the same process learns its own host. The first object's
  // answers stay those of its host.
  qvcoredrv::UiPlugin* unidrv = Plugin("P7410.gpd");
  ASSERT_NE(unidrv, nullptr);
  const std::vector<BYTE> made = unidrv->DefaultDevmode(u"P7410");
  ASSERT_FALSE(made.empty());
  const auto* application = reinterpret_cast<const DEVMODEW*>(made.data());
  const std::vector<BYTE> merged = unidrv->MergedDevmode(u"P7410", application);
  qvcoredrv::UiPlugin* pscript = Plugin("P7410.ppd");
  ASSERT_NE(pscript, nullptr);
  EXPECT_EQ(unidrv->DefaultDevmode(u"P7410"), made);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(unidrv->MergedDevmode(u"P7410", application, &hr), merged);
  EXPECT_EQ(hr, S_OK);
}

TEST_F(UiPluginTest, TheDefaultPartIsBuiltOnceAndATooSmallBufferIsRefused) {
  qvcoredrv::UiPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  ASSERT_GT(plugin->PrivateSize(), 33u);
  HRESULT hr = E_FAIL;
  const std::vector<BYTE> first = plugin->DefaultDevmode(u"P7410", &hr);
  ASSERT_EQ(hr, S_OK);
  const std::vector<BYTE> second = plugin->DefaultDevmode(u"P7410", &hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(second, first);

  std::vector<BYTE> part(plugin->PrivateSize() - 1, 0xCC);
  std::vector<BYTE> devmode = first;
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer();
  param.pPublicDMIn = param.pPublicDMOut = reinterpret_cast<DEVMODEW*>(devmode.data());
  param.pOEMDMOut = part.data();
  param.cbBufSize = static_cast<DWORD>(part.size());
  EXPECT_EQ(plugin->Object()->DevMode(OEMDM_DEFAULT, &param), E_OUTOFMEMORY);
  EXPECT_EQ(part, std::vector<BYTE>(part.size(), 0xCC));
  // A mode the plug-in does not know changes nothing.
  EXPECT_EQ(plugin->Object()->DevMode(5, &param), S_OK);
  EXPECT_EQ(plugin->Object()->DevMode(OEMDM_SIZE, nullptr), E_POINTER);
}

TEST_F(UiPluginTest, PrinterInitialisationStoresThePrintersPluginData) {
  qvcoredrv::UiPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  // As the install does: the queue's DEVMODE first, then the event.
  ASSERT_FALSE(plugin->DefaultDevmode(u"P7410").empty());
  EXPECT_EQ(plugin->PrinterEvent(installed().printerName, PRINTER_EVENT_INITIALIZE, 0), S_OK);
  std::u16string text;
  ASSERT_TRUE(Kzpf::GetPrinterDataString(printer(), nullptr, u"UserEntrySubPath", &text));
  std::u16string id;
  ASSERT_TRUE(Kzpf::GetPrinterId(printer(), &id));
  EXPECT_NE(text.find(u"\\" + id), std::u16string::npos) << qvplat::ToUtf8(text);
  ASSERT_TRUE(Kzpf::GetPrinterDataString(printer(), nullptr, u"ResourseStringdll", &text));
  EXPECT_EQ(text.find(u','), std::u16string::npos);
  EXPECT_FALSE(text.empty());
  std::vector<BYTE> stored;
  EXPECT_TRUE(Kzpf::GetPrinterDataBinary(printer(), nullptr, u"Default OEM DevMode", &stored));
  EXPECT_GE(stored.size(), 33u);

  // Events it does not handle, and a printer that is not there.
  EXPECT_EQ(plugin->PrinterEvent(installed().printerName, PRINTER_EVENT_ADD_CONNECTION, 0), E_NOTIMPL);
  EXPECT_EQ(plugin->PrinterEvent(u"No such printer", PRINTER_EVENT_INITIALIZE, 0), S_OK);
  EXPECT_EQ(plugin->PrinterEvent(u"No such printer", PRINTER_EVENT_DELETE, 0), S_OK);
  // The handle the event opened is gone with it: the object's next
  // requests work on the handles they are given.
  HRESULT hr = E_FAIL;
  EXPECT_FALSE(plugin->DefaultDevmode(u"P7410", &hr).empty());
  EXPECT_EQ(hr, S_OK);
}

// A model of another device platform asks no printer on a USB port for
// its options when the queue is initialised.
TEST_F(UiPluginTest, PrinterInitialisationOfAnotherPlatformAsksNoUsbPrinter) {
  std::unique_ptr<qvsim::PrinterSimulator> device;
  ASSERT_NO_FATAL_FAILURE(kzuitest::PlugUsbPrinter(device));
  ASSERT_NO_FATAL_FAILURE(kzuitest::MovePrinterTo(printer(), u"USB001"));
  qvcoredrv::UiPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  ASSERT_FALSE(plugin->DefaultDevmode(u"P7410").empty());
  const size_t before = device->PjlLines().size();
  EXPECT_EQ(plugin->PrinterEvent(installed().printerName, PRINTER_EVENT_INITIALIZE, 0), S_OK);
  EXPECT_EQ(device->PjlLines().size(), before);
  device->Stop();
}

TEST_F(UiPluginTest, AnUpgradeOfAnObjectThatLoadedNothingTouchesNothing) {
  qvcoredrv::UiPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->UpgradePrinter(u"No such printer"), E_NOTIMPL);
  EXPECT_EQ(plugin->UpgradePrinter(installed().printerName), E_NOTIMPL);
}

TEST_F(UiPluginTest, LoadingThePluginLeavesTheHostsLocale) {
  // The module was loaded by SetUp; the process's C locale is the one the
  // program set (the C locale here), not the user's.
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

// The merge records the paper it handed out: the document sheet the object
// then shows over an application's DEVMODE whose paper code disagrees with
// its dimensions, the merged paper's, takes the merged paper, as the
// sheet's session start reads the record (the DEVMODE's own settings name A4).
TEST_F(UiPluginTest, ADocumentSheetAfterAMergeTakesThePaperTheMergeRecorded) {
  std::vector<BYTE> application;
  {
    std::unique_ptr<Kzpf::CDevmodeHandler> handler;
    std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
    std::unique_ptr<Kzpf::CSettingsSession> session;
    ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(printer(), description(), handler, core, session));
    ASSERT_EQ(session->Data().SetValue(std::string("PaperSize"), std::string("A4")), S_OK);
    const auto* bytes = reinterpret_cast<const BYTE*>(core->Devmode());
    application.assign(bytes, bytes + core->DevmodeSize());
  }
  // The core driver of the sheet works on a DEVMODE of the plug-ins' size.
  cores_.push_back(std::make_unique<qvcoredrv::CoreDriverInstance>(kzfwtest::ShippedDataFile("P7410.gpd"), application));
  ASSERT_TRUE(cores_.back()->Ok()) << cores_.back()->Error();
  std::string error;
  plugins_.push_back(qvcoredrv::UiPlugin::LoadModule(u"kzdrvui.dll", printer(), *cores_.back(), &error));
  qvcoredrv::UiPlugin* plugin = plugins_.back().get();
  ASSERT_NE(plugin, nullptr) << error;
  // The merge hands out Letter, the paper of the region.
  std::vector<BYTE> merged = plugin->DefaultDevmode(u"P7410");
  merged = plugin->MergedDevmode(u"P7410", reinterpret_cast<const DEVMODEW*>(merged.data()));
  ASSERT_EQ(reinterpret_cast<const DEVMODEW*>(merged.data())->dmPaperSize, DMPAPER_LETTER);
  // The sheet over the application's DEVMODE: its settings A4, its public
  // fields the code of A5 with Letter's dimensions.
  ASSERT_EQ(application.size(), merged.size());
  auto* fields = reinterpret_cast<DEVMODEW*>(application.data());
  fields->dmPaperSize = DMPAPER_A5;
  fields->dmPaperWidth = 2159;
  fields->dmPaperLength = 2794;
  fields->dmFields = (fields->dmFields | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH) & ~static_cast<DWORD>(DM_FORMNAME);
  InitCommonControls();
  HWND owner = qvtest::MakeWindow(u"KzMergeOwner", u"Application");
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
      if (!IsWindowVisible(w) || PropSheet_GetTabControl(w) == nullptr) continue;
      KillTimer(nullptr, id);
      qvtest::ui::Pump();
      qvtest::ui::Click(GetDlgItem(w, IDOK));
      return;
    }
  });
  DWORD result = CPSUI_CANCEL;
  ASSERT_GE(plugin->DocumentPropertySheets(owner, &application, &result), 0);
  DestroyWindow(owner);
  ASSERT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(application.data())->dmPaperSize, DMPAPER_LETTER);
}

// Without a place for its result a document event does nothing: a filter
// query leaves the caller's filter as it was.
TEST_F(UiPluginTest, ADocumentEventWithoutAResultPlaceDoesNothing) {
  IPrintOemUI2* object = NewObject();
  ASSERT_NE(object, nullptr);
  struct {
    DOCEVENT_FILTER filter;
    DWORD more[20];
  } asked{};
  asked.filter.cbSize = sizeof(DOCEVENT_FILTER);
  asked.filter.cElementsAllocated = 21;
  asked.filter.cElementsNeeded = 0xEEEE;
  asked.filter.cElementsReturned = 0xEEEE;
  EXPECT_EQ(object->DocumentEvent(printer(), nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, sizeof(asked), &asked,
                                  nullptr),
            S_OK);
  EXPECT_EQ(asked.filter.cElementsNeeded, 0xEEEEu);
  EXPECT_EQ(asked.filter.cElementsReturned, 0xEEEEu);
  INT result = 5;
  EXPECT_EQ(object->DocumentEvent(printer(), nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, sizeof(asked), &asked,
                                  &result),
            S_OK);
  EXPECT_EQ(result, DOCUMENTEVENT_SUCCESS);
  EXPECT_GT(asked.filter.cElementsReturned, 0u) << "answered where the result has a place";
  object->Release();
}

TEST_F(UiPluginTest, CommonUiPropAddsNoItemsAndRefusesOtherModes) {
  IPrintOemUI2* object = NewObject();
  ASSERT_NE(object, nullptr);
  OEMCUIPPARAM param{};
  param.cbSize = sizeof(param);
  param.cOEMOptItems = 5;
  EXPECT_EQ(object->CommonUIProp(OEMCUIP_DOCPROP, &param), S_OK);
  EXPECT_EQ(param.cOEMOptItems, 0u);
  SetLastError(0);
  EXPECT_EQ(object->CommonUIProp(3, &param), E_FAIL);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(object->HideStandardUI(OEMHSUI_DOCPROP), S_OK);
  INT result = 5;
  EXPECT_EQ(object->DocumentEvent(printer(), nullptr, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(object->DocumentEvent(printer(), nullptr, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr, &result), S_OK);
  EXPECT_EQ(result, DOCUMENTEVENT_UNSUPPORTED);
  object->Release();
}

}  // namespace
