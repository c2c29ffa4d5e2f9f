/*
 * Runs the watermark edit dialog from opening to storing, with the data manager's "wm" settings as
 * the one copy of the watermark being edited. The controls here write straight into those
 * settings. On OK the dialog first tests the name, the room and the bitmap, then resets the
 * settings the chosen kind leaves unused, and only then has the driver's list save what the
 * settings hold. The colour, font and bitmap buttons share one click path that ends in their own
 * OpenAction.
 */
#include "WatermarkEdit.h"

#include <algorithm>
#include <cstring>

#include "CstDialogMessages.h"
#include "DspInfo.h"
#include "FileDialogs.h"
#include "MailboxControls.h"
#include "WatermarkList.h"
#include "win/commdlg.h"

namespace Kzpf {

// The preview clears this when it drops a press or a move. It tests the flag only after the tests
// for a name and for a repeated watermark, so the flag can stay set until a draggable watermark is
// shown.
bool IgnoreNextPreviewMouseMessage = false;

namespace {


// A setting that cannot be read counts as empty, so callers need to test only for empty text.
std::u16string WmWide(IDataMgr& data, const char* feature) {
  std::u16string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

std::u16string WmString(IDataMgr& data, UINT id) {
  std::u16string text;
  if (!data.LoadString(StringDlls(data), id, text)) text.clear();
  return text;
}

// Falls back to 96 when there is no screen DC or no positive value; SetLogFont divides by the
// result, so it must not be zero.
int ScreenDpi(int index) {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, index) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

// ---- The dialog ------------------------------------------------------------------

CDlgWatermarkEditor::CDlgWatermarkEditor(CDspSession* session, IDataMgr* data, const std::string& name,
                                         bool mayChange)
    : CDlgEditWatermark(session, data, name, mayChange), list_(CWaterMarkDriverList::GetInstance(data)) {}

// The settings are filled before the base class handler runs, so whatever it reads from them
// already belongs to the watermark to edit. Load resets the edit settings, which is why the text
// and the name are written after it.
INT_PTR CDlgWatermarkEditor::OnInitDialog(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  if (ReadValue(data, "IsNewWatermark") == "True" && list_ != nullptr) {
    list_->Load(&data, std::u16string());
    // Every new watermark starts under the same name; a duplicate is caught
    // by OK.
    data.SetValue(std::string("wmText"), WmString(data, 21091));
    data.SetValue(std::string("wmName"), WmString(data, 21089));
  }
  InitWatermarkPreviewSettings(&data);
  return CDlgEditWatermark::OnInitDialog(msg);
}

void CDlgWatermarkEditor::ShowListFull() {
  IDataMgr& data = *GetDataMgr();
  CCstMessage_29 message(&data, StringDlls(data), GetHwnd());
  message.feature = "Watermark";
  // A list without a limit reports a number close to the largest uint32_t, which would turn
  // negative in the message's signed field; it is capped at INT32_MAX instead.
  message.number = static_cast<int32_t>(std::min<uint32_t>(list_->GetUserLimit(&data), INT32_MAX));
  message.Show();
}

void CDlgWatermarkEditor::FocusItem(int id) {
  if (const HWND item = GetDlgItem(GetHwnd(), id)) SetFocus(item);
}

// Each failed check returns 0 before EndDialog, so the dialog stays open, and no setting is
// changed until all of them have passed. SaveUser stores the current settings, so the clean-up by
// kind has to come before it.
INT_PTR CDlgWatermarkEditor::OnOK(CMsgInfo& msg) {
  if (!Validate(msg) || list_ == nullptr) return 0;
  IDataMgr& data = *GetDataMgr();
  const std::u16string libraries = StringDlls(data);
  const std::u16string name = WmWide(data, "wmName");
  if (list_->IsPredefined(name)) {
    CCstMessage_81 message(&data, libraries, GetHwnd());
    message.Show();
    return 0;
  }
  // Both numbers include the predefined watermarks: with 3 predefined and a user limit of 10, the
  // list is full at 13, that is at 10 user watermarks.
  const bool full = list_->GetCount() >= list_->GetLimit(&data);
  auto confirmReplace = [&] {
    CCstMessage_30 message(&data, libraries, GetHwnd());
    message.feature = "Watermark";
    message.text = name;
    return message.Show() == IDOK;
  };
  if (ReadValue(data, "IsNewWatermark") == "False") {
    // Saving an edited watermark under a name the user store lacks adds an entry, so it needs
    // room; overwriting a stored one does not, and passes even when the list is full.
    if (full && !name.empty() && !list_->IsUserDefined(name)) {
      ShowListFull();
      FocusItem(kWatermarkNameItem);
      return 0;
    }
    // An unchanged name overwrites its own entry without asking. The question comes only when the
    // new name would replace a different stored watermark.
    if (name != WmWide(data, "wmOldName") && list_->IsUserDefined(name) && !confirmReplace()) {
      FocusItem(kWatermarkNameItem);
      return 0;
    }
  } else {
    // A new watermark needs room even when it would replace one.
    if (full) {
      ShowListFull();
      return 0;
    }
    if (list_->IsUserDefined(name) && !confirmReplace()) {
      FocusItem(kWatermarkNameItem);
      return 0;
    }
  }
  const std::string kind = ReadValue(data, "wmType");
  if (kind == "Bitmap" && WmWide(data, "wmBitmap").empty()) {
    CCstMessage_80 message(&data, libraries, GetHwnd());
    message.Show();
    FocusItem(kWatermarkBitmapItem);
    return 0;
  }
  if (kind == "Text") {
    data.SetValue(std::string("wmBitmap"), std::u16string());
    data.SetValue(std::string("wmScale"), 100);
    data.SetValue(std::string("wmTimeFormat"), std::string("DateAndTime"));
  } else {
    // Both kinds without a text of their own get the standard text back, so what the user typed
    // before switching kind is not stored with them.
    data.SetValue(std::string("wmText"), WmString(data, 21091));
    if (kind == "TimeStamp") {
      data.SetValue(std::string("wmBitmap"), std::u16string());
      data.SetValue(std::string("wmScale"), 100);
    } else {
      data.SetValue(std::string("wmBorder"), std::string("Off"));
      data.SetValue(std::string("wmAngle"), 0);
      data.SetValue(std::string("wmTimeFormat"), std::string("DateAndTime"));
      data.SetValue(std::string("wmColor"), 0);
      LOGFONTW font{};
      StringVector defaults;
      // The default font is the setting's default bytes; none is the
      // zeroed record, which stands for the library's default font.
      if (SUCCEEDED(data.GetFeatureAttribute("wmLogfont", "DefaultOption", defaults)) && defaults.size() == 1 &&
          defaults.front().size() == sizeof font) {
        std::memcpy(&font, defaults.front().data(), sizeof font);
      }
      data.SetValue(std::string("wmLogfont"), reinterpret_cast<const BYTE*>(&font), sizeof font);
    }
  }
  // A watermark the store did not take is not one the user can choose
  // later: the dialog says so and stays open, the name box ready for
  // another name.
  if (FAILED(list_->SaveUser(&data, name))) {
    ShowWatermarkNotStored(&data, GetHwnd());
    FocusItem(kWatermarkNameItem);
    return 0;
  }
  data.ChangeOption("Watermark", std::string("None"), data.GetCstHandler(), GetHwnd());
  if (ReadValue(data, "PDLKind") == "PS" && ReadValue(data, "WatermarkOptions") == "Transparency" &&
      kind == "Bitmap") {
    data.SetValue(std::string("WatermarkOptions"), std::string("Background"));
  }
  data.SetValue(std::string("IsOpenWatermarkDialog"), std::string("False"));
  InitWatermarkPreviewSettings(&data);
  return EndDialog(GetHwnd(), IDOK);
}

// The typed name is read before Load, which resets the edit settings, and written back after it.
// Which watermark returns is decided by the old name, not the typed one, so typing another name
// first does not change the result.
bool CButton_DefaultWatermark::ExecuteDefault() {
  IDataMgr& data = GetDataMgr();
  CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&data);
  if (list == nullptr) return false;
  const std::u16string typed = WmWide(data, "wmName");
  const std::u16string old = WmWide(data, "wmOldName");
  if (list->IsPredefined(old) && ReadValue(data, "IsNewWatermark") == "False") {
    list->Load(&data, old);
  } else {
    list->Load(&data, std::u16string());
    data.SetValue(std::string("wmText"), WmString(data, 21091));
  }
  data.SetValue(std::string("wmName"), typed);
  std::string value;
  if (SUCCEEDED(data.GetValue(std::string("PaperSize"), value))) data.SetValue(std::string("wmPreviewPaperSize"), value);
  if (SUCCEEDED(data.GetValue(std::string("Orientation"), value))) {
    data.SetValue(std::string("wmPreviewOrientation"), value);
  }
  return true;
}

// ---- The name and text -------------------------------------------------------------

LRESULT CEditBox_WmName::OnUpdate(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || busy_) return 1;
  const std::u16string text = GetText();
  // Text equal to the setting ends the update here, so a refresh caused by this box does not set
  // off another.
  if (text == binding->GetText()) return 1;
  binding->SetText(text);
  if (binding->ApplySelection()) msg.PostRefresh();
  // Empties the box's undo buffer, so an undo cannot bring back text from before this update.
  if (GetControlWindow() != nullptr) SendMessageW(GetControlWindow(), EM_EMPTYUNDOBUFFER, 0, 0);
  return 1;
}

// An empty text passes, as does " A"; a text of spaces, tabs or ideographic spaces (U+3000) alone
// does not.
bool CEditBox_WmName::IsLengthValid(const std::u16string& text) {
  if (!CEditBox::IsLengthValid(text)) return false;
  return text.empty() || text.find_first_not_of(u" \t\u3000") != std::u16string::npos;
}

void CEditBox_WmName::ShowTextError() {
  CCstMessage_96 message(&GetDataMgr(), StringDlls(GetDataMgr()), GetDialogWindow());
  message.ShowFor(GetFeatureName());
}

// ---- The anchor --------------------------------------------------------------------

LRESULT CRadioButtons_WmPosition::OnCommand(CMsgInfo& msg) {
  const auto& buttons = Buttons();
  // Starts one past the last index, so with no button checked the result matches no valid
  // selection.
  int checked = static_cast<int>(buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].window != nullptr && SendMessageW(buttons[i].window, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      checked = static_cast<int>(i);
      break;
    }
  }
  // Compared before the base handler gets the click, while the setting can still hold the earlier
  // anchor. Clicking the anchor already chosen keeps the offset.
  if (GetDspInfo() != nullptr && checked != GetDspInfo()->GetSelectedIndex()) {
    GetDataMgr().SetValue(std::string("wmHorizontal"), 0);
    GetDataMgr().SetValue(std::string("wmVertical"), 0);
  }
  return CRadioButtons::OnCommand(msg);
}

// ---- The dialog buttons ------------------------------------------------------------

std::u16string OpenDialogButtonText(CCtrlBase& control) {
  control.SetTextKind(kTextKindOpensDialog);
  // The qualified call bypasses the virtual one. CButton_WatermarkDialog's override calls this
  // function, so a plain GetDisplayText() would recurse without end.
  return control.CCtrlBase::GetDisplayText();
}

LRESULT CButton_WatermarkDialog::OnCommand(CMsgInfo& msg) {
  if (msg.message == WM_COMMAND && HIWORD(msg.wParam) != BN_CLICKED) return 0;
  OpenAction();
  msg.PostRefresh();
  return 1;
}

std::u16string CButton_WatermarkDialog::GetDisplayText() { return OpenDialogButtonText(*this); }

void CButton_OpenStampColor::OpenAction() {
  IDataMgr& data = GetDataMgr();
  int colour = 0;
  if (FAILED(data.GetValue(std::string("wmColor"), colour))) colour = 0;
  // The system dialog needs an array of 16 custom colours. This one lives only for the call, so
  // colours the user mixes are not kept for the next opening.
  COLORREF custom[16];
  std::fill(std::begin(custom), std::end(custom), RGB(255, 255, 255));
  custom[0] = static_cast<COLORREF>(colour);
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = GetDialogWindow();
  choose.rgbResult = static_cast<COLORREF>(colour);
  choose.lpCustColors = custom;
  choose.Flags = CC_RGBINIT;
  if (ChooseColorW(&choose)) data.SetValue(std::string("wmColor"), static_cast<int>(choose.rgbResult));
}

bool ReadWatermarkFont(IDataMgr& data, LOGFONTW& font) {
  static_assert(sizeof(LOGFONTW) == 92);
  font = LOGFONTW{};
  // One byte longer than the record, so that a size of 93 can still be reported and refused below.
  BYTE bytes[sizeof(LOGFONTW) + 1] = {};
  DWORD size = sizeof bytes;
  // A record of another size (a damaged or foreign setting) is no font: its
  // fields would be read from the wrong places.
  if (FAILED(data.GetValue(std::string("wmLogfont"), bytes, &size)) || size != sizeof(LOGFONTW)) return false;
  std::memcpy(&font, bytes, sizeof font);
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  return true;
}

CButton_OpenStampFont::CButton_OpenStampFont(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                             const std::string& name, const std::string& ownerName)
    : CButton_WatermarkDialog(ui, data, dialog, name, ownerName), dpiX_(ScreenDpi(LOGPIXELSX)),
      dpiY_(ScreenDpi(LOGPIXELSY)) {}

// The setting holds points and the system dialog wants pixels, where a negative height means
// character height. At 96 dpi a stored 12 becomes -(12 * 96 / 72) = -16.
bool CButton_OpenStampFont::GetLogFont(LOGFONTW& font) {
  if (!ReadWatermarkFont(GetDataMgr(), font)) return false;
  font.lfHeight = -MulDiv(font.lfHeight, dpiY_, 72);
  font.lfWidth = -MulDiv(font.lfWidth, dpiX_, 72);
  return true;
}

// The reverse of GetLogFont, with the sign turned back: -16 pixels at 96 dpi is stored as 12
// points. The two must change together, or the size drifts each time the font is chosen.
void CButton_OpenStampFont::SetLogFont(const LOGFONTW& chosen) {
  LOGFONTW font = chosen;
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  font.lfHeight = -MulDiv(chosen.lfHeight, 72, dpiY_);
  font.lfWidth = -MulDiv(chosen.lfWidth, 72, dpiX_);
  GetDataMgr().SetValue(std::string("wmLogfont"), reinterpret_cast<const BYTE*>(&font), sizeof font);
}

void CButton_OpenStampFont::OpenAction() {
  IDataMgr& data = GetDataMgr();
  LOGFONTW font{};
  // The result is not needed: on failure the font is zeroed, and the system dialog starts from
  // that.
  GetLogFont(font);
  int colour = 0;
  if (FAILED(data.GetValue(std::string("wmColor"), colour))) colour = 0;
  StringVector maximum, minimum;
  if (FAILED(data.GetFeatureAttribute("wmLogfont", "*MaxValue:", maximum)) || maximum.empty() ||
      FAILED(data.GetFeatureAttribute("wmLogfont", "*MinValue:", minimum)) || minimum.empty()) {
    return;
  }
  const int largest = std::atoi(maximum.front().c_str());
  const int smallest = std::atoi(minimum.front().c_str());
  // Without a usable size range no dialog opens and the font stays as it is.
  if (smallest >= largest) return;
  CHOOSEFONTW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = GetDialogWindow();
  choose.lpLogFont = &font;
  choose.Flags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE | CF_TTONLY;
  choose.rgbColors = static_cast<COLORREF>(colour);
  choose.nSizeMin = smallest;
  choose.nSizeMax = largest;
  if (ChooseFontW(&choose)) SetLogFont(font);
}

LRESULT CButton_OpenSelectBitmap::OnCommand(CMsgInfo& msg) {
  if (msg.message == WM_COMMAND && HIWORD(msg.wParam) != BN_CLICKED) return 0;
  OpenAction();
  IgnoreNextPreviewMouseMessage = true;
  msg.PostRefresh();
  return 1;
}

void CButton_OpenSelectBitmap::OpenAction() {
  IDataMgr& data = GetDataMgr();
  CCommOpenFileDlg dialog(GetDialogWindow(), &data);
  dialog.AddFilter(WmString(data, 41137), WmString(data, 41138));
  WCHAR current[MAX_PATH] = {};
  const DWORD got = GetCurrentDirectoryW(MAX_PATH, current);
  // The call returns 0 on failure and the needed length when the path does not fit; in both cases
  // the folder comes from the string resource.
  dialog.SetStartFolder(got > 0 && got < MAX_PATH ? std::u16string(current, got) : WmString(data, 41140));
  dialog.SetFlags(OFN_LONGNAMES | OFN_NONETWORKBUTTON | OFN_NOREADONLYRETURN | OFN_FILEMUSTEXIST |
                  OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
  std::u16string folder, file;
  // The parts are joined without a separator, so the folder has to end with one.
  if (dialog.DoModal(folder, file)) data.SetValue(std::string("wmBitmap"), folder + file);
}

}  // namespace Kzpf
