#include "XmlAccess.h"

#include "InstallerCore.h"

#include "win/oleauto.h"
#include "windows.h"

namespace qvinst {

namespace {

template <class T>
std::shared_ptr<T> Share(T* p) {
  if (!p) return {};
  return std::shared_ptr<T>(p, [](T* q) { q->Release(); });
}

// A BSTR for the length of one call.
class Bstr {
 public:
  explicit Bstr(const std::u16string& text) : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(s_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return s_; }  // NOLINT

 private:
  BSTR s_;
};

bool SetProperty(IXMLDOMDocument2* doc, const char16_t* name, VARIANT value) {
  const HRESULT hr = doc->setProperty(Bstr(name), value);
  VariantClear(&value);
  return SUCCEEDED(hr);
}

VARIANT Text(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

VARIANT Flag(bool on) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

}  // namespace

// ---- XmlNodeHandle

XmlNodeHandle::XmlNodeHandle(IXMLDOMNode* node) : node_(Share(node)) {}

std::u16string XmlNodeHandle::GetName() const {
  if (!node_) return {};
  BSTR name = nullptr;
  if (FAILED(node_->get_nodeName(&name)) || !name) return {};
  std::u16string out(name, SysStringLen(name));
  SysFreeString(name);
  return out;
}

int XmlNodeHandle::GetText(std::u16string& text) const {
  text.clear();
  if (!node_) return 0;
  BSTR value = nullptr;
  if (FAILED(node_->get_text(&value))) return 0;
  if (value) text.assign(value, SysStringLen(value));
  SysFreeString(value);
  return 1;
}

int XmlNodeHandle::SetText(const std::u16string& text) const {
  if (!node_) return 0;
  return SUCCEEDED(node_->put_text(Bstr(text))) ? 1 : 0;
}

std::u16string XmlNodeHandle::GetValue(const char16_t* fallback) const {
  std::u16string text;
  GetText(text);
  if (text.empty() && fallback) {
    text = fallback;
    SetText(text);
  }
  return text;
}

int XmlNodeHandle::GetValueInt(int fallback) const {
  std::u16string text;
  GetText(text);
  if (text.empty()) {
    char16_t digits[16];
    wsprintfW(digits, u"%d", fallback);
    text = digits;
    SetText(text);
  }
  return TextToInt(text);
}

XmlNodeListHandle XmlNodeHandle::GetChildren() const {
  if (!node_) return {};
  IXMLDOMNodeList* list = nullptr;
  if (FAILED(node_->selectNodes(Bstr(u"child::*"), &list))) return {};
  return XmlNodeListHandle(list);
}

// ---- XmlNodeListHandle

XmlNodeListHandle::XmlNodeListHandle(IXMLDOMNodeList* list) : list_(Share(list)) {}

int XmlNodeListHandle::GetCount() const {
  if (!list_) return -1;
  LONG n = 0;
  if (FAILED(list_->get_length(&n))) return -1;
  return static_cast<int>(n);
}

XmlNodeHandle XmlNodeListHandle::GetItem(int index) const {
  if (!list_ || index < 0 || index >= GetCount()) return {};
  IXMLDOMNode* node = nullptr;
  if (FAILED(list_->get_item(index, &node))) return {};
  return XmlNodeHandle(node);
}

// ---- XmlDocument

int XmlDocument::Open(const std::u16string& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(f);
  if (!Create()) return 0;
  path_ = path;
  VARIANT source = Text(path.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  const HRESULT hr = doc_->load(source, &loaded);
  VariantClear(&source);
  return SUCCEEDED(hr) && loaded == VARIANT_TRUE ? 1 : 0;
}

bool XmlDocument::Create() {
  Close();
  struct Parser {
    const CLSID* clsid;
    int version;
  } const parsers[] = {{&CLSID_DOMDocument60, 60}, {&CLSID_DOMDocument40, 40}, {&CLSID_DOMDocument30, 30},
                       {&CLSID_DOMDocument26, 26}, {&CLSID_DOMDocument, 20}};
  for (const Parser& p : parsers) {
    if (SUCCEEDED(CoCreateInstance(*p.clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&doc_))) &&
        doc_) {
      version_ = p.version;
      break;
    }
    doc_ = nullptr;
  }
  if (!doc_) return false;
  // The language file is data: no DTD, no external entity, no document().
  // A parser that cannot be told to refuse a DTD reads no file.
  if (SetProperty(doc_, u"SelectionLanguage", Text(u"XPath")) &&
      (version_ != 40 || SetProperty(doc_, u"NewParser", Flag(true))))
    SetProperty(doc_, u"AllowDocumentFunction", Flag(false));
  if (!SetProperty(doc_, u"ProhibitDTD", Flag(true)) || FAILED(doc_->put_resolveExternals(VARIANT_FALSE)) ||
      FAILED(doc_->put_preserveWhiteSpace(VARIANT_FALSE)) ||
      FAILED(doc_->put_validateOnParse(VARIANT_FALSE))) {
    Close();
    return false;
  }
  path_.clear();
  namespaces_.clear();
  return true;
}

void XmlDocument::Close() {
  namespaces_.clear();
  path_.clear();
  version_ = 0;
  if (doc_) doc_->Release();
  doc_ = nullptr;
}

XmlNodeHandle XmlDocument::GetRoot() const {
  if (!doc_) return {};
  IXMLDOMElement* root = nullptr;
  if (FAILED(doc_->get_documentElement(&root)) || !root) return {};
  return XmlNodeHandle(root);  // an element is a node
}

}  // namespace qvinst
