/*
 * Runs the three kinds of window on top of the common display base. A tab fills a page record,
 * passes it to the print system's property-sheet function and keeps the returned handle, which
 * OnApply needs later to report its result. Dialogs and the plug-in's own sheets are modal
 * instead: Open blocks inside RunIsolated and returns how the window ended. For such a sheet
 * CreatePages has to come first, then SelectStartPage, then Open, since each uses what the one
 * before it left in the page list and start index.
 */
#include "DspTab.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DspCreator.h"
#include "JobTypeCheck.h"
#include "win/actctx.h"
#include "win/compstui.h"

namespace Kzpf {

namespace {

// The context of the module's isolation manifest (resource 2), or
// INVALID_HANDLE_VALUE when it has none.
HANDLE MakeContext(HMODULE module) {
  // INVALID_HANDLE_VALUE stands for "no context" on each failing path, and CreateActCtxW reports
  // failure with the same value, so callers need one test. A valid handle carries one reference
  // that the caller has to release.
  if (module == nullptr) return INVALID_HANDLE_VALUE;
  WCHAR path[260] = {};
  const DWORD length = GetModuleFileNameW(module, path, 259);
  // GetModuleFileNameW returns the size it was given when the path does not fit. A result of 259
  // may therefore be a cut path, which would name the wrong file, and is refused.
  if (length == 0 || length >= 259) return INVALID_HANDLE_VALUE;
  path[length] = 0;
  ACTCTXW context{};
  context.cbSize = sizeof(context);
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path;
  context.lpResourceName = ISOLATIONAWARE_MANIFEST_RESOURCE_ID;
  return CreateActCtxW(&context);
}

// Null for a session without sheet parameters, which makes MakeContext return no context and lets
// the window run in the caller's.
HMODULE PluginModule(CDspSession* session) {
  if (session == nullptr || session->System().SheetParam() == nullptr) return nullptr;
  return static_cast<HMODULE>(session->System().SheetParam()->hModule);
}

}  // namespace

INT_PTR RunIsolated(HMODULE plugin, const std::function<INT_PTR()>& run) {
  const HANDLE context = MakeContext(plugin);
  if (context == INVALID_HANDLE_VALUE) return run();
  ULONG_PTR cookie = 0;
  // With a manifest that cannot be activated, run is not called at all. The -1 matches the failure
  // value of DialogBoxParamW and PropertySheetW, so Open passes it on like theirs.
  if (!ActivateActCtx(context, &cookie)) {
    ReleaseActCtx(context);
    return -1;
  }
  const INT_PTR result = run();
  // The context is taken off the thread's activation stack, using the cookie from the activation,
  // before its reference is given back.
  DeactivateActCtx(0, cookie);
  ReleaseActCtx(context);
  return result;
}

// ---- Tabs ----------------------------------------------------------------------------------
CDspTab::~CDspTab() { ReleaseActivationContext(); }

void CDspTab::AdoptActivationContext(HANDLE context) {
  // The new reference is held before the old one goes: the same context
  // handed over again keeps one reference, not none.
  const HANDLE previous = context_;
  context_ = context;
  if (previous != INVALID_HANDLE_VALUE) ReleaseActCtx(previous);
}

void CDspTab::ReleaseActivationContext() {
  if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  context_ = INVALID_HANDLE_VALUE;
}

// Returns false before the record is touched when the layout names no template.
bool CDspTab::FillPage(PROPSHEETPAGEW& page) {
  std::u16string library;
  DWORD id = 0;
  if (!GetDataMgr()->GetLayoutResource(GetName(), "Resource", library, id)) return false;
  page = PROPSHEETPAGEW{};
  // The version 3 size is the one that includes hActCtx, which CreatePage may fill in afterwards.
  page.dwSize = PROPSHEETPAGEW_V3_SIZE;
  page.dwFlags = PSP_USETITLE;
  page.hInstance = GetDataMgr()->LoadModule(library, id, RT_DIALOG, 0);
  page.pszTemplate = MAKEINTRESOURCEW(static_cast<WORD>(id));
  page.pfnDlgProc = DspPageProc;
  // The pointer is converted to CDspBasic* before it becomes an integer, so whoever reads it back
  // has to cast to exactly that type. Open does the same for dialogs.
  page.lParam = reinterpret_cast<LPARAM>(static_cast<CDspBasic*>(this));
  page.pszTitle = GetTitle().c_str();
  return true;
}

INT_PTR CDspTab::CreatePage() {
  PROPSHEETPAGEW page{};
  if (!FillPage(page)) return 0;
  // The context is made at the first call and kept in the member, so a repeated call reuses it
  // instead of taking another reference.
  if (context_ == INVALID_HANDLE_VALUE) AdoptActivationContext(MakeContext(PluginModule(GetUIInfo())));
  if (context_ != INVALID_HANDLE_VALUE) {
    // The sheet reads hActCtx only when this flag is set.
    page.dwFlags |= PSP_USEFUSIONCONTEXT;
    page.hActCtx = context_;
  }
  const CSystemUIInfo& system = GetUIInfo()->System();
  LONG_PTR handle = 0;
  if (system.ComPropSheetFunction() != nullptr)
    handle = system.ComPropSheetFunction()(system.ComPropSheet(), CPSFUNC_ADD_PROPSHEETPAGEW,
                                           reinterpret_cast<LPARAM>(&page), 0);
  // The handle identifies this page to the print system; OnApply passes it back with the result.
  SetUserData(handle);
  return handle;
}

INT_PTR CDspTab::OnMessage(CMsgInfo& msg) {
  // Sheet notifications are picked out by their code. Other WM_NOTIFY codes go to the base, as
  // does a notification without a header, which falls through to the second switch.
  if (msg.message == WM_NOTIFY && msg.lParam != 0) {
    switch (reinterpret_cast<const NMHDR*>(msg.lParam)->code) {
      case PSN_SETACTIVE: return OnSetActive(msg);
      case PSN_KILLACTIVE: return OnKillActive(msg);
      case PSN_APPLY: return OnApply(msg);
      case PSN_RESET: return OnReset(msg);
      case PSN_QUERYCANCEL: return OnQueryCancel(msg);
      default: return CDspBasic::OnMessage(msg);
    }
  }
  switch (msg.message) {
    case WM_INITDIALOG: return OnInitDialog(msg);
    case WM_APP_REFRESH: return OnRefreshRequest(msg);
    case WM_APP_SHOWCSTMESSAGES: return ShowPendingMessages(msg);
    default: return CDspBasic::OnMessage(msg);
  }
}

INT_PTR CDspTab::OnInitDialog(CMsgInfo&) {
  // The session comes before the controls, which are made from its loaded settings.
  SetupSession(true, GetHwnd());
  CreateControls();
  return 1;
}

// The controls are filled last, after the current display, the units and the constraint levels
// have been brought up to date.
INT_PTR CDspTab::OnSetActive(CMsgInfo& msg) {
  GetDataMgr()->SetValue(std::string("CurrentDisplay"), GetName());
  SyncUnits();
  GetDataMgr()->UpdateConstraintLevels();
  return InitControls(msg);
}

INT_PTR CDspTab::OnKillActive(CMsgInfo& msg) {
  if (Validate(msg)) {
    SyncUnits();
    ApplyControls(msg);
    return 0;
  }
  // TRUE as the message result makes the sheet stay on this page. The controls are not applied in
  // that case.
  SetWindowLongPtrW(GetHwnd(), DWLP_MSGRESULT, TRUE);
  return 1;
}

INT_PTR CDspTab::OnApply(CMsgInfo& msg) {
  // The refusal is stored first, so a failed validation can return at once with the sheet still
  // open. It is overwritten only after validation succeeds.
  SetWindowLongPtrW(GetHwnd(), DWLP_MSGRESULT, PSNRET_INVALID);
  if (!Validate(msg)) return 2;
  SetWindowLongPtrW(GetHwnd(), DWLP_MSGRESULT, PSNRET_NOERROR);
  const CSystemUIInfo& system = GetUIInfo()->System();
  if (system.ComPropSheetFunction() != nullptr)
    system.ComPropSheetFunction()(system.ComPropSheet(), CPSFUNC_SET_RESULT, GetUserData(), CPSUI_OK);
  return 0;
}

// The controls are applied even though the user is cancelling; the 0 lets the cancel go ahead.
INT_PTR CDspTab::OnQueryCancel(CMsgInfo& msg) {
  ApplyControls(msg);
  return 0;
}

INT_PTR CDspTab::OnRefreshRequest(CMsgInfo& msg) {
  GetDataMgr()->SetValue(std::string("CurrentDisplay"), GetName());
  // PSM_CHANGED tells the sheet that this page has unsaved changes, which enables its Apply
  // button.
  SendMessageW(GetParent(GetHwnd()), PSM_CHANGED, reinterpret_cast<WPARAM>(GetHwnd()), 0);
  return CDspBasic::OnMessage(msg);
}

INT_PTR CDspTab::ShowPendingMessages(CMsgInfo& msg) {
  for (auto& message : PendingMessages()) message->Show();
  // Cleared only after the loop, which walks the same list. The job inputs are checked once the
  // messages have been shown, and a failed check posts a refresh.
  ClearPendingMessages();
  if (!CheckJobTypeInputs(*GetDataMgr(), *GetUIInfo(), GetHwnd())) msg.PostRefresh();
  return 1;
}

INT_PTR CDspPropPage::OnRefreshRequest(CMsgInfo& msg) { return CDspBasic::OnMessage(msg); }

// Nothing is reported to the print system here, unlike in CDspTab: the outcome of the plug-in's
// own sheet is the return value of PropertySheetW.
INT_PTR CDspPropPage::OnApply(CMsgInfo& msg) {
  if (!Validate(msg)) {
    SetWindowLongPtrW(GetHwnd(), DWLP_MSGRESULT, PSNRET_INVALID);
    return 1;
  }
  SetWindowLongPtrW(GetHwnd(), DWLP_MSGRESULT, PSNRET_NOERROR);
  return 0;
}

// ---- Dialogs -------------------------------------------------------------------------------
HMODULE CDspDlg::TemplateModule() {
  std::u16string library;
  DWORD id = 0;
  if (!GetDataMgr()->GetLayoutResource(GetName(), "Resource", library, id)) return nullptr;
  return GetDataMgr()->LoadModule(library, id, RT_DIALOG, 0);
}

INT_PTR CDspDlg::Open() {
  const HMODULE module = TemplateModule();
  if (module == nullptr) return -1;
  return RunIsolated(PluginModule(GetUIInfo()), [&]() -> INT_PTR {
    return DialogBoxParamW(module, MAKEINTRESOURCEW(static_cast<WORD>(GetResourceID())), GetParentWindow(),
                           DspDialogProc, reinterpret_cast<LPARAM>(static_cast<CDspBasic*>(this)));
  });
}

INT_PTR CDspDlg::OnMessage(CMsgInfo& msg) {
  if (msg.message == WM_INITDIALOG) return OnInitDialog(msg);
  return CDspBasic::OnMessage(msg);
}

// Unlike a tab, a dialog starts no session and relies on the one it was opened from.
INT_PTR CDspDlg::OnInitDialog(CMsgInfo& msg) {
  GetDataMgr()->SetValue(std::string("CurrentDisplay"), GetName());
  SyncUnits();
  SetWindowTextW(GetHwnd(), GetTitle().c_str());
  // The template's OK and Cancel take the driver's texts for them in the
  // user's language (its strings 8320 and 8321), as the template's own are
  // English only; a button the layout binds to a feature is named by it.
  const std::pair<int, UINT> standard[] = {{IDOK, 8320}, {IDCANCEL, 8321}};
  for (const auto& [id, textId] : standard) {
    std::u16string text;
    if (HWND button = GetDlgItem(GetHwnd(), id); button != nullptr && GetDataMgr()->LoadString(textId, text) &&
                                                  !text.empty())
      SetWindowTextW(button, text.c_str());
  }
  CreateControls();
  GetDataMgr()->UpdateConstraintLevels();
  return InitControls(msg);
}

INT_PTR CDspDlg::OnCommand(CMsgInfo& msg) {
  switch (LOWORD(msg.wParam)) {
    case IDOK: return OnOK(msg);
    case IDCANCEL: return OnCancel(msg);
    default: return CDspBasic::OnCommand(msg);
  }
}

INT_PTR CDspDlg::OnOK(CMsgInfo& msg) {
  // A failed validation leaves the dialog open. Otherwise the code given to EndDialog becomes the
  // return value of DialogBoxParamW and so of Open.
  if (!Validate(msg)) return 0;
  return EndDialog(GetHwnd(), IDOK);
}

INT_PTR CDspDlg::OnCancel(CMsgInfo& msg) {
  ApplyControls(msg);
  return EndDialog(GetHwnd(), IDCANCEL);
}

// ---- The plug-in's own property sheets ------------------------------------------------------------
CDspPropSheet::~CDspPropSheet() { pages_.clear(); }

// Appends to the page list without emptying it, so it is meant to run once per sheet. It also
// resets the start page and therefore has to precede SelectStartPage.
void CDspPropSheet::CreatePages() {
  startPage_ = 0;
  StringList names;
  if (!GetDataMgr()->GetLayoutEntries(GetName(), names, false)) return;
  CDspCreator creator;
  for (const std::string& name : names) {
    std::unique_ptr<CDspPropPage> page = creator.CreateChildTab(*GetUIInfo(), *GetDataMgr(), GetUIInfo()->HasChangePermission(), name);
    if (page != nullptr) pages_.push_back(std::move(page));
  }
}

void CDspPropSheet::SelectStartPage(const std::string& name) {
  // Counted among the pages that were made: a page the creator could not
  // make moves the ones after it, and a name that is no page's keeps the
  // first page rather than a position past the last.
  startPage_ = 0;
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]->GetName() == name) {
      startPage_ = static_cast<UINT>(i);
      return;
    }
  }
}

INT_PTR CDspPropSheet::Open() {
  // The records are each PROPSHEETPAGEW_V3_SIZE long and packed without
  // gaps: the sheet steps through them by each record's dwSize.
  std::vector<BYTE> records(pages_.size() * PROPSHEETPAGEW_V3_SIZE);
  for (size_t i = 0; i < pages_.size(); ++i) {
    PROPSHEETPAGEW page{};
    pages_[i]->FillPageTemplate(page);
    // Only the version 3 part of the structure is copied, which may be shorter than the structure
    // itself. With three pages the last record starts at twice that size.
    std::memcpy(records.data() + i * PROPSHEETPAGEW_V3_SIZE, &page, PROPSHEETPAGEW_V3_SIZE);
  }
  const HMODULE module = TemplateModule();
  PROPSHEETHEADERW header{};
  header.dwSize = PROPSHEETHEADERW_V2_SIZE;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hwndParent = GetParentWindow();
  header.hInstance = module;
  header.pszCaption = GetTitle().c_str();
  header.nPages = static_cast<UINT>(pages_.size());
  header.nStartPage = startPage_;
  header.ppsp = reinterpret_cast<LPCPROPSHEETPAGEW>(records.data());
  // The records, the header and the caption only have to last for this call, because
  // PropertySheetW is modal here and returns after the sheet has closed.
  const INT_PTR result = RunIsolated(PluginModule(GetUIInfo()), [&]() -> INT_PTR { return PropertySheetW(&header); });
  // Negative covers both a failed sheet and a context that could not be activated. Zero means
  // cancelled, and any positive value counts as OK.
  if (result < 0) return -1;
  return result == 0 ? IDCANCEL : IDOK;
}

}  // namespace Kzpf
