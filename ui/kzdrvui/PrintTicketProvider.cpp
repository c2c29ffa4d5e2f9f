/*
 * Answers the core driver's print-ticket calls and edits the ticket or capabilities XML in place.
 * PublishDriverInterface comes first: it stores the core helper and whether the host is Pscript,
 * and the later conversions depend on both. Under Unidrv, a ticket or capabilities document then
 * goes through a short-lived CPSTicketRoot, whose CPSDomHelper turns a namespace and local name
 * into the document's own prefixed name, looks up the Feature carrying it and removes it. Without
 * a stored helper the conversions still succeed but change nothing.
 */
#include "PrintTicketProvider.h"

#include "ModuleState.h"
#include "qvplat/guard.h"

namespace {

// A BSTR for a call's argument, freed with the call.
class Bstr {
 public:
  // SysAllocString copies the text, so the source string need not outlive this object.
  explicit Bstr(const std::u16string& text) : text_(SysAllocString(text.c_str())) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

// Clearing the pointer after the release makes a second call harmless, which lets Drop run from
// Init and again from the destructor.
template <class T>
void ReleaseAndClear(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace

// ---- The DOM work --------------------------------------------------------------------------------
CPSDomHelper::~CPSDomHelper() { Drop(); }

void CPSDomHelper::Drop() {
  ReleaseAndClear(root_);
  ReleaseAndClear(namespaces_);
  ReleaseAndClear(document_);
}

// Starts with Drop, so one helper can be initialised again without leaking the earlier document's
// references.
HRESULT CPSDomHelper::Init(IXMLDOMDocument2* document, IPrintCoreHelper* helper) {
  Drop();
  if (document == nullptr || helper == nullptr) return E_INVALIDARG;
  document_ = document;
  // The document is only lent by the caller; this reference balances the release in Drop.
  document_->AddRef();
  HRESULT hr = helper->CreateInstanceOfMSXMLObject(CLSID_MXNamespaceManager60, nullptr, 0, IID_IMXNamespaceManager,
                                                   reinterpret_cast<void**>(&namespaces_));
  if (SUCCEEDED(hr) && namespaces_ != nullptr) hr = document_->get_documentElement(&root_);
  // A success code alone is not enough: a document with no document element gives S_FALSE and a
  // null root, which becomes E_FAIL here.
  if (FAILED(hr) || namespaces_ == nullptr || root_ == nullptr) {
    Drop();
    return FAILED(hr) ? hr : E_FAIL;
  }
  return S_OK;
}

// Asks for the prefix twice, first for its length and then for its text. `prefix` is written only
// when the second call succeeds.
HRESULT CPSDomHelper::PrefixOf(const char16_t* uri, std::u16string* prefix) {
  if (namespaces_ == nullptr || root_ == nullptr) return E_FAIL;
  // The namespace manager knows only the declarations of the contexts pushed on it, so the root's
  // must be pushed before the lookup. The pop below keeps the stack level for the next call.
  HRESULT hr = namespaces_->pushNodeContext(root_, VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  int length = 0;
  hr = namespaces_->getPrefix(uri, 0, nullptr, &length);
  if (SUCCEEDED(hr) && length >= 0) {
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    int room = static_cast<int>(text.size());
    hr = namespaces_->getPrefix(uri, 0, text.data(), &room);
    if (SUCCEEDED(hr)) {
      // One extra character was allotted for the terminator. For a prefix of 3 the room is 4, and
      // whether 3 or 4 comes back, min(room, 3) leaves the 3 real characters.
      text.resize(static_cast<size_t>(std::max(0, std::min(room, length))));
      *prefix = text;
    }
  }
  namespaces_->popContext();
  return hr;
}

// Builds the name as the document spells it: with the prefix "ns0" the result is "ns0:Feature". A
// null `uri` or an empty prefix, as for a default namespace, gives the bare local name.
HRESULT CPSDomHelper::QualifiedName(const char16_t* uri, const char16_t* localName, std::u16string* name) {
  if (uri == nullptr) {
    *name = localName;
    return S_OK;
  }
  std::u16string prefix;
  const HRESULT hr = PrefixOf(uri, &prefix);
  if (FAILED(hr)) return hr;
  *name = prefix.empty() ? std::u16string(localName) : prefix + u":" + localName;
  return S_OK;
}

HRESULT CPSDomHelper::ElementsByTagName(IXMLDOMElement* element, const char16_t* uri, const char16_t* localName,
                                        IXMLDOMNodeList** list) {
  // A null element means the document element; before a successful Init that is null too, and the
  // call fails.
  if (element == nullptr) element = root_;
  if (element == nullptr) return E_FAIL;
  std::u16string name;
  const HRESULT hr = QualifiedName(uri, localName, &name);
  if (FAILED(hr)) return hr;
  const Bstr tag(name);
  // The search covers descendants at every depth, not just direct children.
  return element->getElementsByTagName(tag.get(), list);
}

// Hands over the first match with a reference that the caller must release. Nodes that cannot be
// read or are not elements are skipped.
HRESULT CPSDomHelper::FindByAttribute(IXMLDOMNodeList* list, const char16_t* attribute, const std::u16string& value,
                                      IXMLDOMElement** found) {
  *found = nullptr;
  LONG count = 0;
  if (list == nullptr || FAILED(list->get_length(&count))) return E_FAIL;
  const Bstr name(attribute);
  for (LONG i = 0; i < count; ++i) {
    IXMLDOMNode* node = nullptr;
    if (FAILED(list->get_item(i, &node)) || node == nullptr) continue;
    IXMLDOMElement* element = nullptr;
    node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
    // The element pointer carries its own reference from QueryInterface, so the node's can go at
    // once.
    node->Release();
    if (element == nullptr) continue;
    VARIANT text;
    VariantInit(&text);
    // An element without the attribute gives a variant that is not a BSTR, hence the type test
    // before the text is read.
    const bool match = SUCCEEDED(element->getAttribute(name.get(), &text)) && text.vt == VT_BSTR &&
                       text.bstrVal != nullptr && value == std::u16string(text.bstrVal);
    VariantClear(&text);
    if (match) {
      *found = element;
      return S_OK;
    }
    element->Release();
  }
  return S_FALSE;
}

// The feature's identity is in its "name" attribute, itself a prefixed name, so two lookups are
// needed: one for the wanted value and one for the Feature tag. S_FALSE from the attribute search
// passes through when none matches.
HRESULT CPSDomHelper::FindFeature(IXMLDOMElement* parent, const char16_t* uri, const char16_t* localName,
                                  IXMLDOMElement** found) {
  *found = nullptr;
  std::u16string wanted;
  HRESULT hr = QualifiedName(uri, localName, &wanted);
  if (FAILED(hr)) return hr;
  IXMLDOMNodeList* features = nullptr;
  hr = ElementsByTagName(parent, kPrintSchemaFramework, u"Feature", &features);
  if (FAILED(hr) || features == nullptr) return FAILED(hr) ? hr : E_FAIL;
  hr = FindByAttribute(features, u"name", wanted, found);
  features->Release();
  return hr;
}

HRESULT CPSDomHelper::RemoveChild(IXMLDOMElement* parent, IXMLDOMElement* child) {
  if (parent == nullptr) parent = root_;
  HRESULT hr = E_FAIL;
  if (parent != nullptr && child != nullptr) {
    IXMLDOMNode* removed = nullptr;
    hr = parent->removeChild(child, &removed);
    // removeChild hands back the detached node with a reference of its own, apart from the
    // caller's reference to `child` released below.
    if (removed != nullptr) removed->Release();
  }
  if (child != nullptr) child->Release();
  return hr;
}

// `ready_` is computed from `dom_`, so `dom_` must stay declared before it in the class.
CPSDocumentRoot::CPSDocumentRoot(IXMLDOMDocument2* document, IPrintCoreHelper* helper)
    : ready_(SUCCEEDED(dom_.Init(document, helper))) {}

bool CPSDocumentRoot::RemoveFeature(const char16_t* uri, const char16_t* localName) {
  if (!ready_) return false;
  IXMLDOMElement* feature = nullptr;
  // Compared with S_OK itself, because S_FALSE for "not found" would pass SUCCEEDED.
  if (dom_.FindFeature(dom_.Root(), uri, localName, &feature) != S_OK || feature == nullptr) return false;
  // The lookup reaches nested features but removeChild takes only direct children, so a deeper
  // match ends as false. The reference to `feature` is given up either way.
  return SUCCEEDED(dom_.RemoveChild(dom_.Root(), feature));
}

// ---- The provider ---------------------------------------------------------------------------------
COemPrintTicketProvider::COemPrintTicketProvider() { kzui::ObjectMade(); }

// Releases the reference PublishDriverInterface took, then tells the module that this object no
// longer holds it loaded.
COemPrintTicketProvider::~COemPrintTicketProvider() {
  if (helper_ != nullptr) helper_->Release();
  kzui::ObjectGone();
}

HRESULT COemPrintTicketProvider::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPrintOemPrintTicketProvider) {
    *ppv = static_cast<IPrintOemPrintTicketProvider*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG COemPrintTicketProvider::AddRef() { return static_cast<ULONG>(++references_); }

ULONG COemPrintTicketProvider::Release() {
  // The count is kept in a local because the member is gone once the object deletes itself. It
  // starts at 1, the creator's reference.
  const LONG count = --references_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

// The array comes from CoTaskMemAlloc and passes to the caller, who frees it. Its one entry, 1,
// must agree with the version BindPrinter accepts.
HRESULT COemPrintTicketProvider::GetSupportedVersions(HANDLE, INT* versions[], INT* count) {
  return qvplat::GuardedHr("COemPrintTicketProvider::GetSupportedVersions", [&]() -> HRESULT {
    if (versions == nullptr || count == nullptr) return E_INVALIDARG;
    auto* list = static_cast<INT*>(CoTaskMemAlloc(sizeof(INT)));
    if (list == nullptr) return E_OUTOFMEMORY;
    list[0] = 1;
    *versions = list;
    *count = 1;
    return S_OK;
  });
}

HRESULT COemPrintTicketProvider::BindPrinter(HANDLE printer, INT version, OEMPTOPTS* options, INT* count,
                                             BSTR** namespaces) {
  return qvplat::GuardedHr("COemPrintTicketProvider::BindPrinter", [&]() -> HRESULT {
    if (printer == nullptr || options == nullptr || count == nullptr || namespaces == nullptr) return E_INVALIDARG;
    *namespaces = nullptr;
    *count = 0;
    // The namespace outputs are already cleared here, so a refused version leaves a null list and
    // a count of 0.
    if (version != 1) return E_VERSION_NOT_SUPPORTED;
    *options = OEMPT_DEFAULT;
    *count = 1;
    auto* list = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR)));
    if (list == nullptr) return E_OUTOFMEMORY;
    list[0] = SysAllocString(kPrivateTicketNamespace);
    if (list[0] == nullptr) {
      // The list has not been handed out yet, so it must be freed here.
      CoTaskMemFree(list);
      return E_OUTOFMEMORY;
    }
    *namespaces = list;
    return S_OK;
  });
}

// Unidrv is asked for first, so an object offering both helpers counts as Unidrv. The reference
// from QueryInterface is kept until the destructor.
HRESULT COemPrintTicketProvider::PublishDriverInterface(IUnknown* unknown) {
  return qvplat::GuardedHr("COemPrintTicketProvider::PublishDriverInterface", [&]() -> HRESULT {
    if (unknown == nullptr) return E_INVALIDARG;
    // The first helper stays for the object's life; a later call succeeds without touching it, so
    // the helper and the host flag keep matching.
    if (helper_ != nullptr) return S_OK;
    IPrintCoreHelperUni* uni = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IPrintCoreHelperUni, reinterpret_cast<void**>(&uni))) && uni) {
      helper_ = uni;
      hostIsPostScript_ = false;
      return S_OK;
    }
    IPrintCoreHelperPS* ps = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IPrintCoreHelperPS, reinterpret_cast<void**>(&ps))) && ps) {
      helper_ = ps;
      hostIsPostScript_ = true;
      return S_OK;
    }
    return E_FAIL;
  });
}

// Gives the same namespace BindPrinter reports; the caller owns the string.
HRESULT COemPrintTicketProvider::QueryDeviceDefaultNamespace(BSTR* uri) {
  return qvplat::GuardedHr("COemPrintTicketProvider::QueryDeviceDefaultNamespace", [&]() -> HRESULT {
    if (uri == nullptr) return E_INVALIDARG;
    *uri = SysAllocString(kPrivateTicketNamespace);
    return *uri != nullptr ? S_OK : E_OUTOFMEMORY;
  });
}

// Only the public DEVMODE is handed to the helper; the private part is checked for presence but
// not written.
HRESULT COemPrintTicketProvider::ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG devmodeSize,
                                                             PDEVMODEW devmode, ULONG privateSize,
                                                             PVOID privateDevmode) {
  return qvplat::GuardedHr("COemPrintTicketProvider::ConvertPrintTicketToDevMode", [&]() -> HRESULT {
    if (ticket == nullptr || devmodeSize == 0 || devmode == nullptr || privateSize == 0 || privateDevmode == nullptr)
      return E_INVALIDARG;
    if (helper_ == nullptr) return S_OK;
    const PRINT_FEATURE_OPTION pair{"IsSetByPrintTicket", "True"};
    DWORD written = 0, result = 0;
    helper_->SetOptions(devmode, devmodeSize, TRUE, &pair, 1, &written, &result);
    return S_OK;
  });
}

// The results are ignored, since a document without one of these features is an ordinary case, and
// a miss on the first does not stop the second.
void COemPrintTicketProvider::RemovePrivateFeatures(IXMLDOMDocument2* document) {
  CPSTicketRoot root(document, helper_);
  root.RemoveFeature(kPrintSchemaKeywords, u"JobNUpAllDocumentsContiguously");
  root.RemoveFeature(kPrivateTicketNamespace, u"JobIsSetByPrintTicket");
}

HRESULT COemPrintTicketProvider::ConvertDevModeToPrintTicket(ULONG devmodeSize, PDEVMODEW devmode, ULONG privateSize,
                                                             PVOID privateDevmode, IXMLDOMDocument2* ticket) {
  return qvplat::GuardedHr("COemPrintTicketProvider::ConvertDevModeToPrintTicket", [&]() -> HRESULT {
    if (devmodeSize == 0 || devmode == nullptr || privateSize == 0 || privateDevmode == nullptr || ticket == nullptr)
      return E_INVALIDARG;
    // The flag is also false before a helper is published; then the root cannot be initialised and
    // the ticket stays as it is.
    if (!hostIsPostScript_) RemovePrivateFeatures(ticket);
    return S_OK;
  });
}

// Only the capabilities document is needed; the ticket argument is ignored and may be null.
HRESULT COemPrintTicketProvider::CompletePrintCapabilities(IXMLDOMDocument2*, IXMLDOMDocument2* capabilities) {
  return qvplat::GuardedHr("COemPrintTicketProvider::CompletePrintCapabilities", [&]() -> HRESULT {
    if (capabilities == nullptr) return E_INVALIDARG;
    if (!hostIsPostScript_) RemovePrivateFeatures(capabilities);
    return S_OK;
  });
}

// The ticket's content is not examined: whatever is not null is reported as free of conflicts.
HRESULT COemPrintTicketProvider::ValidatePrintTicket(IXMLDOMDocument2* ticket) {
  return ticket != nullptr ? S_PT_NO_CONFLICT : E_INVALIDARG;
}
