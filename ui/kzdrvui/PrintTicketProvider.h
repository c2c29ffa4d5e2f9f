// The UI plug-in's print-ticket provider: a print ticket made into a DEVMODE
// marks the DEVMODE as set by a print ticket ("IsSetByPrintTicket"); under
// the Unidrv core driver two features that the driver keeps for itself are
// taken out of every ticket made from a DEVMODE and of every capabilities
// document. The plug-in's private namespace is its one bound namespace.
#pragma once

#include <atomic>
#include <string>

#include <windows.h>

#include "win/msxml6.h"
#include "win/printoemui.h"

// The Print Schema's namespaces and the plug-in's own.
inline constexpr const char16_t* kPrintSchemaKeywords =
    u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
inline constexpr const char16_t* kPrintSchemaFramework =
    u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
inline constexpr const char16_t* kPrivateTicketNamespace = u"http://schemas.quorvel.example/printing/2005/08/printticket";

// The DOM work of the removals: finds a framework Feature element by its
// qualified name (the prefix the document element declares for the
// namespace) and removes it.
class CPSDomHelper {
 public:
  CPSDomHelper() = default;
  CPSDomHelper(const CPSDomHelper&) = delete;
  CPSDomHelper& operator=(const CPSDomHelper&) = delete;
  ~CPSDomHelper();

  // Takes the document, a namespace manager made through the core helper
  // and the document element; on failure holds none of them.
  HRESULT Init(IXMLDOMDocument2* document, IPrintCoreHelper* helper);
  HRESULT PrefixOf(const char16_t* uri, std::u16string* prefix);
  HRESULT QualifiedName(const char16_t* uri, const char16_t* localName, std::u16string* name);
  HRESULT ElementsByTagName(IXMLDOMElement* element, const char16_t* uri, const char16_t* localName,
                            IXMLDOMNodeList** list);
  // S_FALSE when no element of the list has the attribute with that text.
  HRESULT FindByAttribute(IXMLDOMNodeList* list, const char16_t* attribute, const std::u16string& value,
                          IXMLDOMElement** found);
  HRESULT FindFeature(IXMLDOMElement* parent, const char16_t* uri, const char16_t* localName,
                      IXMLDOMElement** found);
  // Releases `child` (the caller's reference) whatever the removal gives.
  HRESULT RemoveChild(IXMLDOMElement* parent, IXMLDOMElement* child);
  IXMLDOMElement* Root() const { return root_; }

 private:
  void Drop();
  IXMLDOMDocument2* document_ = nullptr;
  IXMLDOMElement* root_ = nullptr;
  IMXNamespaceManager* namespaces_ = nullptr;
};

// The document element of a ticket or capabilities document.
class CPSDocumentRoot {
 public:
  CPSDocumentRoot(IXMLDOMDocument2* document, IPrintCoreHelper* helper);
  virtual ~CPSDocumentRoot() = default;
  CPSDocumentRoot(const CPSDocumentRoot&) = delete;
  CPSDocumentRoot& operator=(const CPSDocumentRoot&) = delete;
  // False when the feature is not a child of the document element (or the
  // document could not be read).
  bool RemoveFeature(const char16_t* uri, const char16_t* localName);

 private:
  CPSDomHelper dom_;
  bool ready_ = false;
};

class CPSTicketRoot : public CPSDocumentRoot {
 public:
  using CPSDocumentRoot::CPSDocumentRoot;
};

class COemPrintTicketProvider final : public IPrintOemPrintTicketProvider {
 public:
  COemPrintTicketProvider();
  COemPrintTicketProvider(const COemPrintTicketProvider&) = delete;
  COemPrintTicketProvider& operator=(const COemPrintTicketProvider&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetSupportedVersions(HANDLE printer, INT* versions[], INT* count) override;
  HRESULT STDMETHODCALLTYPE BindPrinter(HANDLE printer, INT version, OEMPTOPTS* options, INT* count,
                                        BSTR** namespaces) override;
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* unknown) override;
  HRESULT STDMETHODCALLTYPE QueryDeviceDefaultNamespace(BSTR* uri) override;
  HRESULT STDMETHODCALLTYPE ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG devmodeSize,
                                                        PDEVMODEW devmode, ULONG privateSize,
                                                        PVOID privateDevmode) override;
  HRESULT STDMETHODCALLTYPE ConvertDevModeToPrintTicket(ULONG devmodeSize, PDEVMODEW devmode, ULONG privateSize,
                                                        PVOID privateDevmode, IXMLDOMDocument2* ticket) override;
  HRESULT STDMETHODCALLTYPE CompletePrintCapabilities(IXMLDOMDocument2* ticket,
                                                      IXMLDOMDocument2* capabilities) override;
  HRESULT STDMETHODCALLTYPE ExpandIntentOptions(IXMLDOMDocument2*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ValidatePrintTicket(IXMLDOMDocument2* ticket) override;

 private:
  ~COemPrintTicketProvider();
  // The two features the Unidrv core driver must not see in a document.
  void RemovePrivateFeatures(IXMLDOMDocument2* document);

  std::atomic<LONG> references_{1};
  IPrintCoreHelper* helper_ = nullptr;
  bool hostIsPostScript_ = false;
};
