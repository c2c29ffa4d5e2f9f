// The XML DOM over libxml2: a print-ticket-shaped document loaded, queried
// with namespaces, changed and saved (and read back by xmllint), the
// namespace manager, parse errors, and XML from outside read safely.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/msxml6.h"
#include "win/wbemcli.h"
#include "windows.h"

namespace {

// Drives COM objects as a client would. The DOM tests create a document with Make, fill it with
// LoadXml or load, and read results through out-pointers kept in Bstr and Ptr, which free them at
// scope end. The fixture opens COM before the test body and closes it after, so those holders have
// to live inside the body. The ticket here feeds the two namespace tests. The WMI part reuses the
// fixture and holders, and its Query helper runs the chain from locator to enumerator and counts
// the objects.
constexpr char kTicket[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:qv=\"http://www.quorvel.example/p7410\" version=\"1\">\n"
    "  <psf:Feature name=\"psk:JobNUpAllDocumentsContiguously\">\n"
    "    <psf:Option name=\"psk:OnePerPage\"/>\n"
    "  </psf:Feature>\n"
    "  <psf:Feature name=\"qv:JobIsSetByPrintTicket\"><psf:Option name=\"qv:True\"/></psf:Feature>\n"
    "  <psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA4\">A4 &amp; more</psf:Option></psf:Feature>\n"
    "</psf:PrintTicket>\n";

// An owned BSTR for the calls.
struct Bstr {
  // The string lives as long as the holder, so a temporary such as Bstr(u"name").b stays valid
  // until the call it is passed to has returned.
  explicit Bstr(const char16_t* s) : b(SysAllocString(s)) {}
  // Starts null so that &b can receive a string from a call. Use a fresh holder for each such
  // call, since a second write would lose the first string unfreed.
  Bstr() = default;
  ~Bstr() { SysFreeString(b); }
  // Takes the length from the BSTR itself, so embedded nulls survive; a null BSTR reads as empty.
  std::u16string str() const { return b ? std::u16string(b, SysStringLen(b)) : u""; }
  BSTR b = nullptr;
};

// Owns one COM reference and adds none of its own. out() and vout() hand over the raw address
// without releasing what is there, so each holder serves one call.
template <class T>
struct Ptr {
  ~Ptr() {
    // Null is normal here: a query without a match leaves p unset.
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** out() { return &p; }
  // For CoCreateInstance and QueryInterface. The compiler can't check the type through void**, so
  // the IID passed beside it must be the one for T.
  void** vout() { return reinterpret_cast<void**>(&p); }
  T* p = nullptr;
};

class MsxmlTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // S_FALSE, meaning COM was already open on this thread, counts as success too and needs its
    // own CoUninitialize just the same.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    // Undoes SetUp in reverse order. The locals of the test body are gone by now, so their
    // references were released while COM was still open.
    CoUninitialize();
    FreshMachine::TearDown();
  }
  // The ASSERT macros need a void function, so the document comes back through the argument. A
  // failed assert leaves this helper, not the calling test.
  void Make(Ptr<IXMLDOMDocument2>* doc) {
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, doc->vout()),
              S_OK);
  }
  // Returns the parser's flag and drops the HRESULT; ok starts false, so a call that writes
  // nothing counts as a failed load. Details are then read through get_parseError.
  VARIANT_BOOL LoadXml(IXMLDOMDocument2* doc, const char* text) {
    Bstr xml(qvplat::FromUtf8(text).c_str());
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(xml.b, &ok);
    return ok;
  }
};

// One document goes through the whole round trip, and the order matters: the counts of three need
// the ticket still unchanged, and the checks on the saved file need both the removal and the
// addition done.
TEST_F(MsxmlTest, TicketIsQueriedWithNamespacesChangedAndSavedForLibxml2) {
  Ptr<IXMLDOMDocument2> doc;
  Make(&doc);
  ASSERT_EQ(LoadXml(doc.p, kTicket), VARIANT_TRUE);

  // Prefixes of the query are the selection namespaces', not the document's.
  VARIANT ns;
  VariantInit(&ns);
  ns.vt = VT_BSTR;
  // One declaration uses single quotes and the other double quotes, so the property has to accept
  // both.
  ns.bstrVal = SysAllocString(
      u"xmlns:f='http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework' "
      u"xmlns:k=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\"");
  ASSERT_EQ(doc->setProperty(Bstr(u"SelectionNamespaces").b, ns), S_OK);
  VariantClear(&ns);
  Ptr<IXMLDOMNodeList> features;
  ASSERT_EQ(doc->selectNodes(Bstr(u"/f:PrintTicket/f:Feature").b, features.out()), S_OK);
  LONG count = 0;
  features->get_length(&count);
  EXPECT_EQ(count, 3);
  Ptr<IXMLDOMNode> media;
  // The psk: inside the quotes is plain attribute text, not a prefix to resolve, so it must be
  // spelled as in the document.
  ASSERT_EQ(doc->selectSingleNode(Bstr(u"//f:Feature[@name='psk:PageMediaSize']/f:Option").b, media.out()), S_OK);
  Bstr text, name, uri;
  media->get_text(&text.b);
  EXPECT_EQ(text.str(), u"A4 & more");
  media->get_nodeName(&name.b);
  // The node keeps the document's prefix psf, although the query found it through f.
  EXPECT_EQ(name.str(), u"psf:Option");
  media->get_namespaceURI(&uri.b);
  EXPECT_EQ(uri.str(), u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework");
  Ptr<IXMLDOMNode> none;
  // No match is S_FALSE with a null node, unlike the E_FAIL of a query that can't be evaluated
  // below.
  EXPECT_EQ(doc->selectSingleNode(Bstr(u"//f:Missing").b, none.out()), S_FALSE);
  EXPECT_EQ(none.p, nullptr);
  Ptr<IXMLDOMNode> unmapped;
  EXPECT_EQ(doc->selectSingleNode(Bstr(u"//x:Feature").b, unmapped.out()), E_FAIL);  // an unmapped prefix
  Ptr<IXMLDOMNodeList> broken;
  EXPECT_EQ(doc->selectNodes(Bstr(u"//f:Feature[").b, broken.out()), E_FAIL);

  // The removal the ticket provider makes: a feature found by its attribute.
  Ptr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.out()), S_OK);
  Ptr<IXMLDOMNodeList> byTag;
  // This lookup goes by the tag name as written in the document, so it takes psf and not the query
  // prefix f.
  ASSERT_EQ(root->getElementsByTagName(Bstr(u"psf:Feature").b, byTag.out()), S_OK);
  byTag->get_length(&count);
  ASSERT_EQ(count, 3);
  Ptr<IXMLDOMNode> second;
  // Items count from 0, so 1 is the JobIsSetByPrintTicket feature.
  ASSERT_EQ(byTag->get_item(1, second.out()), S_OK);
  Ptr<IXMLDOMElement> feature;
  // Attributes are read through the element interface, which a list item typed as a plain node
  // doesn't offer.
  ASSERT_EQ(second->QueryInterface(IID_IXMLDOMElement, feature.vout()), S_OK);
  VARIANT value;
  ASSERT_EQ(feature->getAttribute(Bstr(u"name").b, &value), S_OK);
  EXPECT_EQ(std::u16string(value.bstrVal), u"qv:JobIsSetByPrintTicket");
  VariantClear(&value);
  EXPECT_EQ(feature->getAttribute(Bstr(u"missing").b, &value), S_FALSE);
  EXPECT_EQ(value.vt, VT_NULL);
  Ptr<IXMLDOMNode> removed;
  // Two holders keep the node alive after it leaves the tree, so it can be offered for removal
  // once more.
  ASSERT_EQ(root->removeChild(second.p, removed.out()), S_OK);
  EXPECT_EQ(root->removeChild(second.p, nullptr), E_INVALIDARG);  // no longer its child

  // A new element with an attribute and a text that needs escaping.
  Ptr<IXMLDOMElement> added;
  ASSERT_EQ(doc->createElement(Bstr(u"psf:ParameterInit").b, added.out()), S_OK);
  VARIANT attr;
  VariantInit(&attr);
  attr.vt = VT_BSTR;
  attr.bstrVal = SysAllocString(u"psk:JobCopiesAllDocuments");
  EXPECT_EQ(added->setAttribute(Bstr(u"name").b, attr), S_OK);
  VariantClear(&attr);
  // The text is literal: the &amp; in it is five characters, not an entity. It is saved as
  // &amp;amp; and must read back as &amp;.
  EXPECT_EQ(added->put_text(Bstr(u"2 < 3 & &amp;").b), S_OK);
  ASSERT_EQ(root->appendChild(added.p, nullptr), S_OK);

  const std::u16string file = u"C:\\Windows\\Temp\\ticket.xml";
  VARIANT dest;
  VariantInit(&dest);
  dest.vt = VT_BSTR;
  dest.bstrVal = SysAllocString(file.c_str());
  ASSERT_EQ(doc->save(dest), S_OK);
  VariantClear(&dest);

  // libxml2's own reader takes what was saved, and finds what was changed.
  const std::string host = qvplat::ToHostPath(file);
  // local-name() avoids having to declare the psf namespace on the command line, and string()
  // prints the text with its escapes decoded.
  const std::string command = "xmllint --noout --xpath \"string(//*[local-name()='ParameterInit'])\" '" + host + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  std::string got;
  while (fgets(line, sizeof line, p)) got += line;
  EXPECT_EQ(pclose(p), 0);
  // The newline at the end is added by xmllint.
  EXPECT_EQ(got, "2 < 3 & &amp;\n");
  std::ifstream in(host);
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str().find("JobIsSetByPrintTicket"), std::string::npos);
  // The raw file shows the escaping: < became &lt;, the lone & became &amp;, and the literal &amp;
  // became &amp;amp;.
  EXPECT_NE(saved.str().find("2 &lt; 3 &amp; &amp;amp;"), std::string::npos);

  // Load reads it back from the machine's file.
  Ptr<IXMLDOMDocument2> again;
  // A new document, so what it holds can only have come from the file.
  Make(&again);
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(file.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(again->load(src, &ok), S_OK);
  VariantClear(&src);
  EXPECT_EQ(ok, VARIANT_TRUE);
  Bstr xml;
  again->get_xml(&xml.b);
  EXPECT_NE(xml.str().find(u"psf:ParameterInit"), std::u16string::npos);
}

TEST_F(MsxmlTest, NamespaceManagerGivesTheRootsPrefixes) {
  Ptr<IXMLDOMDocument2> doc;
  Make(&doc);
  ASSERT_EQ(LoadXml(doc.p, kTicket), VARIANT_TRUE);
  Ptr<IMXNamespaceManager> manager;
  ASSERT_EQ(CoCreateInstance(CLSID_MXNamespaceManager60, nullptr, 0, IID_IMXNamespaceManager, manager.vout()), S_OK);
  Ptr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.out()), S_OK);
  ASSERT_EQ(manager->pushNodeContext(root.p, VARIANT_TRUE), S_OK);
  const char16_t* keywords = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
  int size = 0;
  // A null buffer asks for the length alone: 3 for "psk", without the terminator.
  ASSERT_EQ(manager->getPrefix(keywords, 0, nullptr, &size), S_OK);
  EXPECT_EQ(size, 3);
  WCHAR prefix[8] = {};
  // size is both input and output, so the buffer's capacity is set again before the calls that
  // depend on it.
  size = 8;
  ASSERT_EQ(manager->getPrefix(keywords, 0, prefix, &size), S_OK);
  EXPECT_EQ(std::u16string(prefix), u"psk");
  size = 2;
  // Two characters can't hold "psk" and its terminator, so the call is refused.
  EXPECT_EQ(manager->getPrefix(keywords, 0, prefix, &size), E_INVALIDARG);
  size = 8;
  // Index 1 asks for a second prefix of the same namespace, and the ticket declares just one.
  EXPECT_EQ(manager->getPrefix(keywords, 1, prefix, &size), E_FAIL);
  EXPECT_EQ(manager->getPrefix(u"urn:unknown", 0, prefix, &size), E_FAIL);
  EXPECT_EQ(manager->popContext(), S_OK);
  // The prefix came from the pushed root, so it is gone once that context is popped.
  EXPECT_EQ(manager->getPrefix(keywords, 0, nullptr, &size), E_FAIL);
  EXPECT_EQ(manager->popContext(), E_FAIL);  // the base context stays
}

TEST_F(MsxmlTest, BadXmlIsReportedAndOutsideEntitiesAreNeverRead) {
  // A file outside the machine that an external entity would name.
  const std::string secret = qvplat::ToHostPath(u"C:\\secret.txt");
  // The file really exists with known words, so their absence later means it was not read. The
  // temporary stream closes at the end of this statement, which puts the words on disk before the
  // first load.
  std::ofstream(secret) << "TOP SECRET";
  struct Case {
    const char* what;
    std::string xml;
    bool loads;
  } cases[] = {
      {"not closed", "<a><b></a>", false},
      {"no root", "<?xml version=\"1.0\"?>", false},
      {"text only", "plain words", false},
      {"external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>", true},
      {"external DTD", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/none.dtd\"><a>x</a>", true},
      {"declared other encoding", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xc3\xa9</a>", true},
  };
  // The last row loads despite its UTF-16 label over UTF-8 bytes, because LoadXml has already
  // converted the text to a UTF-16 string.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ptr<IXMLDOMDocument2> doc;
    Make(&doc);
    ASSERT_EQ(doc->put_resolveExternals(VARIANT_TRUE), S_OK);  // asked for, never done
    EXPECT_EQ(LoadXml(doc.p, c.xml.c_str()), c.loads ? VARIANT_TRUE : VARIANT_FALSE);
    Ptr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(error.out()), S_OK);
    // Starts non-zero, so a successful load has to write the 0 that is expected.
    LONG code = 1;
    error->get_errorCode(&code);
    if (c.loads) {
      EXPECT_EQ(code, 0);
      Bstr xml;
      doc->get_xml(&xml.b);
      EXPECT_EQ(xml.str().find(u"TOP SECRET"), std::u16string::npos);
    } else {
      EXPECT_NE(code, 0);
      Bstr reason;
      error->get_reason(&reason.b);
      EXPECT_FALSE(reason.str().empty());
    }
  }

  // Nothing is fetched from an address; a missing file is reported.
  Ptr<IXMLDOMDocument2> doc;
  Make(&doc);
  for (const char16_t* source : {u"http://127.0.0.1:9/ticket.xml", u"C:\\nothing\\here.xml"}) {
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(source);
    // Starts true, so the failed load has to write the false. S_FALSE passes SUCCEEDED, which
    // makes this flag important to callers.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(doc->load(src, &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    VariantClear(&src);
  }
  EXPECT_EQ(doc->setProperty(Bstr(u"NoSuchProperty").b, VARIANT{}), E_INVALIDARG);
}

// With "ProhibitDTD" on, a document that declares a DTD of any kind is
// refused, and the same text loads again once it is off.
TEST_F(MsxmlTest, AProhibitedDtdFailsTheLoad) {
  // The first declares only an internal entity and the second only an outside DTD; neither kind
  // may pass.
  const std::string withDtd[] = {
      "<!DOCTYPE a [<!ENTITY x \"words\">]><a>&x;</a>",
      "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/none.dtd\"><a>x</a>",
  };
  for (const std::string& xml : withDtd) {
    SCOPED_TRACE(xml);
    Ptr<IXMLDOMDocument2> doc;
    Make(&doc);
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    ASSERT_EQ(doc->setProperty(Bstr(u"ProhibitDTD").b, on), S_OK);
    EXPECT_EQ(LoadXml(doc.p, xml.c_str()), VARIANT_FALSE);
    Ptr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(error.out()), S_OK);
    // Starts at 0, so the check below passes only if an error code was written.
    LONG code = 0;
    error->get_errorCode(&code);
    EXPECT_NE(code, 0);
    // The same object is used on purpose: a refused load must not spoil the next one.
    EXPECT_EQ(LoadXml(doc.p, "<a>plain</a>"), VARIANT_TRUE) << "a document without one loads";
    on.boolVal = VARIANT_FALSE;
    ASSERT_EQ(doc->setProperty(Bstr(u"ProhibitDTD").b, on), S_OK);
    EXPECT_EQ(LoadXml(doc.p, xml.c_str()), VARIANT_TRUE);
  }
}

TEST_F(MsxmlTest, StringsAndVariantsKeepTheirLengthsAndReferences) {
  // The explicit length keeps the null in the middle; SysAllocString would stop after "ab". Five
  // characters of two bytes give the 10 bytes below.
  BSTR s = SysAllocStringLen(u"ab\0cd", 5);
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(SysStringByteLen(s), 10u);
  EXPECT_EQ(s[5], u'\0');
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  // The variant owns the string from here on, so VariantClear frees it and s is not freed
  // separately.
  a.bstrVal = s;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // The copy has its own string, so both variants must be cleared.
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(SysStringLen(b.bstrVal), 5u);
  VariantClear(&a);
  VariantClear(&b);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // A type tag that VariantClear rejects; no resource is attached to it, so nothing is left to
  // free.
  a.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&a), DISP_E_BADVARTYPE);
}

// ---- WMI ----------------------------------------------------------------------------

class WmiTest : public MsxmlTest {
 protected:
  // The steps the document-event handler takes; the number of objects found.
  HRESULT Query(const char16_t* ns, const char16_t* wql, ULONG* found, const char16_t* language = u"WQL") {
    *found = 0;
    // Each step needs the object from the one before. On an early return the holders release what
    // was obtained, and the count stays 0.
    Ptr<IWbemLocator> locator;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.vout());
    if (FAILED(hr)) return hr;
    Ptr<IWbemServices> services;
    hr = locator->ConnectServer(Bstr(ns).b, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.out());
    if (FAILED(hr)) return hr;
    hr = CoSetProxyBlanket(services.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(hr)) return hr;
    Ptr<IEnumWbemClassObject> objects;
    hr = services->ExecQuery(Bstr(language).b, Bstr(wql).b, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                             nullptr, objects.out());
    if (FAILED(hr)) return hr;
    // A raw pointer, because the loop receives a new object each round and releases it itself.
    IWbemClassObject* object = nullptr;
    ULONG got = 0;
    while (objects->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &got) == WBEM_S_NO_ERROR && got == 1) {
      ++*found;
      VARIANT id;
      EXPECT_EQ(object->Get(u"ID", 0, &id, nullptr, nullptr), WBEM_S_NO_ERROR);
      EXPECT_EQ(id.vt, VT_I4);
      // A missing property is an error of its own. Neither Get leaves anything to clear, as a
      // VT_I4 owns no memory.
      EXPECT_EQ(object->Get(u"Nothing", 0, &id, nullptr, nullptr), WBEM_E_NOT_FOUND);
      object->Release();
    }
    // This is still the result of ExecQuery; how the enumeration ended is not reported.
    return hr;
  }
};

TEST_F(WmiTest, ServerFeatureQueryAnswersFromTheMachine) {
  const char16_t* query = u"SELECT * FROM Win32_ServerFeature WHERE ID=130";
  // Starts at 9 so that the 0 must come from Query.
  ULONG found = 9;
  EXPECT_EQ(Query(u"ROOT\\CIMV2", query, &found), S_OK);
  EXPECT_EQ(found, 0u);  // a client system has no server features
  // Two features, so the query with ID=130 finds one and the query without a condition finds both.
  // The space after the comma must be accepted.
  qvplat::SetMachineSetting("serverfeatures", "41, 130");
  EXPECT_EQ(Query(u"root\\cimv2", query, &found), S_OK);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(Query(u"\\\\.\\ROOT\\CIMV2", u"SELECT * FROM Win32_ServerFeature", &found), S_OK);
  EXPECT_EQ(found, 2u);

  // Each row spoils one part of a working call, in order the namespace, machine, class, verb,
  // condition and language, and expects the error that belongs to that part.
  struct Case {
    const char16_t *ns, *wql, *language;
    HRESULT hr;
  } cases[] = {
      {u"ROOT\\DEFAULT", query, u"WQL", WBEM_E_INVALID_NAMESPACE},
      {u"\\\\FARAWAY\\ROOT\\CIMV2", query, u"WQL", WBEM_E_INVALID_NAMESPACE},
      {u"ROOT\\CIMV2", u"SELECT * FROM Win32_Nothing", u"WQL", WBEM_E_INVALID_CLASS},
      {u"ROOT\\CIMV2", u"DELETE FROM Win32_ServerFeature", u"WQL", WBEM_E_INVALID_QUERY},
      {u"ROOT\\CIMV2", u"SELECT * FROM Win32_ServerFeature WHERE ID", u"WQL", WBEM_E_INVALID_QUERY},
      {u"ROOT\\CIMV2", query, u"SQL", WBEM_E_INVALID_QUERY_TYPE},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.ns, c.wql, &found, c.language), c.hr) << qvplat::ToUtf8(c.wql);

  // The process's COM security is set once.
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                 nullptr, EOAC_NONE, nullptr),
            S_OK);
  // Even the same arguments are refused the second time.
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                 nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
}

}  // namespace
