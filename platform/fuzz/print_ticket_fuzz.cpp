// A print ticket as an application hands it to the driver (a file or a
// string, in any encoding XML allows): loaded by the DOM over libxml2,
// walked and changed as the ticket provider walks and changes it (features
// found by name with the Print Schema's namespaces, one removed), saved, and
// what was saved loaded again. A document the DOM took must come out as one
// it takes back.
#include <windows.h>

#include <cstdint>
#include <string>

#include "fuzz_machine.h"
#include "win/msxml6.h"

namespace {

struct Bstr {
  explicit Bstr(const char16_t* s) : b(SysAllocString(s)) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(b); }
  BSTR b = nullptr;
};

template <class T>
struct Ptr {
  ~Ptr() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** out() { return &p; }
  void** vout() { return reinterpret_cast<void**>(&p); }
  T* p = nullptr;
};

bool MakeDocument(Ptr<IXMLDOMDocument2>* doc) {
  return SUCCEEDED(
      CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, doc->vout()));
}

// The provider's walk: every framework feature by its name, the private one
// taken out, then the queries of the capabilities with the bound prefixes.
void Walk(IXMLDOMDocument2* doc) {
  VARIANT ns;
  VariantInit(&ns);
  ns.vt = VT_BSTR;
  ns.bstrVal = SysAllocString(
      u"xmlns:psf='http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework' "
      u"xmlns:psk='http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords'");
  doc->setProperty(Bstr(u"SelectionNamespaces").b, ns);
  VariantClear(&ns);
  Ptr<IXMLDOMElement> root;
  if (doc->get_documentElement(root.out()) != S_OK || !root.p) return;
  Ptr<IXMLDOMNodeList> features;
  if (root->getElementsByTagName(Bstr(u"psf:Feature").b, features.out()) == S_OK && features.p) {
    LONG count = 0;
    features->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
      Ptr<IXMLDOMNode> node;
      if (features->get_item(i, node.out()) != S_OK || !node.p) continue;
      Ptr<IXMLDOMElement> feature;
      if (FAILED(node->QueryInterface(IID_IXMLDOMElement, feature.vout())) || !feature.p) continue;
      VARIANT name;
      VariantInit(&name);
      feature->getAttribute(Bstr(u"name").b, &name);
      const bool mine = name.vt == VT_BSTR && name.bstrVal && std::u16string(name.bstrVal).find(u"IsSetByPrintTicket") !=
                                                                    std::u16string::npos;
      VariantClear(&name);
      Ptr<IXMLDOMNode> parent, removed;
      if (mine && feature->get_parentNode(parent.out()) == S_OK && parent.p) parent->removeChild(node.p, removed.out());
    }
  }
  Ptr<IXMLDOMNodeList> options;
  doc->selectNodes(Bstr(u"/psf:PrintTicket/psf:Feature[@name='psk:PageMediaSize']/psf:Option").b, options.out());
  Ptr<IXMLDOMNode> first;
  if (doc->selectSingleNode(Bstr(u"//psf:ParameterInit/psf:Value").b, first.out()) == S_OK && first.p) {
    Bstr text;
    first->get_text(&text.b);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qvfuzz::Machine();
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }();
  if (!ready) __builtin_trap();
  const std::u16string path = qvfuzz::WriteInput(u"ticket.xml", data, size);
  Ptr<IXMLDOMDocument2> doc;
  if (!MakeDocument(&doc)) __builtin_trap();
  VARIANT file;
  VariantInit(&file);
  file.vt = VT_BSTR;
  file.bstrVal = SysAllocString(path.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  doc->load(file, &loaded);
  VariantClear(&file);
  if (loaded != VARIANT_TRUE) return 0;
  Walk(doc.p);
  Bstr saved;
  if (doc->get_xml(&saved.b) != S_OK || !saved.b) __builtin_trap();
  Ptr<IXMLDOMDocument2> again;
  if (!MakeDocument(&again)) __builtin_trap();
  VARIANT_BOOL reloaded = VARIANT_FALSE;
  again->loadXML(saved.b, &reloaded);
  if (reloaded != VARIANT_TRUE) __builtin_trap();
  return 0;
}
