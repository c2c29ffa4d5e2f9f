/*
 * Routes each printer-settings operation to the device-model manager, the constraint handler, the
 * layout handler or the resource handler, and steps in where plain forwarding is not enough.
 * Setting "UsedPSMemory" is diverted to the core driver, bitmap and icon attributes come back as a
 * name and a resolved selector, and option changes run as actions made by a constraint handler.
 * The services are borrowed pointers that must be wired before use; the constraint handler alone
 * may be absent, and the core driver interface matters only for the memory value. Results are
 * appended to the caller's lists, not put in place of their contents, where this code fills them
 * itself.
 */
#include "DataMgr.h"

#include <cstring>
#include <string>

#include "ConstraintAction.h"
#include "CstHandler.h"
#include "CstMessageCreator.h"
#include "LayoutHandler.h"

namespace Kzpf {

namespace {

constexpr char kUsedPSMemory[] = "UsedPSMemory";
// An array rather than a pointer, so that sizeof counts the nine characters and the terminator: 10
// bytes, which is where the value starts.
constexpr char kPSMemoryOption[] = "%PSMemory";
// The core driver's option list for the memory feature: "%PSMemory", the
// value, and the closing empty text, in a buffer of this many bytes.
constexpr size_t kPSMemoryBufferSize = 64;

// A null name is simply not the memory feature, so it travels on to the device-model manager,
// which decides what to answer.
bool IsUsedPSMemory(const char* feature) {
  return feature != nullptr && std::strcmp(feature, kUsedPSMemory) == 0;
}

}  // namespace

CDataMgr::~CDataMgr() = default;

// ---- What the device-model manager answers as it is ------------------------------

#define KZPF_MODEL(result, name, parameters, arguments) \
  result CDataMgr::name parameters { return GetDeviceModelMgr()->name arguments; }
// Entries of this kind expand to nothing here because their bodies are written out below. Moving
// an entry from KZPF_MODEL to KZPF_OWN in the list therefore means adding a body by hand, or the
// link fails.
#define KZPF_OWN(result, name, parameters)
#include "DataMgrCalls.inc"
#undef KZPF_MODEL
#undef KZPF_OWN

// ---- Wiring ------------------------------------------------------------------------

void CDataMgr::SetDeviceModelMgr(IDeviceModelMgr* manager) { manager_ = manager; }
void CDataMgr::SetLayoutHandler(ILayoutHandler* handler) { layoutHandler_ = handler; }
void CDataMgr::SetCstHandler(ICstHandler* handler) { cstHandler_ = handler; }
void CDataMgr::SetResourceHandler(IResourceHandler* handler) { resourceHandler_ = handler; }

// The two belong together: the object is the first argument of the core interface's SetOptions
// call, so replace both at once.
void CDataMgr::SetCoreUI(IPrintCoreUI2* coreUI, POEMUIOBJ object) {
  coreUI_ = coreUI;
  coreObject_ = object;
}

// ---- Values ------------------------------------------------------------------------

HRESULT CDataMgr::SetValueEx(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                             const PRINT_FEATURE_OPTION* pairs, DWORD count, DWORD* written, DWORD* result) {
  // The memory pseudo-feature goes to the core driver alone; further pairs
  // are not looked at.
  if (pairs != nullptr && count > 0 && IsUsedPSMemory(pairs[0].pszFeature)) {
    // Checked here because SetPSMemory takes a std::string, and building one from a null pointer
    // is undefined behaviour.
    if (pairs[0].pszOption == nullptr) return E_INVALIDARG;
    return SetPSMemory(pairs[0].pszOption, result);
  }
  return GetDeviceModelMgr()->SetValueEx(devmode, devmodeSize, resolveConflicts, pairs, count, written, result);
}

HRESULT CDataMgr::SetValue(const std::string& feature, const std::string& value) {
  if (feature == kUsedPSMemory) {
    // This overload has no result parameter, but SetOptions reports through a pointer, so it gets
    // a local one. What it reports there is dropped; the caller sees the HRESULT alone.
    DWORD scratch = 0;
    return SetPSMemory(value, &scratch);
  }
  return GetDeviceModelMgr()->SetValue(feature, value);
}

HRESULT CDataMgr::SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) {
  // A null pair is not dereferenced here; it goes on to the manager with the ordinary features.
  if (pair != nullptr && IsUsedPSMemory(pair->pszFeature)) {
    if (pair->pszOption == nullptr) return E_INVALIDARG;
    return SetPSMemory(pair->pszOption, result);
  }
  return GetDeviceModelMgr()->SetValue(pair, result);
}

HRESULT CDataMgr::SetValue(const char* feature, const char* option, DWORD* result) {
  if (IsUsedPSMemory(feature)) {
    // The name is tested before the option, so a null option is refused here for the memory
    // feature only; for other features the manager judges it.
    if (option == nullptr) return E_INVALIDARG;
    return SetPSMemory(option, result);
  }
  return GetDeviceModelMgr()->SetValue(feature, option, result);
}

// Builds a list of null-terminated texts, key then value, closed by an empty text. For "4096" the
// key takes bytes 0-9, the digits 10-13, the value's terminator is byte 14 and the closing empty
// text byte 15, so 4 + 10 + 2 = 16 bytes are sent.
HRESULT CDataMgr::SetPSMemory(const std::string& value, DWORD* result) {
  // "%PSMemory\0" fills bytes 0-9, the value follows from byte 10 with its
  // terminator, and an empty text closes the list.
  constexpr size_t kValueOffset = sizeof(kPSMemoryOption);
  static_assert(kValueOffset == 10);
  // Ties the public limit to the buffer: 10 + 52 + 2 = 64. Changing the key, the limit or the
  // buffer size alone stops the build instead of overrunning the buffer.
  static_assert(kValueOffset + kMaxPSMemoryValue + 2 == kPSMemoryBufferSize);
  // Must come before the copy into the fixed buffer. It also precedes the interface check, so an
  // overlong value gives E_INVALIDARG even with no core driver set.
  if (value.size() > kMaxPSMemoryValue) return E_INVALIDARG;
  if (coreUI_ == nullptr) return E_FAIL;
  // The zero fill supplies the value's terminator and the closing empty text; the copies below
  // write neither of them.
  char buffer[kPSMemoryBufferSize] = {};
  std::memcpy(buffer, kPSMemoryOption, sizeof(kPSMemoryOption));
  std::memcpy(buffer + kValueOffset, value.data(), value.size());
  // The size counts both closing zero bytes. The flag asks the core driver to keep conflicting
  // settings rather than resolve them.
  return coreUI_->SetOptions(coreObject_, SETOPTIONS_FLAG_KEEP_CONFLICT, buffer,
                             static_cast<DWORD>(value.size() + kValueOffset + 2), result);
}

// ---- Option changes through the constraint engine ---------------------------------

bool CDataMgr::ChangeOption(const std::string& feature, int option, ICstHandler* handler, HWND owner) {
  // The library lookup's result is not checked: on failure the creator gets whatever the string
  // holds, and the change still goes ahead. The creator lives on this stack frame, so it must not
  // be kept past the call.
  std::u16string libraries;
  GetResourceDllName("String", libraries);
  CCstMessageCreator creator(this, libraries, owner);
  return ChangeOption(feature, option, handler, &creator);
}

bool CDataMgr::ChangeOption(const std::string& feature, int option, ICstHandler* handler,
                            CCstMessageCreator* creator) {
  // The number becomes its decimal text, 3 becoming "3", and from there the change is the same as
  // for a named option.
  return ChangeOption(feature, std::to_string(option), handler, creator);
}

bool CDataMgr::ChangeOption(const std::string& feature, const std::string& option, ICstHandler* handler,
                            HWND owner) {
  std::u16string libraries;
  GetResourceDllName("String", libraries);
  CCstMessageCreator creator(this, libraries, owner);
  return ChangeOption(feature, option, handler, &creator);
}

bool CDataMgr::ChangeOption(const std::string& feature, const std::string& option, ICstHandler* handler,
                            CCstMessageCreator* creator) {
  if (handler == nullptr) return false;
  // One record serves both steps: CreateAction receives it first, then Execute gets the same
  // object, so the order of the two calls matters.
  CWhyCstInfo why;
  const std::unique_ptr<CConstraintAction> action = handler->CreateAction(feature, option, why);
  // No action means no change and false. The action is given the handler passed in, not the wired
  // one, and the device-model manager itself, so values it sets through that pointer do not pass
  // the "UsedPSMemory" diversion above.
  return action != nullptr && action->Execute(feature, option, GetDeviceModelMgr(), why, handler, creator);
}

bool CDataMgr::ChangeOptionSilently(const std::string& feature, const std::string& option, ICstHandler* handler) {
  if (handler == nullptr) return false;
  // Needed only because CreateAction takes it; the silent run gets neither this record nor a
  // message creator.
  CWhyCstInfo why;
  const std::unique_ptr<CConstraintAction> action = handler->CreateAction(feature, option, why);
  return action != nullptr && action->ExecuteSilently(feature, option, GetDeviceModelMgr(), handler);
}

// ---- Lists and attributes ---------------------------------------------------------

HRESULT CDataMgr::GetFeatureAttribute(const std::string& feature, const std::string& key, StringVector& values) {
  // The keys are compared whole, with star and colon, so any other spelling is read as an ordinary
  // attribute. "*Icon:" is special for options only.
  if (key == "*Bitmap:" || key == "*Bitmap2:") return GetFeatureBitmap(feature, key, values);
  return GetDeviceModelMgr()->GetFeatureAttribute(feature, key, values);
}

HRESULT CDataMgr::GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                                     StringVector& values) {
  if (key == "*Bitmap:" || key == "*Bitmap2:" || key == "*Icon:") return GetOptionBitmap(feature, option, key, values);
  return GetDeviceModelMgr()->GetOptionAttribute(feature, option, key, values);
}

// Plain selectors pass unchanged, the empty one included, and need no constraint handler. A text
// starting with "@" is evaluated with an empty argument and replaced by the first result; on
// failure it keeps its old text.
bool CDataMgr::ResolveSelector(std::string& selector) {
  if (selector.empty() || selector[0] != '@') return true;
  ICstHandler* handler = GetCstHandler();
  if (handler == nullptr) return false;
  StringVector results;
  // A macro that gives nothing must not pass for a selector named "@...".
  if (!handler->EvaluateMacro(selector, "", results) || results.empty()) return false;
  selector = results.front();
  return true;
}

HRESULT CDataMgr::GetFeatureBitmap(const std::string& feature, const std::string& key, StringVector& values) {
  // Read into a local list so that the caller's list stays untouched until the selector has been
  // resolved. Values after the second are ignored.
  StringVector read;
  const HRESULT hr = GetDeviceModelMgr()->GetFeatureAttribute(feature, key, read);
  if (FAILED(hr)) return hr;
  // The manager splits a bitmap text into the name and the selector; fewer
  // values is no bitmap the callers can use.
  if (read.size() < 2) return E_FAIL;
  std::string name = read[0];
  std::string selector = read[1];
  if (!ResolveSelector(selector)) return E_FAIL;
  values.push_back(std::move(name));
  values.push_back(std::move(selector));
  return S_OK;
}

HRESULT CDataMgr::GetOptionBitmap(const std::string& feature, const std::string& option, const std::string& key,
                                  StringVector& values) {
  StringVector read;
  const HRESULT hr = GetDeviceModelMgr()->GetOptionAttribute(feature, option, key, read);
  if (FAILED(hr)) return hr;
  // Unlike the feature read, this one expects a single unsplit text, so two values are an error
  // here.
  if (read.size() != 1) return E_FAIL;
  const std::string& text = read.front();
  // Only the first "=" splits: "pic=@sel=1" gives the name "pic" and the selector "@sel=1". With
  // no "=", a text starting with "@" stays as the name while its copy is evaluated as the
  // selector.
  const size_t equals = text.find('=');
  std::string name = equals == std::string::npos ? text : text.substr(0, equals);
  std::string selector = equals == std::string::npos ? text : text.substr(equals + 1);
  if (!ResolveSelector(selector)) return E_FAIL;
  values.push_back(std::move(name));
  values.push_back(std::move(selector));
  return S_OK;
}

// ---- Layout ------------------------------------------------------------------------

bool CDataMgr::EnumResourceDlls(StringList& names) { return GetLayoutHandler()->EnumResourceDlls(names); }

// The layout calls use their handler without a null test, so a layout handler has to be wired
// before any of them, and before the ChangeOption overloads that take a window, which look up the
// string libraries here.
bool CDataMgr::GetResourceDllName(const std::string& kind, std::u16string& names) {
  return GetLayoutHandler()->GetResourceDllName(kind, names);
}

bool CDataMgr::EnumTopLevels(const std::string& sheet, StringList& names) {
  return GetLayoutHandler()->EnumTopLevels(sheet, names);
}

bool CDataMgr::EnumTabs(const std::string& sheet, StringList& names) {
  return GetLayoutHandler()->EnumTabs(sheet, names);
}

bool CDataMgr::GetLayoutEntries(const std::string& name, StringList& names, bool sort) {
  return GetLayoutHandler()->GetLayoutEntries(name, names, sort);
}

bool CDataMgr::EnumLayout(const std::string& name, StringList& names, bool fileOrder) {
  return GetLayoutHandler()->EnumLayout(name, names, fileOrder);
}

bool CDataMgr::GetLayoutResource(const std::string& name, const std::string& attribute, std::u16string& library,
                                 DWORD& id) {
  return GetLayoutHandler()->GetResource(name, attribute, library, id);
}

bool CDataMgr::GetLayoutFeature(const std::string& name, std::string& feature) {
  return GetLayoutHandler()->GetFeature(name, feature);
}

bool CDataMgr::GetLayoutFeatures(const std::string& name, StringVector& features) {
  return GetLayoutHandler()->GetFeatures(name, features);
}

DWORD CDataMgr::GetLayoutTypeID(const std::string& name) { return GetLayoutHandler()->GetLayoutTypeID(name); }

std::string CDataMgr::GetLayoutAttrID(std::string& text, const std::string& key, const std::string& name) {
  return GetLayoutHandler()->GetLayoutAttrID(text, key, name);
}

int CDataMgr::GetLayoutLevel(const std::string& name) { return GetLayoutHandler()->GetLayoutLevel(name); }

// ---- Constraints -------------------------------------------------------------------
// A session may run without a constraint handler (the owner could not make
// one): nothing is then constrained, nothing checked, no macro evaluated.

bool CDataMgr::GetConstrainedFeatures(const DEVMODEW* devmode, DWORD devmodeSize, CCstFeaturesInfo& features) {
  ICstHandler* handler = GetCstHandler();
  // Without a handler the answer is false and the caller's record is left as it was.
  return handler != nullptr && handler->GetConstrainedFeatures(devmode, devmodeSize, features);
}

bool CDataMgr::GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                     CCstOptionsInfo& options) {
  ICstHandler* handler = GetCstHandler();
  return handler != nullptr && handler->GetConstrainedOptions(devmode, devmodeSize, feature, options);
}

bool CDataMgr::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                           const std::string& option, CWhyCstInfo& why) {
  ICstHandler* handler = GetCstHandler();
  return handler != nullptr && handler->CheckChange(devmode, devmodeSize, feature, option, why);
}

bool CDataMgr::CheckChangeWithSwitches(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                       const std::string& option, CWhyCstInfo& why) {
  ICstHandler* handler = GetCstHandler();
  return handler != nullptr && handler->CheckChangeWithSwitches(devmode, devmodeSize, feature, option, why);
}

bool CDataMgr::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             const std::string& option, CFinalSolutionsInfo& solutions) {
  // The handler is passed on as it is, null included; unlike the neighbouring calls, there is no
  // test here.
  return ResolveChangeWithFollowUp(GetCstHandler(), devmode, devmodeSize, feature, option, solutions);
}

void CDataMgr::UpdateConstraintLevels() {
  if (ICstHandler* handler = GetCstHandler()) handler->UpdateConstraintLevels();
}

int32_t CDataMgr::GetConstraintLevel(const std::string& feature) {
  ICstHandler* handler = GetCstHandler();
  // 0 is also the answer when there is no handler.
  return handler != nullptr ? handler->GetConstraintLevel(feature) : 0;
}

bool CDataMgr::EvaluateMacro(const std::string& macro, const std::string& argument, StringVector& results) {
  ICstHandler* handler = GetCstHandler();
  return handler != nullptr && handler->EvaluateMacro(macro, argument, results);
}

// ---- Resources ---------------------------------------------------------------------

HMODULE CDataMgr::LoadModule(const std::u16string& libraries, DWORD id, const WCHAR* type, DWORD) {
  // The last parameter is unnamed and is not passed on, so its value has no effect.
  return GetResourceHandler()->LoadModule(libraries, id, type);
}

void CDataMgr::SetResourceFolder(const std::u16string& folder) { GetResourceHandler()->SetResourceFolder(folder); }

bool CDataMgr::LoadString(UINT id, std::u16string& text) {
  // Needs two services: the manager supplies the description that decides which default library
  // the text comes from.
  return GetResourceHandler()->LoadDefaultDllString(GetDeviceModelMgr()->GetDeviceDescription(), id, &text);
}

bool CDataMgr::LoadString(CDeviceDescription_PlugIn* description, UINT id, std::u16string& text) {
  return GetResourceHandler()->LoadDefaultDllString(description, id, &text);
}

bool CDataMgr::LoadString(const std::u16string& libraries, UINT id, std::u16string& text) {
  // Searches the libraries named by the caller, so no device description is involved.
  return GetResourceHandler()->LoadStringFromList(libraries, id, &text);
}

// ---- The services ------------------------------------------------------------------

IDeviceModelMgr* CDataMgr::GetDeviceModelMgr() { return manager_; }
// The methods above reach the services through these getters. Reading a member directly instead
// would bypass a subclass that overrides its getter.
ICstHandler* CDataMgr::GetCstHandler() { return cstHandler_; }
ILayoutHandler* CDataMgr::GetLayoutHandler() { return layoutHandler_; }
IResourceHandler* CDataMgr::GetResourceHandler() { return resourceHandler_; }

}  // namespace Kzpf
