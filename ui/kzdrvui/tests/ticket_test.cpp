// The print-ticket provider of the plug-in module over the platform's XML
// DOM: tickets and capabilities documents before and after, compared with
// xmllint's canonical form.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fresh_machine.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"
#include "win/msxml6.h"
#include "win/printoemui.h"

namespace {

using ProviderClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
constexpr CLSID kProviderClassId = {0x401E6DD8, 0x715F, 0x4FBC, {0x9C, 0xC0, 0xFE, 0xAD, 0xEB, 0xBF, 0x59, 0xA1}};

// A ticket with both features the Unidrv core driver must not see at the
// top, one of them again deeper down (only top-level features go: the first
// of a name in document order is the one taken out), and a feature that
// stays.
constexpr char kTicket[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:qv=\"http://schemas.quorvel.example/printing/2005/08/printticket\" version=\"1\">"
    "<psf:Feature name=\"psk:JobNUpAllDocumentsContiguously\"><psf:Option name=\"psk:TwoPages\"/></psf:Feature>"
    "<psf:Feature name=\"qv:JobIsSetByPrintTicket\"><psf:Option name=\"qv:True\"/></psf:Feature>"
    "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA4\"/>"
    "<psf:Feature name=\"qv:JobIsSetByPrintTicket\"><psf:Option name=\"qv:Deep\"/></psf:Feature></psf:Feature>"
    "</psf:PrintTicket>";
// What kTicket becomes once both top-level features are gone. The qv:JobIsSetByPrintTicket inside
// PageMediaSize is still here, so code that took out matches at any depth would fail the
// comparison.
constexpr char kTicketWithout[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:qv=\"http://schemas.quorvel.example/printing/2005/08/printticket\" version=\"1\">"
    "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA4\"/>"
    "<psf:Feature name=\"qv:JobIsSetByPrintTicket\"><psf:Option name=\"qv:Deep\"/></psf:Feature></psf:Feature>"
    "</psf:PrintTicket>";

// Owns one BSTR and frees it on scope exit; SysFreeString accepts null, so a default-made one is
// fine. The member is public so that &b can serve as an out parameter. Pass it only while b is
// null, since an overwritten string would leak, and don't copy the object, since both copies would
// free the same string.
class Bstr {
 public:
  explicit Bstr(const std::u16string& text) : b(SysAllocString(text.c_str())) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(b); }
  BSTR b = nullptr;
};

// Gets the provider from the plug-in module's own class factory, the way COM would, and keeps a
// Unidrv-style core driver beside it. SetUp publishes no driver interface to the provider: each
// test picks the helper, because what the provider does with a ticket depends on it.
class TicketProvider : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    // SUCCEEDED also lets S_FALSE through, the answer when COM is already initialised on this
    // thread; that call too needs its CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    module_ = LoadLibraryW(u"kzdrvui.dll");
    ASSERT_NE(module_, nullptr);
    auto get = reinterpret_cast<ProviderClassObjectFn>(GetProcAddress(module_, "DllGetClassObject"));
    ASSERT_NE(get, nullptr);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(get(kProviderClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemPrintTicketProvider, reinterpret_cast<void**>(&provider_)),
              S_OK);
    // The provider carries its own reference, so the factory can go as soon as the object is made.
    factory->Release();
    core_ = std::make_unique<qvcoredrv::CoreDriverInstance>(kzfwtest::ShippedDataFile("P7410.gpd"), u"P7410");
    ASSERT_TRUE(core_->Ok()) << core_->Error();
  }
  // The order matters: the provider's code lives in the module, so its last Release must come
  // before FreeLibrary, and COM closes after the objects are gone. The null checks cover a SetUp
  // that stopped halfway.
  void TearDown() override {
    if (provider_ != nullptr) provider_->Release();
    core_.reset();
    if (module_ != nullptr) FreeLibrary(module_);
    CoUninitialize();
    kzfwtest::InstalledP7410::TearDown();
  }
  // The caller releases the document. Null comes back only when the DOM object can't be created;
  // text that doesn't parse is recorded as a test failure, but the document is still returned.
  IXMLDOMDocument2* Load(const char* text) {
    IXMLDOMDocument2* doc = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                               reinterpret_cast<void**>(&doc)),
              S_OK);
    if (doc == nullptr) return nullptr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The temporary Bstr lives until the end of the full expression, so the string outlasts the
    // loadXML call.
    doc->loadXML(Bstr(qvplat::FromUtf8(text)).b, &ok);
    EXPECT_EQ(ok, VARIANT_TRUE);
    return doc;
  }
  // xmllint's canonical form of an XML text.
  std::string Canonical(const std::string& xml) {
    // The counter gives each call its own file (c14n-1.xml, then c14n-2.xml), so the two sides of
    // one comparison never share one.
    const std::string file = (root() / ("c14n-" + std::to_string(++files_) + ".xml")).string();
    std::ofstream(file, std::ios::binary) << xml;
    // With stderr joined to the output, a parse error from xmllint shows up in the text a failed
    // comparison prints.
    FILE* pipe = popen(("xmllint --c14n '" + file + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return "(no xmllint)";
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
  }
  // get_xml hands over a new string, which the Bstr frees on return; a null result becomes an
  // empty string.
  std::string Xml(IXMLDOMDocument2* doc) {
    Bstr text;
    doc->get_xml(&text.b);
    return text.b != nullptr ? qvplat::ToUtf8(text.b) : std::string();
  }

  HMODULE module_ = nullptr;
  IPrintOemPrintTicketProvider* provider_ = nullptr;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  int files_ = 0;
};

TEST_F(TicketProvider, TheDriversOwnFeaturesLeaveTicketsAndCapabilitiesUnderUnidrv) {
  ASSERT_EQ(provider_->PublishDriverInterface(core_->Uni()), S_OK);
  // Without a DEVMODE the size is 0 and the next assertion stops the test before memcpy could read
  // from null.
  std::vector<BYTE> devmode(core_->Devmode() ? core_->DevmodeSize() : 0);
  ASSERT_FALSE(devmode.empty());
  std::memcpy(devmode.data(), core_->Devmode(), devmode.size());
  auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
  BYTE privatePart[64] = {};

  IXMLDOMDocument2* ticket = Load(kTicket);
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(provider_->ConvertDevModeToPrintTicket(static_cast<ULONG>(devmode.size()), dm, sizeof privatePart,
                                                   privatePart, ticket),
            S_OK);
  EXPECT_EQ(Canonical(Xml(ticket)), Canonical(kTicketWithout));
  // Without the features there is nothing more to take out.
  EXPECT_EQ(provider_->ConvertDevModeToPrintTicket(static_cast<ULONG>(devmode.size()), dm, sizeof privatePart,
                                                   privatePart, ticket),
            S_OK);
  EXPECT_EQ(Canonical(Xml(ticket)), Canonical(kTicketWithout));
  ticket->Release();

  // The same input serves as a capabilities document, since the same two features must leave it.
  // The null first argument below shows that the ticket is optional here, while the document
  // itself is not.
  IXMLDOMDocument2* capabilities = Load(kTicket);
  ASSERT_NE(capabilities, nullptr);
  EXPECT_EQ(provider_->CompletePrintCapabilities(nullptr, capabilities), S_OK);
  EXPECT_EQ(Canonical(Xml(capabilities)), Canonical(kTicketWithout));
  EXPECT_EQ(provider_->CompletePrintCapabilities(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(provider_->ValidatePrintTicket(capabilities), S_PT_NO_CONFLICT);
  EXPECT_EQ(provider_->ValidatePrintTicket(nullptr), E_INVALIDARG);
  capabilities->Release();
}

TEST_F(TicketProvider, UnderPscriptTicketsStayAsTheyAre) {
  qvcoredrv::CoreDriverInstance ps(kzfwtest::ShippedDataFile("P7410.ppd"), u"P7410");
  ASSERT_TRUE(ps.Ok()) << ps.Error();
  // Publishing the PostScript helper instead of Uni() is what makes the difference: the same call
  // now succeeds and leaves both features in place.
  ASSERT_EQ(provider_->PublishDriverInterface(ps.PS()), S_OK);
  BYTE privatePart[64] = {};
  IXMLDOMDocument2* ticket = Load(kTicket);
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(provider_->ConvertDevModeToPrintTicket(ps.DevmodeSize(), ps.Devmode(), sizeof privatePart, privatePart,
                                                   ticket),
            S_OK);
  EXPECT_EQ(Canonical(Xml(ticket)), Canonical(kTicket));
  ticket->Release();
}

TEST_F(TicketProvider, ATicketMadeIntoADevmodeMarksIt) {
  // A core driver whose data has the mark.
  const std::string data = (root() / "marked.gpd").string();
  // The option defaults to False, so the "True" read back at the end can only have come from the
  // conversion.
  std::ofstream(data, std::ios::binary)
      << "*GPDSpecVersion: \"1.0\"\n*Feature: IsSetByPrintTicket\n{\n    *DefaultOption: False\n"
         "    *Option: False\n    *Option: True\n}\n";
  qvcoredrv::CoreDriverInstance marked(qvplat::FromUtf8(data), u"P7410");
  ASSERT_TRUE(marked.Ok()) << marked.Error();
  BYTE privatePart[64] = {};
  IXMLDOMDocument2* ticket = Load(kTicket);
  ASSERT_NE(ticket, nullptr);
  // A byte copy taken before the call, so that any change to the DEVMODE shows, not just one to
  // the mark.
  std::vector<BYTE> before(marked.DevmodeSize());
  std::memcpy(before.data(), marked.Devmode(), before.size());
  // Before a helper is given nothing can be set.
  EXPECT_EQ(provider_->ConvertPrintTicketToDevMode(ticket, marked.DevmodeSize(), marked.Devmode(), sizeof privatePart,
                                                   privatePart),
            S_OK);
  EXPECT_EQ(0, std::memcmp(before.data(), marked.Devmode(), before.size()));

  ASSERT_EQ(provider_->PublishDriverInterface(marked.Uni()), S_OK);
  EXPECT_EQ(provider_->ConvertPrintTicketToDevMode(ticket, marked.DevmodeSize(), marked.Devmode(), sizeof privatePart,
                                                   privatePart),
            S_OK);
  PCSTR option = nullptr;
  // Reads the mark back through the core driver's own helper, so the test needn't know where the
  // DEVMODE stores it.
  ASSERT_EQ(marked.Uni()->GetOption(marked.Devmode(), marked.DevmodeSize(), "IsSetByPrintTicket", &option), S_OK);
  EXPECT_STREQ(option, "True");
  EXPECT_EQ(provider_->ConvertPrintTicketToDevMode(nullptr, marked.DevmodeSize(), marked.Devmode(), sizeof privatePart,
                                                   privatePart),
            E_INVALIDARG);
  ticket->Release();
}

TEST_F(TicketProvider, ItBindsTheOneVersionWithItsPrivateNamespace) {
  // Junk start values make the provider's writes visible: after the refused version 2, count must
  // have gone from 5 to 0 and the pointer from 1 to null.
  OEMPTOPTS options = 7;
  INT count = 5;
  BSTR* namespaces = reinterpret_cast<BSTR*>(1);
  EXPECT_EQ(provider_->BindPrinter(printer(), 2, &options, &count, &namespaces), E_VERSION_NOT_SUPPORTED);
  EXPECT_EQ(namespaces, nullptr);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(provider_->BindPrinter(printer(), 1, &options, &count, &namespaces), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(options, OEMPT_DEFAULT);
  EXPECT_EQ(std::u16string(namespaces[0]), u"http://schemas.quorvel.example/printing/2005/08/printticket");
  // The caller owns both levels: first each BSTR, then the array that held them, which comes from
  // the COM task allocator.
  SysFreeString(namespaces[0]);
  CoTaskMemFree(namespaces);
  BSTR uri = nullptr;
  ASSERT_EQ(provider_->QueryDeviceDefaultNamespace(&uri), S_OK);
  EXPECT_EQ(std::u16string(uri), u"http://schemas.quorvel.example/printing/2005/08/printticket");
  SysFreeString(uri);
  INT* versions = nullptr;
  ASSERT_EQ(provider_->GetSupportedVersions(printer(), &versions, &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(versions[0], 1);
  CoTaskMemFree(versions);
  EXPECT_EQ(provider_->GetSupportedVersions(printer(), nullptr, &count), E_INVALIDARG);
}

}  // namespace
