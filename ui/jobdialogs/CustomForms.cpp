/*
 * Runs the dialog in which a user picks, adds, changes and deletes named paper forms and takes one
 * of them, or a typed size, as the paper of the job. The controls share their state through
 * features of the data manager: "CustomFormListView" holds the selected keyword or "None",
 * "CustomFormWidth" and "CustomFormLength" the size in tenths of a millimetre, and
 * "SaveCustomForm" whether an edit waits to be saved. Opening the dialog or selecting a row fills
 * these features, and saving, deleting and OK read them back. The CForm store keeps sizes in
 * micrometres, so values are multiplied or divided by 100 on the way.
 */
#include "CustomForms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ConstraintAction.h"
#include "ControlNames.h"
#include "CstDialogMessages.h"
#include "CstRecords.h"
#include "DataMgr.h"
#include "DspCreator.h"
#include "CtrCreator.h"
#include "Form.h"
#include "MailboxControls.h"
#include "Margins.h"
#include "PosterChecker.h"
#include "UnitTrimControls.h"
#include "win/commctrl.h"

namespace Kzpf {
namespace {

// GetForms' selection of both lists: the shared forms and the user's own.
constexpr int kFormStoreBoth = kFormSelectCommon | kFormSelectLocal;

std::string FormsReadValue(IDataMgr& data, const char* feature) { return ReadValue(data, feature); }

// A failed read gives 0, which could also be a real value; callers for whom the difference matters
// pass `ok`.
int32_t FormsReadInt(IDataMgr& data, const char* feature, bool* ok = nullptr) {
  int value = 0;
  const bool read = SUCCEEDED(data.GetValue(std::string(feature), value));
  if (ok != nullptr) *ok = read;
  return read ? value : 0;
}

void FormsSet(IDataMgr& data, const char* feature, const std::string& value) {
  data.SetValue(std::string(feature), value);
}

std::u16string FormsString(IDataMgr& data, UINT id) {
  std::u16string text;
  data.LoadString(id, text);
  return text;
}

// One device family differs in two ways here: its cleared fields take their sharing from the
// dialog's default, and its preview is given equal sides.
bool IsMorvane(IDataMgr& data) { return FormsReadValue(data, "pfsst_DevicePF") == "Morvane"; }

// The session kind of a control's sheet: 1 document, 2 device properties.
int SheetKindOf(const CCtrlBase& control) { return control.GetUIInfo().GetSheetKind(); }

CForm* FormsOf(IDataMgr& data) { return CForm::GetInstance(data.GetDeviceModelMgr()); }

// The stored form "CustomFormListView" names; false when none or the store
// no longer has it.
bool SelectedForm(IDataMgr& data, FormRecord& record) {
  const std::string keyword = FormsReadValue(data, "CustomFormListView");
  CForm* forms = FormsOf(data);
  if (keyword.empty() || keyword == "None" || forms == nullptr) return false;
  return forms->FindByKeyword(keyword, &record);
}

// Gives the first value of the attribute, and an empty text both for a failed read and for an
// empty list. ParseBoundedInteger refuses an empty text, so a limit that is not there is noticed.
std::string FeatureAttr(IDataMgr& data, const std::string& feature, const char* key) {
  StringVector values;
  if (FAILED(data.GetFeatureAttribute(feature, key, values)) || values.empty()) return {};
  return values.front();
}

// Decimal digits are ASCII, so each char can be widened to a 16-bit unit as it is.
std::u16string FormsDecimal(uint32_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// Hundredths of an inch of tenths of a millimetre, rounded, with the sign.
int32_t TenthsToHundredthsInch(int32_t v) {
  // Works out one digit more than needed, adds 5 and drops it: 2100 gives 8267, then 8272 / 10 =
  // 827, which is 8.27 inches. The sign is taken off first so that negative values round the same
  // way, and 64 bits keep the product and the lowest 32-bit value from overflowing.
  const int64_t magnitude = (static_cast<int64_t>(v < 0 ? -static_cast<int64_t>(v) : v) * 1000 / 254 + 5) / 10;
  return static_cast<int32_t>(v < 0 ? -magnitude : magnitude);
}

// The same rounding as for inches: 2100 tenths give 5952, then 5957 / 10 = 595 points, and 2970
// give 842.
int32_t TenthsToPoints(int32_t v) {
  // 72 points an inch, 254 tenths of a millimetre an inch; rounded.
  const int64_t magnitude = (static_cast<int64_t>(v < 0 ? -static_cast<int64_t>(v) : v) * 720 / 254 + 5) / 10;
  return static_cast<int32_t>(v < 0 ? -magnitude : magnitude);
}

// "DecimalComma" holds the separator itself rather than a switch; an empty value means a point.
std::u16string SeparatorOf(IDataMgr& data) {
  std::u16string separator;
  data.GetValue(std::string("DecimalComma"), separator);
  return separator.empty() ? std::u16string(u".") : separator;
}

// Runs a change through `handler` with the messages of `creator`, as the
// data manager's own change does with its plain creator.
bool ChangeWithCreator(IDataMgr& data, const std::string& feature, const std::string& option, ICstHandler* handler,
                       CCstMessageCreator& creator) {
  // Without a handler or an action the result is false, which callers must read as "the change was
  // not made". The same `why` passes from creating the action to running it, so what the handler
  // found reaches the messages.
  if (handler == nullptr) return false;
  CWhyCstInfo why;
  const std::unique_ptr<CConstraintAction> action = handler->CreateAction(feature, option, why);
  return action != nullptr && action->Execute(feature, option, data.GetDeviceModelMgr(), why, handler, &creator);
}

HWND CustomFormItem(HWND dialog, int id) { return dialog != nullptr ? GetDlgItem(dialog, id) : nullptr; }

}  // namespace

// ---- Shared operations ------------------------------------------------------------

bool ParseBoundedInteger(const std::string& text, int32_t& value) {
  // Takes an optional minus and one to nine digits and nothing else: "-254" gives -254, while "-",
  // "+5", " 5" and a text of ten digits are refused. `value` is written only on success.
  size_t start = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) start = 1;
  const size_t digits = text.size() - start;
  // Nine digits always fit 32 bits; a longer text is no limit of ours.
  if (digits == 0 || digits > 9) return false;
  int32_t result = 0;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  value = negative ? -result : result;
  return true;
}

// Reads six 32-bit numbers, three for the width and then three for the length. In each group the
// second is the minimum and the third the maximum; the first is not used.
bool ReadCustomPageSizeRange(const BYTE* data, DWORD size, bool width, int32_t& minimum, int32_t& maximum) {
  if (data == nullptr || size < 6 * sizeof(int32_t)) return false;
  int32_t params[6];
  // The bytes are copied into an array because nothing promises that they are aligned for 32-bit
  // access.
  std::memcpy(params, data, sizeof(params));
  const size_t first = width ? 0 : 3;
  // A negative minimum or a maximum below the minimum makes the range unusable. The two results
  // are then left untouched.
  if (params[first + 1] < 0 || params[first + 2] < params[first + 1]) return false;
  // Micrometres to tenths: the minimum rounded up, the maximum down.
  minimum = params[first + 1] / 100 + (params[first + 1] % 100 > 0 ? 1 : 0);
  // Rounding inward keeps each whole tenth within the device's range: 98450 micrometres give 985
  // as a minimum but 984 as a maximum.
  maximum = params[first + 2] / 100;
  return true;
}

// A version that is absent or does not begin with a number counts as an old one, and so gives
// true.
bool IsCoreDriverRangeVersion(const std::string* version) {
  if (version == nullptr) return true;
  const char* text = version->c_str();
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  if (end == text) return true;
  // True for versions clearly below 1.2. The margin keeps the inexact double for 1.2 from
  // deciding: "1.1" leaves 0.1 and passes, "1.2" leaves 0 and does not.
  return 1.2 - number >= 0.0005;
}

// Only a "PS" driver can use the range of the core driver. A failed read is passed on as null,
// which is treated like an old version.
bool UsesCoreDriverRange(IDataMgr& data) {
  if (FormsReadValue(data, "PDLKind") != "PS") return false;
  std::string version;
  const bool read = SUCCEEDED(data.GetGlobalAttribute(std::string("*DXDSpecVersion:"), version));
  return IsCoreDriverRangeVersion(read ? &version : nullptr);
}

// Asks for one direction at a time, so a caller that needs both calls it twice. On false the two
// limits keep the values they had.
bool LoadCoreDriverRange(IDataMgr& data, bool width, int32_t& minimum, int32_t& maximum) {
  DWORD type = 0, size = 0;
  const BYTE* bytes = nullptr;
  if (FAILED(data.GetOptionAttribute("PageSize", "CustomPageSize", "ParamCustomPageSize", &type, &bytes, &size))) {
    return false;
  }
  return ReadCustomPageSizeRange(bytes, size, width, minimum, maximum);
}

// Takes what stands in the last pair of brackets at the end of the name: "A4 (210 x 297 mm)" gives
// "210 x 297 mm". Searching from the right lets the name itself contain brackets; a name that does
// not end in ")" gives an empty text.
std::u16string FormSizeText(const std::u16string& displayName) {
  const size_t open = displayName.rfind(u'(');
  if (open == std::u16string::npos || displayName.empty() || displayName.back() != u')' ||
      open + 1 >= displayName.size()) {
    return {};
  }
  return displayName.substr(open + 1, displayName.size() - open - 2);
}

// Takes an unsigned value, so callers with a sign must pass the magnitude and put the minus in
// front themselves.
std::u16string FormatScaledValue(IDataMgr& data, const std::u16string& separator, uint32_t value, uint32_t divisor) {
  if (divisor == 0) return FormsDecimal(value);
  std::u16string pattern = FormsString(data, 50128);
  if (pattern.empty()) pattern = u"%1.%2";
  // The separator goes into the pattern before the numbers do, so the point that is replaced is
  // the pattern's own.
  const size_t dot = pattern.find(u'.');
  if (dot != std::u16string::npos) pattern.replace(dot, 1, separator);
  std::u16string fraction = FormsDecimal(value % divisor);
  // The remainder loses its leading zero as a number: 805 with divisor 100 leaves 5 and must show
  // as "8.05", not "8.5". A divisor of 10 leaves a single digit and needs no padding.
  if (divisor == 100 && fraction.size() < 2) fraction.insert(0, 1, u'0');
  return SubstituteNumberedInserts(pattern, {FormsDecimal(value / divisor), fraction}, 64);
}

// The dialog's unit: 0 millimetres, 1 inches, 2 points.
int FormUnitOf(const std::string& units) { return units == "Inches" ? 1 : units == "Point" ? 2 : 0; }

// A length of tenths of a millimetre as the dialog shows it in `unit`, the
// unit's own text in `unitText`.
std::u16string FormatFormLength(IDataMgr& data, const std::u16string& separator, int32_t v, int unit,
                                std::u16string& unitText) {
  if (unit == 1) {
    unitText = FormsString(data, 20506);
    // The sign is split off because FormatScaledValue takes a magnitude: -254 tenths become -100
    // hundredths and show as "-1.00".
    const int32_t h = TenthsToHundredthsInch(v);
    std::u16string text = FormatScaledValue(data, separator, static_cast<uint32_t>(h < 0 ? -h : h), 100);
    return h < 0 ? u"-" + text : text;
  }
  // Points are shown as whole numbers, so they need neither the pattern nor the separator.
  if (unit == 2) {
    unitText = FormsString(data, 35235);
    const int32_t p = TenthsToPoints(v);
    return p < 0 ? u"-" + FormsDecimal(static_cast<uint32_t>(-p)) : FormsDecimal(static_cast<uint32_t>(p));
  }
  unitText = FormsString(data, 13093);
  // The stored value already counts tenths, so no conversion is needed: 2100 shows as "210.0".
  std::u16string text = FormatScaledValue(data, separator, static_cast<uint32_t>(v < 0 ? -v : v), 10);
  return v < 0 ? u"-" + text : text;
}

// Brings the dialog into the state "this stored form is selected". The keyword goes into
// "CustomFormListView", where the save, delete and OK steps look for it.
void LoadCustomFormToDialog(IDataMgr& data, const FormRecord& record) {
  data.SetValue(std::string("CustomFormName"), record.formName);
  // From micrometres to tenths of a millimetre: a width of 210000 becomes 2100.
  data.SetValue(std::string("CustomFormWidth"), static_cast<int>(record.width / 100));
  data.SetValue(std::string("CustomFormLength"), static_cast<int>(record.length / 100));
  FormsSet(data, "ShareCustomForm", record.formType == kFormTypeCommon ? "On" : "Off");
  FormsSet(data, "CustomFormListView", record.keyword);
  data.SetValue(std::string("CustomFormSizeInfo"), record.displayName);
  // The fields now equal the stored form, so there is nothing to save, and the dialog is not
  // adding a new form.
  FormsSet(data, "SaveCustomForm", "Disable");
  FormsSet(data, "AddCustomForm", "Off");
}

// Brings the dialog into the state "no form selected", with a new name and A4 in tenths of a
// millimetre. `dialog` may be null; the sharing then starts as "On".
void ResetCustomFormFields(IDataMgr& data, CDlgCustomForm* dialog) {
  data.SetValue(std::string("CustomFormName"), FormsString(data, kNewFormNameId));
  data.SetValue(std::string("CustomFormWidth"), 2100);
  data.SetValue(std::string("CustomFormLength"), 2970);
  const std::string sharing = IsMorvane(data) && dialog != nullptr ? dialog->DefaultSharing() : "On";
  FormsSet(data, "ShareCustomForm", sharing);
  FormsSet(data, "CustomFormListView", "None");
  data.SetValue(std::string("CustomFormSizeInfo"), std::u16string());
  FormsSet(data, "SaveCustomForm", "Disable");
}

// A form must not be wider than it is long. Sizes the wrong way round are swapped after a message,
// so 2970 x 2100 becomes 2100 x 2970.
bool CheckCustomFormOrientation(IDataMgr& data, HWND owner) {
  bool widthRead = false, lengthRead = false;
  const int32_t width = FormsReadInt(data, "CustomFormWidth", &widthRead);
  const int32_t length = FormsReadInt(data, "CustomFormLength", &lengthRead);
  // A size that cannot be read also gives false, but without a message and without a swap.
  if (!widthRead || !lengthRead) return false;
  if (length >= width) return true;
  CCstMessage_87 message(&data, StringDlls(data), owner);
  message.Show();
  data.SetValue(std::string("CustomFormWidth"), static_cast<int>(length));
  data.SetValue(std::string("CustomFormLength"), static_cast<int>(width));
  // False although the sizes are now in order: the caller stops and refreshes, so the user sees
  // the swapped values before saving or closing.
  return false;
}

// ---- The dialog -------------------------------------------------------------------

CDlgCustomForm::CDlgCustomForm(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
    : CDspDlg(session, data, name, mayChange), forms_(FormsOf(*data)) {}

// The dialog's user slot holds the display object as a CDspBasic pointer. The dynamic cast gives
// null for another kind of dialog, so callers must test the result.
CDlgCustomForm* CDlgCustomForm::Of(HWND dialog) {
  if (dialog == nullptr) return nullptr;
  auto* display = reinterpret_cast<CDspBasic*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return display != nullptr ? dynamic_cast<CDlgCustomForm*>(display) : nullptr;
}

void OpenCustomFormFields(IDataMgr& data, CForm* forms, bool documentSheet) {
  const std::string paper = FormsReadValue(data, "PaperSize");
  FormRecord record;
  // If the job's paper is a stored form, the dialog opens with it selected, and the defaults below
  // are not needed.
  if (forms != nullptr && !paper.empty() && forms->FindByKeyword(paper, &record)) {
    LoadCustomFormToDialog(data, record);
    return;
  }
  data.SetValue(std::string("CustomFormName"), FormsString(data, kNewFormNameId));
  int32_t width = 2100, length = 2970;
  // A typed paper size is taken over as the starting size, but only if both sides can be read; one
  // side alone would be mixed with a side of A4.
  if (paper == "SpecifySize") {
    bool widthRead = false, lengthRead = false;
    const int32_t w = FormsReadInt(data, "CustomPageWidth", &widthRead);
    const int32_t l = FormsReadInt(data, "CustomPageLength", &lengthRead);
    if (widthRead && lengthRead) width = w, length = l;
  }
  data.SetValue(std::string("CustomFormWidth"), static_cast<int>(width));
  data.SetValue(std::string("CustomFormLength"), static_cast<int>(length));
  FormsSet(data, "ShareCustomForm", "On");
  FormsSet(data, "CustomFormListView", "None");
  data.SetValue(std::string("CustomFormSizeInfo"), std::u16string());
  std::string add = "Off";
  // The dialog starts out adding a form only on the document sheet and while the shared list has
  // room. A user without access to the form store starts with an unshared form.
  if (documentSheet && forms != nullptr) {
    if (forms->GetCommonFormCount() < forms->GetMaxCommonForm(&data)) add = "On";
    if (forms->GetFormDBAccessLevel() == kFormDBAccessNone) FormsSet(data, "ShareCustomForm", "Off");
  }
  FormsSet(data, "AddCustomForm", add);
}

INT_PTR CDlgCustomForm::OnInitDialog(CMsgInfo& msg) {
  // The features are filled before the base sets up the dialog, so the controls find their first
  // values in place.
  OpenCustomFormFields(*GetDataMgr(), forms_, GetUIInfo()->GetSheetKind() == kSheetDocumentProperties);
  return CDspDlg::OnInitDialog(msg);
}

INT_PTR CDlgCustomForm::OnOK(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  // Checks the typed values, then the orientation, then takes the fields over. A step that fails
  // returns 0 before EndDialog, and the dialog stays open with the user's entries.
  if (!Validate(msg)) return 0;
  if (!CheckCustomFormOrientation(data, GetHwnd())) {
    msg.PostRefresh();
    return 0;
  }
  if (!TakeCustomFormFields(data, GetHwnd())) return 0;
  return EndDialog(GetHwnd(), IDOK);
}

bool TakeCustomFormFields(IDataMgr& data, HWND owner) {
  std::string selected;
  if (FAILED(data.GetValue(std::string("CustomFormListView"), selected))) return false;
  ICstHandler* handler = data.GetCstHandler();
  // A selected form becomes the paper by its keyword; without one the typed size becomes
  // "SpecifySize" after a question.
  if (!selected.empty() && selected != "None") {
    StringVector options;
    data.GetOptionList(std::string("PaperSize"), options, 28);
    // The paper changes only if the model's list has the keyword. A form that is not in that list
    // leaves "PaperSize" as it was.
    for (const std::string& option : options) {
      if (option == selected) data.ChangeOption(std::string("PaperSize"), option, handler, owner);
    }
    // The step to "True" is given the handler, the way back is not. Without the way back, the next
    // OK would find the value already at "True".
    data.ChangeOption(std::string("IsCustomDlgReadyToClose"), std::string("True"), handler, owner);
    FormsSet(data, "IsCustomDlgReadyToClose", "False");
    std::string output;
    if (SUCCEEDED(data.GetValue(std::string("OutputPaperSize"), output))) {
      // The output size is set to the value it already has, so that the handler looks at it again
      // beside the new paper size.
      data.ChangeOption(std::string("OutputPaperSize"), output, handler, owner);
    }
  } else {
    CCstMessage_102 question(&data, StringDlls(data), owner);
    // Any answer but OK keeps the dialog open, since OnOK returns 0 on false.
    if (question.ShowFor(4085, 4086) != IDOK) return false;
    bool widthRead = false, lengthRead = false;
    const int32_t width = FormsReadInt(data, "CustomFormWidth", &widthRead);
    const int32_t length = FormsReadInt(data, "CustomFormLength", &lengthRead);
    if (widthRead && lengthRead) {
      // Width and length go first, so that the size is in place when "SpecifySize" becomes the
      // paper.
      data.ChangeOption(std::string("CustomPageWidth"), static_cast<int>(width), handler, owner);
      data.ChangeOption(std::string("CustomPageLength"), static_cast<int>(length), handler, owner);
      data.ChangeOption(std::string("PaperSize"), std::string("SpecifySize"), handler, owner);
    }
  }
  // The new size may no longer fit a poster: its messages come now, for a
  // listed form as for a typed size.
  CCstPosterChecker poster(&data, nullptr);
  poster.SaveState("PaperSize", "SpecifySize");
  poster.Check("PaperSize", "SpecifySize");
  return true;
}

bool CButton_CustomFormOK::Init(CToolTip* toolTip) {
  // The printer's own sheet has no job to hand a paper size to, so the OK button is hidden there.
  // The base still sets it up first, and false is reported afterwards.
  if (SheetKindOf(*this) == kSheetPrinterProperties) {
    CButton::Init(toolTip);
    SetDisplayState(kStateHidden);
    return false;
  }
  return CButton::Init(toolTip);
}

std::u16string CButton_CustomFormCancel::GetDisplayText() {
  // With OK hidden on this sheet, this button is what closes the dialog, and it carries a text of
  // its own.
  if (SheetKindOf(*this) == kSheetPrinterProperties) return FormsString(GetDataMgr(), 4008);
  return CButton::GetDisplayText();
}

// ---- The form list ----------------------------------------------------------------

CListView_FormList::~CListView_FormList() {
  if (images_ != nullptr) ImageList_Destroy(images_);
}

bool CListView_FormList::Init(CToolTip*) { return CListView::Init(nullptr); }

void CListView_FormList::SetColumnWidths() {
  const HWND list = GetControlWindow();
  if (list == nullptr) return;
  RECT client{};
  GetClientRect(list, &client);
  // A tenth, a half and four tenths of the client width. Whole-number division can only leave a
  // little over, never exceed it: 305 pixels give 30, 152 and 122, together 304.
  const int w = client.right - client.left;
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, w / 10);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, w * 5 / 10);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, w * 4 / 10);
}

LRESULT CListView_FormList::InitControl(CMsgInfo& msg) {
  const HWND list = GetControlWindow();
  if (list != nullptr) {
    // The columns inserted below show only in the report view, so the style is set first.
    SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) | LVS_REPORT);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x21, 0x21);
    const std::u16string headers[3] = {u"", FormsString(GetDataMgr(), 20487), FormsString(GetDataMgr(), 20488)};
    for (int i = 0; i < 3; ++i) {
      LVCOLUMNW column{};
      column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
      column.fmt = LVCFMT_LEFT;
      // A provisional width; SetColumnWidths sets the real one once the three columns exist.
      column.cx = 10;
      column.pszText = const_cast<LPWSTR>(headers[i].c_str());
      column.iSubItem = i;
      SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    SetColumnWidths();
  }
  return Update(msg);
}

LRESULT CListView_FormList::Update(CMsgInfo&) {
  CForm* forms = FormsOf(GetDataMgr());
  std::vector<FormRecord> now;
  // If the forms cannot be read, the list keeps the rows it has.
  if (forms == nullptr || !forms->GetForms(&now, kFormStoreBoth, false)) return 0;
  // The sizes stand in the dialog's unit: a change of unit writes them again.
  const int unit = FormUnitOf(FormsReadValue(GetDataMgr(), "Units"));
  // Refreshes come often, and rebuilding the rows would disturb the scroll position and the
  // selection. The list is therefore filled again only if the forms or the unit differ from what
  // it shows.
  if (now != cached_ || unit != unit_) {
    cached_ = std::move(now);
    unit_ = unit;
    Refill();
  }
  AdjustTabStop();
  return 1;
}

void CListView_FormList::Refill() {
  const HWND list = GetControlWindow();
  if (list == nullptr) return;
  // Deleting, inserting and selecting rows brings change notifications, which OnItemChanged
  // ignores while this is set. A way out added between here and the reset at the end would leave
  // the list deaf to the user.
  filling_ = true;
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  if (!cached_.empty()) {
    if (images_ != nullptr) ImageList_Destroy(images_);
    images_ = ImageList_Create(13, 13, ILC_COLOR32 | ILC_MASK, 1, 0);
    std::u16string libraries;
    GetDataMgr().GetResourceDllName("Layout", libraries);
    // The icon is looked for in the layout libraries. Without it the rows still appear, just with
    // no picture.
    if (HMODULE module = GetDataMgr().LoadModule(libraries, 20503, reinterpret_cast<const WCHAR*>(RT_GROUP_ICON), 0)) {
      if (HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(20503), IMAGE_ICON, 13, 13, 0))) {
        ImageList_AddIcon(images_, icon);
        // The image list has made its own copy of the icon, so this one is released at once.
        DestroyIcon(icon);
      }
    }
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
    for (size_t i = 0; i < cached_.size(); ++i) {
      const FormRecord& record = cached_[i];
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
      item.iItem = static_cast<int>(i);
      item.pszText = const_cast<LPWSTR>(u"");
      // The image list holds one icon, at index 0, for shared forms. Index 1 has no image, so the
      // user's own forms show none.
      item.iImage = record.formType == kFormTypeCommon ? 0 : 1;
      item.lParam = record.formType == kFormTypeCommon ? 1 : 2;
      // Rows go in at the index of their record, and OnItemChanged uses the row number as an index
      // into cached_. Sorting the list view would break that link.
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // The size in the dialog's unit (the store's display name has it in
      // the system's measure, which need not be the dialog's).
      std::u16string unitText;
      const std::u16string separator = SeparatorOf(GetDataMgr());
      std::u16string size = FormatFormLength(GetDataMgr(), separator, record.width / 100, unit_, unitText);
      size += u" x " + FormatFormLength(GetDataMgr(), separator, record.length / 100, unit_, unitText) + u" " + unitText;
      const std::u16string* texts[2] = {&record.formName, &size};
      for (int column = 1; column <= 2; ++column) {
        LVITEMW sub{};
        sub.iSubItem = column;
        sub.pszText = const_cast<LPWSTR>(texts[column - 1]->c_str());
        // Columns 1 and 2 are the name and the size; column 0 holds just the icon.
        SendMessageW(list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&sub));
      }
    }
    SetColumnWidths();
  }
  // The rows are new, so the selection is found again by the keyword. A keyword that is no longer
  // among the forms leaves the list without a selection.
  const std::string selected = FormsReadValue(GetDataMgr(), "CustomFormListView");
  if (!selected.empty() && selected != "None") {
    for (size_t i = 0; i < cached_.size(); ++i) {
      if (cached_[i].keyword != selected) continue;
      SetFocus(list);
      LVITEMW state{};
      state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      state.state = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageW(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
      break;
    }
  }
  filling_ = false;
}

// Keeps the list reachable by keyboard only while it has rows.
void CListView_FormList::AdjustTabStop() {
  const HWND list = GetControlWindow();
  if (list == nullptr) return;
  LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
  if (cached_.empty()) {
    style &= ~static_cast<LONG_PTR>(WS_TABSTOP);
  } else {
    // With nothing selected, the first row gets the focus mark without being selected, so the
    // arrow keys have a place to start from.
    if (SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == -1) {
      LVITEMW state{};
      state.stateMask = LVIS_FOCUSED;
      state.state = LVIS_FOCUSED;
      SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    }
    style |= WS_TABSTOP;
  }
  SetWindowLongPtrW(list, GWL_STYLE, style);
}

LRESULT CListView_FormList::OnItemChanged(CMsgInfo& msg) {
  // The rows this control fills and selects itself tell it nothing new.
  if (filling_) return 1;
  IDataMgr& data = GetDataMgr();
  const HWND list = GetControlWindow();
  // The old keyword goes first; LoadCustomFormToDialog writes the new one if a row is selected.
  FormsSet(data, "CustomFormListView", "None");
  const LRESULT row =
      list != nullptr ? SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) : -1;
  if (list != nullptr) SetFocus(list);
  // The row number comes from the window and is checked against the cache before it is used as an
  // index. No selection, or a row outside the cache, clears the fields.
  if (row < 0 || static_cast<size_t>(row) >= cached_.size()) {
    ResetCustomFormFields(data, CDlgCustomForm::Of(GetDialogWindow()));
  } else {
    LoadCustomFormToDialog(data, cached_[static_cast<size_t>(row)]);
  }
  msg.PostRefresh();
  return 1;
}

// ---- Save --------------------------------------------------------------------------

bool CButton_SaveCustomForm::CheckCustomFormMargins(const FormRecord& record) {
  IDataMgr& data = GetDataMgr();
  // True from this method means that the form leaves no printable room and must not be saved. In
  // the two cases here the margins are not looked at.
  if (FormsReadValue(data, "PDLKind") == "PS" || SheetKindOf(*this) == kSheetPrinterProperties) return false;
  CMargins margins(&data);
  int entry = kDefaultMarginsEntry;
  // Looks for a margins entry whose paper has the same name as the form. If none has, the default
  // entry is used.
  for (int n = 1; n <= kMarginsEntryCount; ++n) {
    const std::string paper = margins.GetPaperSize(n);
    if (paper.empty() || paper == "NotDefined") continue;
    std::u16string name;
    if (!data.GetOptionDisplayName(std::string("PaperSize"), paper, name)) continue;
    const size_t open = name.rfind(u'(');
    // Cuts the size and the space before it from the display name, so that "A4 (210 x 297 mm)" is
    // compared as "A4".
    if (open != std::u16string::npos) name.erase(open > 0 ? open - 1 : 0);
    if (name == record.formName) {
      entry = n;
      break;
    }
  }
  RECT m{};
  // Margins that cannot be read do not hold up the save.
  if (!margins.GetMargins(entry, m)) return false;
  const int64_t width = record.width / 100, length = record.length / 100;
  int item = 0;
  // Margins that add up to the full width already leave no room: 1000 and 1100 on a width of 2100
  // are refused. The sum is taken in 64 bits so it cannot overflow, and the width is tested first,
  // so its field gets the focus when both sides fail.
  if (static_cast<int64_t>(m.left) + m.right >= width) {
    item = kCustomFormWidthItem;
  } else if (static_cast<int64_t>(m.top) + m.bottom >= length) {
    item = kCustomFormLengthItem;
  } else {
    return false;
  }
  CCstMessage_51 message(&data, StringDlls(data), GetDialogWindow());
  message.Show();
  if (HWND field = CustomFormItem(GetDialogWindow(), item)) SetFocus(field);
  return true;
}

// Replaces a stored form of the same name. The caller must have put the store's flags into
// `record`, since IsEditable is asked about this record.
bool CButton_SaveCustomForm::OverwriteCustomForm(FormRecord& record) {
  IDataMgr& data = GetDataMgr();
  CForm* forms = FormsOf(data);
  if (forms == nullptr) return false;
  const int access = forms->GetFormDBAccessLevel();
  if (forms->IsEditable(record, access)) {
    CCstMessage_97 question(&data, StringDlls(data), GetDialogWindow());
    // The user agrees first, then the margins are checked, and only then is the store changed; a
    // stop at any of these points leaves the stored form as it was.
    if (question.ShowFor(4130, 4131, record.formName) != IDYES) return false;
    if (CheckCustomFormMargins(record)) return false;
    return forms->Update(record);
  }
  CCstMessage_98 refusal(&data, StringDlls(data), GetDialogWindow());
  refusal.ShowFor(record.formName);
  // The form cannot be replaced, so the focus goes to the name, where another one can be typed.
  if (HWND name = CustomFormItem(GetDialogWindow(), kCustomFormNameItem)) SetFocus(name);
  return false;
}

LRESULT CButton_SaveCustomForm::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND || HIWORD(msg.wParam) != BN_CLICKED) return CButton::OnCommand(msg);
  IDataMgr& data = GetDataMgr();
  // After a swap nothing is saved yet: the user sees the new sizes and has to press the button
  // again.
  if (!CheckCustomFormOrientation(data, GetDialogWindow())) {
    msg.PostRefresh();
    return 0;
  }
  CForm* forms = FormsOf(data);
  FormRecord record = TypedCustomForm(data);
  bool saved = false;
  if (forms != nullptr) {
    DWORD flags = 0;
    // Name and kind together identify a form, so a shared form and one of the user's own may have
    // the same name without one replacing the other.
    if (forms->FindFormName(record.formName, record.formType, &flags)) {
      record.spoolerFlags = static_cast<int32_t>(flags);
      saved = OverwriteCustomForm(record);
    } else {
      saved = forms->Add(record);
    }
  }
  // `saved` can become true only inside the test of `forms`, so the pointer is valid here.
  if (saved) ShowSavedCustomForm(data, *forms, record);
  msg.PostRefresh();
  return 1;
}

// Builds the record from the fields, with the whole sheet as its area: a width of 2100 becomes
// 210000 micrometres. Keyword and display name stay unset, since the store supplies them after
// saving.
FormRecord TypedCustomForm(IDataMgr& data) {
  FormRecord record;
  record.width = FormsReadInt(data, "CustomFormWidth") * 100;
  record.length = FormsReadInt(data, "CustomFormLength") * 100;
  record.areaLeft = 0;
  record.areaTop = 0;
  record.areaRight = record.width;
  record.areaBottom = record.length;
  record.formType = FormsReadValue(data, "ShareCustomForm") == "On" ? kFormTypeCommon : kFormTypeLocal;
  data.GetValue(std::string("CustomFormName"), record.formName);
  return record;
}

bool ShowSavedCustomForm(IDataMgr& data, CForm& forms, const FormRecord& record) {
  FormRecord stored;
  // The stored form gives the keyword and display name; a form the store
  // cannot find again is not selected.
  const bool found = forms.FindByName(record.formName, record.formType, &stored);
  StringVector options;
  data.GetOptionList(std::string("PaperSize"), options, 0);
  if (FormsReadValue(data, "AddCustomForm") == "On") FormsSet(data, "AddCustomForm", "Off");
  // Selecting the stored keyword makes the saved form the current one, ready for OK or Delete.
  // Without a match the list stands at "None".
  FormsSet(data, "CustomFormListView", found ? stored.keyword : std::string("None"));
  if (found) data.SetValue(std::string("CustomFormSizeInfo"), stored.displayName);
  FormsSet(data, "SaveCustomForm", "Disable");
  return found;
}

// ---- Delete ------------------------------------------------------------------------

int32_t CCstHandler_DeleteCustomForm::GetConstraintLevel(const std::string& feature) {
  // Starts from the wrapped handler's level and raises it to 9 where the user's rights do not
  // allow the delete. It does not lower a level that is already higher.
  int32_t level = CCstHandler_Override::GetConstraintLevel(feature);
  FormRecord record;
  CForm* forms = FormsOf(*data_);
  if (forms == nullptr || !SelectedForm(*data_, record)) return level;
  const int access = forms->GetFormDBAccessLevel();
  // Without access to the form store a shared form cannot be deleted, but the user's own forms
  // stay open to it.
  if (access == kFormDBAccessNone && record.formType == kFormTypeCommon) level = std::max(level, 9);
  if (access == kFormDBAccessAdd && record.spoolerFlags == 2) level = std::max(level, 9);
  return level;
}

// Four controls here set themselves up this way: the base first, then a handler that wraps the
// data manager's own, then a binding made with it. A second call returns at once and keeps the
// first handler, to which the binding was given a plain pointer.
bool CButton_DeleteCustomForm::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CButton::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  handler_ = std::make_unique<CCstHandler_DeleteCustomForm>(data.GetCstHandler(), &data);
  std::string feature;
  data.GetLayoutFeature(GetName(), feature);
  SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
  return true;
}

LRESULT CButton_DeleteCustomForm::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND || HIWORD(msg.wParam) != BN_CLICKED) return CButton::OnCommand(msg);
  IDataMgr& data = GetDataMgr();
  const std::string keyword = FormsReadValue(data, "CustomFormListView");
  // With no form selected there is nothing to delete and nothing to refresh.
  if (keyword.empty() || keyword == "None") return 0;
  CForm* forms = FormsOf(data);
  FormRecord record;
  // A form the store no longer has is not deleted by a record of nothing.
  if (forms == nullptr || !forms->FindByKeyword(keyword, &record)) {
    msg.PostRefresh();
    return 1;
  }
  CCstMessage_97 question(&data, StringDlls(data), GetDialogWindow());
  if (question.ShowFor(4083, 4084, record.formName) != IDYES) return 1;
  // The delete runs as a change with an empty option, so that the rules can object to it. The test
  // below stops at a refused change, and the store is then not touched.
  CCstMessageCreator creator(&data, StringDlls(data), GetDialogWindow());
  // The description's rules on the delete decide; a refused change, or a
  // store that refuses, keeps the form and what the fields show.
  if (!ChangeWithCreator(data, GetFeatureName(), std::string(), handler_.get(), creator) ||
      !forms->Delete(record)) {
    msg.PostRefresh();
    return 1;
  }
  // The keyword of the deleted form must not stay selected, so the fields go back to a new form.
  ResetCustomFormFields(data, CDlgCustomForm::Of(GetDialogWindow()));
  std::vector<FormRecord> left;
  forms->GetForms(&left, kFormStoreBoth, false);
  // With the last form gone, the focus moves on from a button that has nothing left to delete.
  if (left.empty() && GetDialogWindow() != nullptr) {
    if (HWND next = GetNextDlgTabItem(GetDialogWindow(), GetControlWindow(), FALSE)) SetFocus(next);
  }
  msg.PostRefresh();
  return 1;
}

// ---- Add to the list, share --------------------------------------------------------

AddCustomFormDecision DecideAddCustomForm(const CustomFormRoom& room, const std::string& share) {
  AddCustomFormDecision decision;
  const bool localRoom = room.local < room.maxLocal;
  // The shared list is full but the user's own has room, so the form has to become the user's own.
  // With 10 of 10 shared, 3 of 10 own and sharing "On", the decision is a selection with
  // "WARNING_99" that turns sharing off. With sharing already "Off", only the default changes.
  if (room.common >= room.maxCommon) {
    if (localRoom) {
      decision.defaultSharingOff = true;
      if (share == "On") {
        decision.kind = kCstSelection;
        decision.shareOff = true;
        decision.message = "WARNING_99";
      }
      return decision;
    }
    // Neither list has room. With sharing "On" the case ends here; with "Off" it falls through to
    // the last branch, which gives the same warning.
    if (share == "On") {
      decision.kind = 6;
      decision.message = "WARNING_100";
      return decision;
    }
  }
  // Here the chosen list still has room, or the form is shared. A user without access to the store
  // gets sharing turned off without a question.
  if (localRoom || share != "Off") {
    if (room.access == kFormDBAccessNone) {
      decision.kind = kCstSilentChange;
      decision.shareOff = true;
    }
  } else {
    // An unshared form with the user's own list full, whether or not the shared list has room.
    decision.kind = 6;
    decision.message = "WARNING_100";
  }
  return decision;
}

bool CCstHandler_AddCustomForm::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                            const std::string& option, CWhyCstInfo& why, bool clear) {
  if (!CCstHandler_Override::CheckChange(devmode, devmodeSize, feature, option, why, clear)) return false;
  CForm* forms = FormsOf(*data_);
  if (forms == nullptr) return true;
  const CustomFormRoom room{forms->GetLocalFormCount(), forms->GetCommonFormCount(), forms->GetMaxLocalForm(data_),
                            forms->GetMaxCommonForm(data_), forms->GetFormDBAccessLevel()};
  const std::string share = FormsReadValue(*data_, "ShareCustomForm");
  // Clearing the box needs no room.
  if (FormsReadValue(*data_, "AddCustomForm") == "On") return true;
  const AddCustomFormDecision decision = DecideAddCustomForm(room, share);
  // The dialog remembers the default, so that clearing the fields later starts with sharing off as
  // well.
  if (decision.defaultSharingOff && IsMorvane(*data_)) {
    if (CDlgCustomForm* dialog = CDlgCustomForm::Of(dialog_)) dialog->SetDefaultSharing("Off");
  }
  // A negative kind stands for no decision and leaves the kind in `why` as it was.
  if (decision.kind >= 0) why.SetKind(decision.kind);
  if (decision.shareOff) why.AddSolution("ShareCustomForm", "Off", decision.kind);
  if (decision.message != nullptr) why.SetMessageId(decision.message);
  return false;
}

bool CCstHandler_AddCustomForm::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                              const std::string& option, CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ResolveChange(devmode, devmodeSize, feature, option, solutions)) return false;
  CForm* forms = FormsOf(*data_);
  if (forms == nullptr) return true;
  if (forms->GetCommonFormCount() >= forms->GetMaxCommonForm(data_) &&
      forms->GetLocalFormCount() <= forms->GetMaxLocalForm(data_) &&
      FormsReadValue(*data_, "ShareCustomForm") == "On") {
    solutions.SetSolution("ShareCustomForm", "Off");
  }
  // Without access to the store, sharing is turned off whatever the two counts are.
  if (forms->GetFormDBAccessLevel() == kFormDBAccessNone) solutions.SetSolution("ShareCustomForm", "Off");
  return true;
}

// The two names are the ones DecideAddCustomForm gives out; they need their own message classes,
// and other names go to the base.
std::unique_ptr<CCstMessage> CCstMessageCreator_AddCustomForm::CreateMessage(int32_t kind,
                                                                            const std::string& messageName) {
  if (messageName == "WARNING_99") {
    return std::make_unique<CCstMessage_99>(GetDataMgr(), GetResourceDllNames(), GetOwnerWindow());
  }
  if (messageName == "WARNING_100") {
    return std::make_unique<CCstMessage_100>(GetDataMgr(), GetResourceDllNames(), GetOwnerWindow());
  }
  return CCstMessageCreator::CreateMessage(kind, messageName);
}

bool CCheckBox_AddCustomForm::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CCheckBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  handler_ = std::make_unique<CCstHandler_AddCustomForm>(data.GetCstHandler(), &data, GetDialogWindow());
  std::string feature;
  data.GetLayoutFeature(GetName(), feature);
  SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
  return true;
}

LRESULT CCheckBox_AddCustomForm::OnCommand(CMsgInfo& msg) {
  IDataMgr& data = GetDataMgr();
  CDspInfo* binding = GetDspInfo();
  if (binding != nullptr && GetDialogWindow() != nullptr) {
    // The box has already changed by the time the command arrives, so its state on screen is what
    // the user wants and is turned into an option of the feature.
    const bool checked = IsDlgButtonChecked(GetDialogWindow(), GetControlID()) == BST_CHECKED;
    const int option = GetOptionIndex(checked);
    if (option != kNoSelection) {
      CCstMessageCreator_AddCustomForm creator(&data, StringDlls(data), GetDialogWindow());
      ChangeWithCreator(data, GetFeatureName(), binding->GetOptionName(option), handler_.get(), creator);
    }
  }
  // The feature is read back rather than trusting the click, because the change may have been
  // refused. What follows applies only if the dialog really is adding a form.
  if (FormsReadValue(data, "AddCustomForm") == "On") {
    data.SetValue(std::string("CustomFormName"), FormsString(data, kNewFormNameId));
    FormsSet(data, "CustomFormListView", "None");
    if (HWND list = CustomFormItem(GetDialogWindow(), kCustomFormListItem)) {
      const LRESULT row = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
      if (row >= 0) {
        LVITEMW state{};
        // The mask names the selected state and the new state is empty, so the row loses its
        // selection and keeps its focus mark.
        state.stateMask = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
      }
    }
  }
  msg.PostRefresh();
  return 1;
}

int32_t CCstHandler_ShareCustomForm::GetConstraintLevel(const std::string& feature) {
  CDlgCustomForm* dialog = CDlgCustomForm::Of(dialog_);
  // Asking for the level also sets the dialog's sharing default back to "On" on this device
  // family, so the call is more than a query.
  if (IsMorvane(*data_) && dialog != nullptr) dialog->SetDefaultSharing("On");
  int32_t level = CCstHandler_Override::GetConstraintLevel(feature);
  CForm* forms = FormsOf(*data_);
  if (forms == nullptr) return level;
  if (forms->GetFormDBAccessLevel() == kFormDBAccessNone && level < 9) level = 9;
  // A new form can only become the user's own when the shared list is full and the own list has
  // room. The box is then held at level 9, in line with the first case of DecideAddCustomForm.
  if (forms->GetCommonFormCount() >= forms->GetMaxCommonForm(data_) &&
      forms->GetLocalFormCount() < forms->GetMaxLocalForm(data_) &&
      FormsReadValue(*data_, "AddCustomForm") == "On" && level < 9) {
    level = 9;
  }
  return level;
}

bool CCheckBox_ShareCustomForm::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CCheckBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  handler_ = std::make_unique<CCstHandler_ShareCustomForm>(data.GetCstHandler(), &data, GetDialogWindow());
  std::string feature;
  data.GetLayoutFeature(GetName(), feature);
  SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
  return true;
}

LRESULT CCheckBox_ShareCustomForm::Update(CMsgInfo& msg) {
  if (CDlgCustomForm* dialog = CDlgCustomForm::Of(GetDialogWindow())) dialog->SetDefaultSharing("On");
  return CCheckBox::Update(msg);
}

// ---- Width and length --------------------------------------------------------------

int32_t CCstHandler_Decimal_CustomForm::GetConstraintLevel(const std::string& feature) {
  // Width and length are locked when the selected form may not be edited. With no form selected
  // the sizes are free, since they belong to a form not yet stored.
  int32_t level = CCstHandler_Override::GetConstraintLevel(feature);
  FormRecord record;
  CForm* forms = FormsOf(*data_);
  if (forms != nullptr && SelectedForm(*data_, record) &&
      !forms->IsEditable(record, forms->GetFormDBAccessLevel()) && level <= 8) {
    level = 9;
  }
  return level;
}

bool CSpinEditBox_Decimal_CustomForm::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CSpinEditBox_Decimal::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  handler_ = std::make_unique<CCstHandler_Decimal_CustomForm>(data.GetCstHandler(), &data);
  std::string feature;
  data.GetLayoutFeature(GetName(), feature);
  SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
  // These limits come from the option's data instead of the feature's own attributes. If they
  // cannot be read, or the feature is neither of the two sizes, Init reports false.
  if (UsesCoreDriverRange(data)) {
    if (feature != "CustomFormWidth" && feature != "CustomFormLength") return false;
    if (!LoadCoreDriverRange(data, feature == "CustomFormWidth", coreMinimum_, coreMaximum_)) return false;
    // Set only after both limits have been read, so GetMinimum and GetMaximum cannot give out
    // values that were not loaded.
    coreRange_ = true;
  }
  return true;
}

int32_t CSpinEditBox_Decimal_CustomForm::GetMinimum() const {
  return coreRange_ ? coreMinimum_ : CSpinEditBox_Decimal::GetMinimum();
}

int32_t CSpinEditBox_Decimal_CustomForm::GetMaximum() const {
  return coreRange_ ? coreMaximum_ : CSpinEditBox_Decimal::GetMaximum();
}

void CSpinEditBox_Decimal_CustomForm::SetValueText(int32_t shown) {
  // The bounds passed are those of the type, not of the field: the value is rounded to the digits
  // shown but not pulled into the permitted range.
  SetText(FormatValue(RoundToDigits(shown, INT32_MAX, INT32_MIN, GetUnitScale(), GetDecimalDigits())));
}

LRESULT CSpinEditBox_Decimal_CustomForm::OnDeltaPos(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  // The arrows work only while the edit field itself has the focus.
  if (binding == nullptr || !IsControlWindow(GetFocus())) return 0;
  SetCurrentValue(NextValue(msg));
  // CurrentValue is in the unit on screen, while the feature keeps its stored unit, so the value
  // is converted before it is written.
  binding->SetValue(ToStored(CurrentValue()));
  SetValueText(CurrentValue());
  return 1;
}

LRESULT CSpinEditBox_Decimal_CustomForm::OnEditMessage(CMsgInfo& msg) {
  // Alt+D is held back until the text has passed the check. A refused text keeps the focus here,
  // and the key goes no further.
  if (msg.message == WM_SYSKEYDOWN && (msg.wParam == 'D' || msg.wParam == 'd')) {
    // The base check shows the range message on a refused text.
    if (!CSpinEditBox_Decimal::Validate(msg)) {
      SetFocus(GetControlWindow());
      return 0;
    }
  }
  return CSpinEditBox_Decimal::OnEditMessage(msg);
}

// The arrows belong to the field, so a click on them does not count as leaving it.
bool CSpinEditBox_Decimal_CustomForm::HasFocus() const {
  const HWND focus = GetFocus();
  return focus != nullptr && (focus == GetControlWindow() || focus == SpinWindow());
}

bool CSpinEditBox_Decimal_CustomForm::Validate(CMsgInfo& msg) {
  std::u16string text = GetText();
  // With "DisplayOversizedPaper" at "On" an invalid text brings no error here. It is not stored
  // either, so the feature keeps its last value.
  if (IsInvalidText(text) && FormsReadValue(GetDataMgr(), "DisplayOversizedPaper") != "On") {
    return CSpinEditBox_Decimal::Validate(msg);
  }
  if (GetDspInfo() != nullptr && !IsInvalidText(text)) {
    GetDspInfo()->SetValue(AcceptedValue(text));
    GetDspInfo()->ApplySelection();
  }
  return true;
}

// An empty field is filled again even while it has the focus.
LRESULT CSpinEditBox_Decimal_CustomForm::Update(CMsgInfo& msg) {
  // What the user is typing stays until they leave the field.
  if (HasFocus() && !GetText().empty()) return 0;
  return CSpinEditBox_Decimal::Update(msg);
}

LRESULT CSpinEditBox_Decimal_CustomForm::OnCommand(CMsgInfo& msg) {
  if (msg.message == WM_COMMAND && HIWORD(msg.wParam) == EN_CHANGE) {
    // The change notice also comes when the program sets the text; the focus test lets only the
    // user's own edits count.
    if (GetText().empty() || !HasFocus()) return 0;
    // Only the first edit switches saving on and refreshes the dialog; further keystrokes find
    // "Enable" and leave it at that.
    if (FormsReadValue(GetDataMgr(), "SaveCustomForm") == "Disable") {
      FormsSet(GetDataMgr(), "SaveCustomForm", "Enable");
      msg.PostRefresh();
    }
    return 1;
  }
  return CSpinEditBox_Decimal::OnCommand(msg);
}

LRESULT CSpinEditBox_Decimal_CustomForm::OnKillFocus(CMsgInfo& msg) {
  CDlgCustomForm* dialog = CDlgCustomForm::Of(GetDialogWindow());
  // A message box takes the focus away from the field and would lead straight back here. The flag
  // on the dialog stops a second message while the first is open.
  if (dialog != nullptr && dialog->RangeMessageShown()) return 1;
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 1;
  std::u16string text = GetText();
  if (text.size() > 256) text.resize(256);
  // The test gets a copy, so `text` still holds what the user typed when the message quotes it.
  std::u16string checked = text;
  if (!IsInvalidText(checked)) return CSpinEditBox_Decimal::OnKillFocus(msg);
  if (!ShouldShowError(&msg)) return 1;
  // Outside the range: the nearer limit is stored and named; anything that
  // is no number at all brings the range message and the stored value back.
  int32_t typed = 0;
  const bool number = ParseDecimalText(text, typed, GetUnitScale(), GetDecimalDigits(), SeparatorOf(GetDataMgr()), true);
  // From here on each way out must clear the flag again, or later range errors would pass
  // unnoticed.
  if (dialog != nullptr) dialog->SetRangeMessageShown(true);
  if (!number) {
    ShowStoredText();
    // With the undo buffer empty, undo cannot bring the refused text back.
    SendMessageW(GetControlWindow(), EM_EMPTYUNDOBUFFER, 0, 0);
    ShowRangeError();
    if (dialog != nullptr) dialog->SetRangeMessageShown(false);
    SetFocus(GetControlWindow());
    return 1;
  }
  int32_t maximum = 0, minimum = 0;
  GetValueRange(maximum, minimum);
  // The text was refused, so a number not below the minimum is taken to be above the maximum: with
  // limits of 900 and 3200, a typed 5000 becomes 3200 and 500 becomes 900.
  const int32_t limit = typed < minimum ? minimum : maximum;
  const std::u16string limitText = FormatValue(limit);
  CCstMessage_86 message(&GetDataMgr(), StringDlls(GetDataMgr()), GetDialogWindow());
  message.ShowFor(GetFeatureName(), text, limitText);
  if (dialog != nullptr) dialog->SetRangeMessageShown(false);
  // The limit is put into the field first, so that the base call at the end works with it instead
  // of the refused number.
  SetText(limitText);
  SetFocus(GetControlWindow());
  FormsSet(GetDataMgr(), "SaveCustomForm", "Enable");
  return CSpinEditBox_Decimal::OnKillFocus(msg);
}

// ---- Name --------------------------------------------------------------------------

LRESULT CEditBox_CustomFormName::OnCommand(CMsgInfo& msg) {
  if (msg.message == WM_COMMAND && HIWORD(msg.wParam) == EN_CHANGE) {
    // Setting the text from the program also brings this notice; without the focus test, loading a
    // form would switch saving on.
    if (FormsReadValue(GetDataMgr(), "SaveCustomForm") == "Disable" && GetFocus() == GetControlWindow()) {
      FormsSet(GetDataMgr(), "SaveCustomForm", "Enable");
      msg.PostRefresh();
    }
    return 1;
  }
  return CEditBoxMBCS::OnCommand(msg);
}

LRESULT CEditBox_CustomFormName::OnUpdate(CMsgInfo&) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 1;
  const std::u16string text = GetText();
  // Only a text that differs is written, so a refresh without an edit does not apply the selection
  // again.
  if (text != binding->GetText()) {
    binding->SetText(text);
    binding->ApplySelection();
  }
  return 1;
}

LRESULT CEditBox_CustomFormName::OnKillFocus(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || !ShouldShowError(&msg)) return 1;
  const std::u16string text = GetText();
  if (IsLengthValid(text)) {
    // Keeps the last good name, which is what a later refused text is replaced with in the
    // binding.
    previous_ = text;
    binding->SetText(text);
    binding->ApplySelection();
  } else {
    RefuseText();
    // The binding follows every keystroke: it takes back the name shown.
    binding->SetText(previous_);
    binding->ApplySelection();
  }
  return 1;
}

// Adds to the base's length rule that the name is not empty and does not start with a space or a
// backslash: " A4" is refused, "A 4" is accepted.
bool CEditBox_CustomFormName::IsLengthValid(const std::u16string& text) {
  if (!CEditBoxMBCS::IsLengthValid(text) || text.empty()) return false;
  return text[0] != u' ' && text[0] != u'\\';
}

void CEditBox_CustomFormName::ShowTextError() {
  CCstMessage_96 message(&GetDataMgr(), StringDlls(GetDataMgr()), GetDialogWindow());
  message.ShowFor(GetFeatureName());
}

// ---- Texts -------------------------------------------------------------------------

LRESULT CStaticText_FormSizeInfo::Update(CMsgInfo&) {
  std::u16string text;
  GetDataMgr().GetValue(std::string("CustomFormSizeInfo"), text);
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), text.c_str());
  return 1;
}

bool CStaticText_FormInfo::LoadLimits() {
  IDataMgr& data = GetDataMgr();
  // The limits shown come from the same source that the size fields use, so the text and the check
  // agree.
  if (UsesCoreDriverRange(data)) {
    int32_t minWidth = 0, maxWidth = 0, minLength = 0, maxLength = 0;
    if (!LoadCoreDriverRange(data, true, minWidth, maxWidth) || !LoadCoreDriverRange(data, false, minLength, maxLength)) {
      return false;
    }
    // The members are written after both ranges have been read, so a failure leaves the earlier
    // limits whole. The other source below keeps to the same rule.
    minWidth_ = minWidth, maxWidth_ = maxWidth, minLength_ = minLength, maxLength_ = maxLength;
    return true;
  }
  int32_t values[4] = {};
  const std::pair<const char*, const char*> keys[4] = {{"CustomFormWidth", "*MinValue:"},
                                                       {"CustomFormWidth", "*MaxValue:"},
                                                       {"CustomFormLength", "*MinValue:"},
                                                       {"CustomFormLength", "*MaxValue:"}};
  for (int i = 0; i < 4; ++i) {
    if (!ParseBoundedInteger(FeatureAttr(data, keys[i].first, keys[i].second), values[i])) return false;
  }
  minWidth_ = values[0], maxWidth_ = values[1], minLength_ = values[2], maxLength_ = values[3];
  return true;
}

void CStaticText_FormInfo::Build(int unit) {
  IDataMgr& data = GetDataMgr();
  const std::u16string separator = SeparatorOf(data);
  std::u16string unitText;
  // Each call also writes unitText, so the unit is known only after the four lengths have been
  // formatted.
  const auto format = [&](int32_t v) { return FormatFormLength(data, separator, v, unit, unitText); };
  const std::u16string a = format(minWidth_), b = format(maxWidth_), c = format(minLength_), d = format(maxLength_);
  text_ = SubstituteNumberedInserts(FormsString(data, 20505), {a, b, unitText, c, d, unitText}, 512);
  unit_ = unit;
}

LRESULT CStaticText_FormInfo::InitControl(CMsgInfo&) {
  if (!LoadLimits()) return 0;
  // The first text follows the model's default unit; Update goes by the current one and rebuilds
  // the text if it differs.
  const std::string units = FeatureAttr(GetDataMgr(), "Units", "DefaultOption");
  if (units.empty()) return 0;
  Build(units == "Inches" ? 1 : 0);
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), text_.c_str());
  return 1;
}

LRESULT CStaticText_FormInfo::Update(CMsgInfo&) {
  const int unit = FormUnitOf(FormsReadValue(GetDataMgr(), "Units"));
  // A maximum width of 0 means that the limits were not loaded, so loading is tried again. If that
  // fails too, the old text stays and the next update tries once more.
  if (unit != unit_ && (maxWidth_ != 0 || LoadLimits())) Build(unit);
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), text_.c_str());
  return 1;
}

// ---- Preview -----------------------------------------------------------------------

bool CBitmapCtrl_CustomFormPreview::OutlineOf(double maxWidth, double maxLength, int32_t width, int32_t length,
                                             int side, RECT& out) {
  // No limits, no sheet or no room: nothing to scale against, nothing drawn.
  if (!(maxWidth > 0) || !(maxLength > 0) || width <= 0 || length <= 0 || side <= 0) return false;
  // The box starts at the largest form. A sheet of 3200 x 4000 does not fit strictly inside 3000 x
  // 4000, so one step makes it 3300 x 4400; the outline on a side of 100 pixels is then 72 x 90.
  double a = maxWidth, b = maxLength;
  // The scale grows in steps of a tenth until the sheet fits strictly
  // inside; each step multiplies by 1.1, so 400 steps cover any 32-bit size.
  for (int step = 0; step < 400 && (width >= a || length >= b); ++step) {
    a *= 1.1;
    b *= 1.1;
  }
  // The loop can also end at its step limit, so the fit is tested once more.
  if (width >= a || length >= b) return false;
  // One scale serves both directions, taken from the longer side of the box, so the outline keeps
  // the proportions of the sheet.
  const double s = std::max(a, b);
  out = RECT{0, 0, static_cast<LONG>(width / s * side), static_cast<LONG>(length / s * side)};
  return true;
}

LRESULT CBitmapCtrl_CustomFormPreview::InitControl(CMsgInfo& msg) {
  const HWND window = GetControlWindow();
  if (window != nullptr && GetDialogWindow() != nullptr) {
    // The dialog is asked for the brush it gives to static controls, so that the preview has the
    // same background. The brush belongs to the dialog and is not deleted here.
    HDC dc = GetDC(window);
    background_ = reinterpret_cast<HBRUSH>(
        SendMessageW(GetDialogWindow(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
    ReleaseDC(window, dc);
  }
  int32_t a = 0, b = 0;
  IDataMgr& data = GetDataMgr();
  if (ParseBoundedInteger(FeatureAttr(data, "CustomFormWidth", "*MaxValue:"), a) &&
      ParseBoundedInteger(FeatureAttr(data, "CustomFormLength", "*MaxValue:"), b)) {
    // The two limits are taken together or not at all, since the ratio needs both.
    maxWidth_ = a;
    maxLength_ = b;
  }
  // Tries to bring the window to the proportions of the largest form, working with whole
  // millimetres.
  if (window != nullptr && maxWidth_ > 0 && maxLength_ > 0) {
    RECT client{};
    GetClientRect(window, &client);
    const int64_t w = client.right, h = client.bottom;
    const bool square = IsMorvane(data);
    const int64_t ma = static_cast<int64_t>(maxWidth_ / 10), mb = static_cast<int64_t>(maxLength_ / 10);
    const int64_t ta = square ? std::max(ma, mb) : ma, tb = square ? std::max(ma, mb) : mb;
    // Each way moves one edge a pixel at a time; no way runs further than
    // the larger of the two sides, so a bad limit cannot hold the dialog.
    const int64_t bound = std::max<int64_t>(std::max(w, h), 1) * 4;
    for (int way = 0; way < 4 && ta > 0 && tb > 0; ++way) {
      int64_t right = w, bottom = h, e = 0;
      const int64_t f = way < 2 ? ta : tb;
      bool found = false;
      for (int64_t step = 0; step < bound && right > 0 && bottom > 0; ++step) {
        // The cross product is 0 when right : bottom equals ta : tb and grows with the distance
        // from that ratio, so the ratios are compared without division.
        const int64_t t = std::llabs(tb * right - ta * bottom);
        if (e > 0 && e < t) {
          if (e < f) found = true;
          break;
        }
        if (way == 0) --right;
        if (way == 1) ++right;
        if (way == 2) --bottom;
        if (way == 3) ++bottom;
        e = t;
        if (!(right < ta && bottom < tb) && step > 0) break;
      }
      // A result is used only if it stays inside the window's first size, so the preview cannot
      // grow over its neighbours. The first way that gives one ends the search.
      if (found && right <= w && bottom <= h && right > 0 && bottom > 0) {
        SetWindowPos(window, nullptr, 0, 0, static_cast<int>(right), static_cast<int>(bottom),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
      }
    }
  }
  return CBitmapCtrl::InitControl(msg);
}

LRESULT CBitmapCtrl_CustomFormPreview::Update(CMsgInfo& msg) {
  CBitmapCtrl::Update(msg);
  const HWND window = GetControlWindow();
  if (window == nullptr) return 0;
  // Invalidates the whole window, so that OnPaint draws the outline again from the current width
  // and length.
  return RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME) ? 1 : 0;
}

LRESULT CBitmapCtrl_CustomFormPreview::OnPaint() {
  const HWND window = GetControlWindow();
  if (window == nullptr) return 0;
  PAINTSTRUCT paint{};
  // Leaving between this call and EndPaint would keep the paint request open; the null test
  // therefore stands before it.
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  // If the dialog gave no brush, the system's button colour is used; FillRect takes a system
  // colour as its index plus one.
  FillRect(dc, &client, background_ != nullptr ? background_ : reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  RECT outline{};
  // The sizes are read at each paint, so the outline follows the fields. An outline that cannot be
  // worked out leaves just the background.
  if (OutlineOf(maxWidth_, maxLength_, FormsReadInt(GetDataMgr(), "CustomFormWidth"),
                FormsReadInt(GetDataMgr(), "CustomFormLength"), std::max(client.right, client.bottom), outline)) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, outline.left, outline.top, outline.right, outline.bottom);
    // The old brush and pen go back before the pen is deleted, because a pen that is still
    // selected must not be deleted. The white brush is a stock object and needs no release.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
  EndPaint(window, &paint);
  return 0;
}

// ---- Registration ------------------------------------------------------------------

namespace {

template <typename T>
std::unique_ptr<CCtrlBase> MakeFormControl(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

// For controls that take a text kind; a negative kind in the parameters means none was given, and
// 0 is passed.
template <typename T>
std::unique_ptr<CCtrlBase> MakeFormKind(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.textKind >= 0 ? a.params.textKind : 0);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeFormButton(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

std::unique_ptr<CDspDlg> MakeCustomFormDialog(CDspSession& session, IDataMgr& data, bool mayChange,
                                              const std::string& name) {
  return std::make_unique<CDlgCustomForm>(&session, &data, name, mayChange);
}

}  // namespace

// The factory has to match the constructor of the class: the list and the check boxes take a text
// kind, the buttons a display name, and the remaining controls neither.
void RegisterCustomFormClasses() {
  RegisterControlClass("CListView_FormList", MakeFormKind<CListView_FormList>);
  RegisterControlClass("CButton_CustomFormOK", MakeFormButton<CButton_CustomFormOK>);
  RegisterControlClass("CButton_CustomFormCancel", MakeFormButton<CButton_CustomFormCancel>);
  RegisterControlClass("CButton_SaveCustomForm", MakeFormButton<CButton_SaveCustomForm>);
  RegisterControlClass("CButton_DeleteCustomForm", MakeFormButton<CButton_DeleteCustomForm>);
  RegisterControlClass("CCheckBox_AddCustomForm", MakeFormKind<CCheckBox_AddCustomForm>);
  RegisterControlClass("CCheckBox_ShareCustomForm", MakeFormKind<CCheckBox_ShareCustomForm>);
  RegisterControlClass("CSpinEditBox_Decimal_CustomForm", MakeFormControl<CSpinEditBox_Decimal_CustomForm>);
  RegisterControlClass("CEditBox_CustomFormName", MakeFormControl<CEditBox_CustomFormName>);
  RegisterControlClass("CStaticText_FormSizeInfo", MakeFormControl<CStaticText_FormSizeInfo>);
  RegisterControlClass("CStaticText_FormInfo", MakeFormControl<CStaticText_FormInfo>);
  RegisterControlClass("CBitmapCtrl_CustomFormPreview", MakeFormControl<CBitmapCtrl_CustomFormPreview>);
  RegisterDialogClass("DLG_D052_CustomForm", MakeCustomFormDialog);
}

}  // namespace Kzpf
