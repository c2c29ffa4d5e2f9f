// The data manager: the one facade through which the rest of the driver
// reads, changes, checks and stores printer settings (property-sheet pages and
// their controls, the constraint messages, forms, watermarks, favorites, the
// document-event and device-capability code, the renderer).
//
// CDataMgr owns nothing. It holds four services, wired by its owner through
// the setters before the first call, and forwards every operation to one of
// them: the device-model manager (values, options, attributes, display
// names, settings sets, fonts), the constraint handler (constrained features
// and options, checks, solutions, macros), the layout handler (resource
// libraries, sheets, tabs and layout items) and the resource handler (library
// modules and texts). On top of that it adds the pseudo-feature
// "UsedPSMemory" (written to the core PostScript driver), the splitting and
// macro resolution of bitmap and icon attributes, option changes through
// constraint actions with user messages, and the choice of the string
// libraries for texts.
//
// The operations stand in one list, DataMgrCalls.inc, which also says which
// of them go to the device-model manager as they are; the interface, this
// class and those forwards are made from it.
//
// Every forwarding operation fetches its target through the virtual getters,
// so a subclass that overrides a getter redirects the whole group. The
// operations' order is the interface table's order, which derived classes
// and callers rely on. Narrow texts are UTF-8. Results: S_OK, E_FAIL when
// nothing answers, E_INVALIDARG for a null out-pointer or a value that does
// not fit, E_OUTOFMEMORY when the caller's buffer is too small.
//
// A data manager and its services are used by one thread at a time.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CstRecords.h"
#include "DDAttribute.h"
#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "ResourceHandler.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

namespace Kzpf {

class ILayoutHandler;
class ICstHandler;
class CCstMessageCreator;

using StringVector = std::vector<std::string>;
using StringList = std::list<std::string>;

class IDataMgr {
 public:
  virtual ~IDataMgr() {}
  // The operations, from their one list (each one's note is there).
#define KZPF_MODEL(result, name, parameters, arguments) virtual result name parameters = 0;
#define KZPF_OWN(result, name, parameters) virtual result name parameters = 0;
#include "DataMgrCalls.inc"
#undef KZPF_MODEL
#undef KZPF_OWN
};

class CDataMgr : public IDataMgr {
 public:
  // The longest "UsedPSMemory" value that the core driver's option buffer
  // takes.
  static constexpr size_t kMaxPSMemoryValue = 52;

  CDataMgr() = default;
  CDataMgr(const CDataMgr&) = delete;
  CDataMgr& operator=(const CDataMgr&) = delete;

  ~CDataMgr() override;
  // The device-model manager's answers are forwarded as they are; the others
  // have bodies of their own.
#define KZPF_MODEL(result, name, parameters, arguments) result name parameters override;
#define KZPF_OWN(result, name, parameters) result name parameters override;
#include "DataMgrCalls.inc"
#undef KZPF_MODEL
#undef KZPF_OWN

  // A feature's "*Bitmap:" or "*Bitmap2:": the picture name, then its
  // selector, a selector macro ("@...") replaced by its first result. The
  // attribute read's error unchanged; E_FAIL when it gives no name and
  // selector or the macro gives no result. On failure the list is left as it
  // was.
  virtual HRESULT GetFeatureBitmap(const std::string& feature, const std::string& key, StringVector& values);
  // The same for an option's "*Bitmap:", "*Bitmap2:" or "*Icon:", whose one
  // text "name=selector" is split here (without "=" both are the whole
  // text); E_FAIL unless the attribute is exactly one text.
  virtual HRESULT GetOptionBitmap(const std::string& feature, const std::string& option, const std::string& key,
                                  StringVector& values);
  // Writes the core PostScript driver's "%PSMemory" option. E_INVALIDARG,
  // with nothing sent, for a value longer than kMaxPSMemoryValue.
  virtual HRESULT SetPSMemory(const std::string& value, DWORD* result);

 private:
  // The selector itself, or the first result of the macro it names; false
  // when a macro yields nothing.
  bool ResolveSelector(std::string& selector);

  IDeviceModelMgr* manager_ = nullptr;      // not owned
  ICstHandler* cstHandler_ = nullptr;       // not owned
  ILayoutHandler* layoutHandler_ = nullptr;  // not owned
  IResourceHandler* resourceHandler_ = nullptr;  // not owned
  IPrintCoreUI2* coreUI_ = nullptr;         // not owned
  POEMUIOBJ coreObject_ = nullptr;
};

}  // namespace Kzpf
