// The menu of the media.
#include "FrontEnd.h"
#include "FrontEndDialogs.h"
#include "LicenseText.h"
#include "Texts.h"
#include "UXState.h"
#include "qvplat/text.h"

namespace qvcdfront {

namespace {

constexpr int kChoiceIds[3] = {1024, 1027, 1028};
constexpr int kDescriptionIds[3] = {1030, 1031, 1032};
constexpr const char16_t* kChoiceSections[3] = {u"IDC_INSTALL_PERSONAL", u"IDC_INSTALL_NETWORK",
                                                u"IDC_INSTALL_UTILITY"};
constexpr UINT kMinimizeCommand = UXStyle::kMinimizeButtonId & 0xFFFF;
constexpr UINT WM_FIRST_ACTIVATION = WM_APP + 1;

struct LaunchJob {
  CLauncherFile* entry;
  HWND menu;
};

// The printer, top banner, top-left and top-right pictures.
constexpr int kPictureIds[4] = {1009, 1026, 1034, 1010};

void HideItem(CWnd* dialog, int id) {
  if (CWnd* item = dialog->GetDlgItem(id)) {
    item->ShowWindow(SW_HIDE);
    item->EnableWindow(FALSE);
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CLauncherDlg, UXStyle::CUXDialog)
  ON_COMMAND(4, OnNext)
  ON_COMMAND(1003, OnUsersGuide)
  ON_COMMAND(1004, OnLicense)
  ON_COMMAND(1007, OnLanguage)
  ON_COMMAND_RANGE(1024, 1024, OnChoice)
  ON_COMMAND_RANGE(1027, 1028, OnChoice)
  ON_COMMAND(kMinimizeCommand, OnMinimizeCommand)
  ON_MESSAGE(WM_LAUNCH_STATE, OnLaunchState)
  ON_MESSAGE(WM_CLOSE_AFTER_LAUNCH, OnCloseAfterLaunch)
  ON_MESSAGE(WM_NCACTIVATE, OnNcActivateMessage)
  ON_MESSAGE(WM_FIRST_ACTIVATION, OnFirstActivation)
  ON_MESSAGE(WM_QUERYDRAGICON, OnQueryDragIconMessage)
  ON_WM_CLOSE()
  ON_WM_ACTIVATE()
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
END_MESSAGE_MAP()

CLauncherDlg::CLauncherDlg(const MenuContext& context, LANGID language)
    : UXStyle::CUXDialog(kMenuTemplate, nullptr),
      m_context(context),
      m_language(language),
      m_next(context, u""),
      m_guide(context, u"IDC_USERSGUIDE"),
      m_license(context, u"IDC_LICENSE"),
      m_languageDlg(context) {
  m_mutex = CreateSharedMutex(kInstallerMutex, context.osCode);
  m_icon = static_cast<HICON>(LoadImageW(context.module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 0, 0, 0));
}

CLauncherDlg::~CLauncherDlg() {
  if (m_mutex) {
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
  }
  if (m_launchThread) CloseHandle(m_launchThread);
  for (HBITMAP picture : m_pictures)
    if (picture) DeleteObject(picture);
  if (m_icon) DestroyIcon(m_icon);
}

std::u16string CLauncherDlg::Text(UINT id) const { return LoadText(m_context.module, m_language, id); }

void CLauncherDlg::DoDataExchange(CDataExchange* pDX) {
  UXStyle::CUXDialog::DoDataExchange(pDX);
  DDX_Control(pDX, 1017, m_title);
  DDX_Control(pDX, 1033, m_heading);
  for (int i = 0; i < 3; ++i) {
    DDX_Control(pDX, kChoiceIds[i], m_choices[i]);
    DDX_Control(pDX, kDescriptionIds[i], m_descriptions[i]);
  }
  DDX_Control(pDX, 1020, m_versionLine);
  DDX_Control(pDX, 4, m_nextButton);
  DDX_Control(pDX, 1003, m_guide);
  DDX_Control(pDX, 1004, m_license);
}

BOOL CLauncherDlg::OnInitDialog() {
  UXStyle::CUXDialog::OnInitDialog();
  SetDraggable(1);
  CenterWindow();
  if (m_icon) SetIcon(m_icon, TRUE);
  m_guide.SetUnderlined();
  m_license.SetUnderlined();

  m_ini.Open(m_context.folder, m_context.mainIni);
  m_ini.GetString(u"VERSION_INFO", u"VERSION", m_version);
  m_ini.GetString(u"VERSION_INFO", u"PRINTER", m_printer);
  m_close = m_ini.GetInt(u"SETTING", u"Close", 0);
  m_wireless = m_ini.GetInt(u"SETTING", u"Wireless", 1);
  m_parallel = m_ini.GetInt(u"SETTING", u"Parallel", 1);
  if (m_ini.GetInt(u"SETTING", u"License", 1) != 1) HideItem(this, 1004);
  if (m_ini.GetInt(u"SETTING", u"Guide", 1) != 1) HideItem(this, 1003);
  if (m_parallel != 1 && (m_context.osCode == 1 || m_context.osCode == 12)) HideItem(this, 1024);

  ApplyLanguage();
  m_title.SetFontName(u"Tahoma");
  m_heading.SetFontName(u"Tahoma");

  if (m_ini.Size() > 0) {
    const struct {
      const char16_t* key;
      int id;
    } pictures[] = {{u"Printer", kPictureIds[0]}, {u"Top", kPictureIds[1]}, {u"TopLeft", kPictureIds[2]},
                    {u"TopRight", kPictureIds[3]}};
    for (int i = 0; i < 4; ++i) {
      std::u16string file;
      CWnd* item = GetDlgItem(pictures[i].id);
      if (!item) continue;
      if (!m_ini.GetString(u"SETTING", pictures[i].key, file)) {
        if (i > 0) item->ShowWindow(SW_HIDE);
        continue;
      }
      m_pictures[i] = static_cast<HBITMAP>(LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
      if (m_pictures[i]) item->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_pictures[i]));
    }
    CRect client;
    GetClientRect(&client);
    if (CWnd* top = GetDlgItem(1026)) {
      CRect r;
      top->GetWindowRect(&r);
      top->SetWindowPos(nullptr, 0, 0, client.Width(), r.Height(), SWP_NOZORDER);
    }
    if (CWnd* right = GetDlgItem(1010)) {
      CRect r;
      right->GetWindowRect(&r);
      right->SetWindowPos(nullptr, client.Width() - r.Width(), 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    }
  }
  // A picture whose file is not named or not read (every one without a main
  // INI) shows nothing rather than an empty box.
  for (int i = 0; i < 4; ++i)
    if (!m_pictures[i])
      if (CWnd* item = GetDlgItem(kPictureIds[i])) item->ShowWindow(SW_HIDE);
  // The caption buttons lie above the banner that spans the top, so they
  // show where a click reaches them.
  for (const UINT id : {UXStyle::kCloseButtonId, UXStyle::kMinimizeButtonId})
    if (CWnd* button = GetDlgItem(static_cast<int>(id)))
      button->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  if (m_ini.GetInt(u"SETTING", u"Language", 1) != 1 || m_languageDlg.Languages().CountLanguages(m_language) < 2)
    HideItem(this, 1007);

  std::u16string preferred;
  m_ini.GetString(u"SETTING", u"DefaultBtn", preferred);
  for (int i = 0; i < 3; ++i)
    if (preferred == kChoiceSections[i] && m_choices[i].IsWindowEnabled()) {
      m_choices[i].SendMessage(BM_CLICK);
      OnChoice(kChoiceIds[i]);
    }

  m_nextButton.SetColorScheme(1);
  m_nextButton.SetTextFont(14, FALSE);
  m_title.SetFontSize(50, TRUE);
  // The menu's navy rather than a light grey, which the white under the
  // title all but hid.
  m_title.SetTextColor(RGB(0, 94, 160), TRUE);
  m_heading.SetFontSize(23, TRUE);
  m_heading.SetTextColor(RGB(135, 135, 135), TRUE);
  for (auto& description : m_descriptions) {
    description.SetFontSize(14, TRUE);
    description.SetTextColor(RGB(177, 177, 177), TRUE);
  }
  for (auto& choice : m_choices) choice.LoadStateBitmaps(true);
  m_versionLine.SetFontSize(10, TRUE);
  m_versionLine.SetTextColor(RGB(135, 135, 135), TRUE);

  const struct {
    int id, x, y, w, h;
  } places[] = {{1017, 118, 67, 900, 80},  {1033, 119, 154, 700, 35}, {1024, 118, 264, 570, 25},
                {1030, 158, 288, 570, 35}, {1027, 118, 325, 570, 25}, {1031, 158, 350, 570, 35},
                {1028, 118, 387, 570, 25}, {1032, 158, 412, 570, 35}, {4, 740, 409, 160, 40}};
  for (const auto& p : places)
    if (CWnd* item = GetDlgItem(p.id)) item->SetWindowPos(nullptr, p.x, p.y, p.w, p.h, SWP_NOZORDER);
  UpdateData(FALSE);
  return TRUE;
}

void CLauncherDlg::ApplyLanguage() {
  m_caption = qvplat::Format(u"%s %s", m_printer.c_str(), Text(10).c_str());
  SetWindowText(m_caption.c_str());
  m_languageDlg.m_caption = m_caption;
  const struct {
    int control;
    UINT id;
  } texts[] = {{1017, 7},  {1033, 30}, {1016, 1},  {1024, m_parallel == 1 ? 28u : 4u},  {1028, 6},
               {1027, 5},  {1030, 25}, {1032, 27}, {1031, m_wireless == 1 ? 29u : 26u}, {1007, 8},
               {2, 18},    {4, 20},    {1003, 15}, {1004, 16}};
  for (const auto& t : texts) SetDlgItemTextW(t.control, Text(t.id).c_str());
  const std::u16string line = m_version.empty() ? std::u16string() : qvplat::Format(Text(13).c_str(), m_version.c_str());
  SetDlgItemTextW(1020, line.c_str());
}

void CLauncherDlg::OnChoice(UINT id) {
  for (int i = 0; i < 3; ++i)
    if (static_cast<int>(id) == kChoiceIds[i] && m_choices[i].GetCheck() == BST_CHECKED) {
      m_choice = kChoiceSections[i];
      m_nextButton.EnableWindow(TRUE);
    }
}

void CLauncherDlg::OnNext() {
  for (int i = 0; i < 3; ++i)
    if (m_choices[i].GetCheck() == BST_CHECKED) {
      m_choice = kChoiceSections[i];
      GotoDlgCtrl(&m_choices[i]);
    }
  m_next.Entry().SetSection(m_choice);
  m_next.Entry().SetLaunchContext(m_languageDlg.Languages().GetInstallShieldCode(m_language), m_language,
                                  m_context.installMode.empty() ? u"noMode" : m_context.installMode);
  LaunchEntry(m_next.Entry());
}

void CLauncherDlg::OnUsersGuide() {
  m_guide.Entry().SetLaunchContext(m_languageDlg.Languages().GetInstallShieldCode(m_language), m_language, u"");
  LaunchEntry(m_guide.Entry());
}

void CLauncherDlg::LaunchEntry(CLauncherFile& entry) {
  if (m_close == 1) {
    entry.SetWaitFlag(FALSE);
    if (entry.Launch() && entry.Started()) EndDialog(IDCANCEL);
    return;
  }
  if (m_launchThread) CloseHandle(m_launchThread);
  auto* job = new LaunchJob{&entry, m_hWnd};
  m_launchThread = CreateThread(nullptr, 0, LaunchEntryThread, job, 0, nullptr);
  if (!m_launchThread) delete job;
}

DWORD WINAPI CLauncherDlg::LaunchEntryThread(LPVOID parameter) {
  std::unique_ptr<LaunchJob> job(static_cast<LaunchJob*>(parameter));
  ::SendMessageW(job->menu, WM_LAUNCH_STATE, 0, 0);
  ::ShowWindow(job->menu, SW_SHOWMINIMIZED);
  ::ShowWindow(job->menu, SW_HIDE);
  job->entry->SetWaitFlag(TRUE);
  job->entry->Launch();
  // A menu that ended on the way (asked to close after the launch) stays
  // hidden.
  const LRESULT ended = ::SendMessageW(job->menu, WM_LAUNCH_STATE, 1, 0);
  if (!ended && ::IsWindow(job->menu)) {
    ::ShowWindow(job->menu, SW_SHOWNORMAL);
    ::SetForegroundWindow(job->menu);
  }
  return 0;
}

LRESULT CLauncherDlg::OnLaunchState(WPARAM wp, LPARAM) {
  if (wp == 0) {
    SetWindowText(kHiddenTitle);
    return 0;
  }
  SetWindowText(m_caption.c_str());
  if (!m_closeAfterLaunch) return 0;
  EndDialog(IDCANCEL);
  return 1;
}

LRESULT CLauncherDlg::OnCloseAfterLaunch(WPARAM, LPARAM) {
  m_closeAfterLaunch = TRUE;
  return 0;
}

void CLauncherDlg::OnLicense() {
  CLicenseDlg licence(m_context, m_language);
  if (licence.FindLicenseFile()) licence.LoadLicenseText();
  licence.m_caption = m_caption;
  licence.DoModal();
}

void CLauncherDlg::OnLanguage() {
  m_languageDlg.m_language = m_language;
  if (m_languageDlg.DoModal() == IDOK) {
    const LANGID chosen = m_languageDlg.m_language;
    if (chosen != m_language && HasStringBlock(m_context.module, chosen) &&
        m_languageDlg.Languages().IsLanguageListed(chosen)) {
      m_language = chosen;
      UXStyle::UXGetFontState().language = chosen;
      ApplyLanguage();
      Invalidate();
      return;
    }
  }
  m_languageDlg.m_language = m_language;
}

void CLauncherDlg::OnMinimizeCommand() {
  m_minimisedByUs = TRUE;
  HWND active = ::GetActiveWindow();
  if (!active) active = m_hWnd;
  ::ShowWindow(active, SW_MINIMIZE);
  ::SetWindowPos(active, nullptr, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 10, 10,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
}

LRESULT CLauncherDlg::OnNcActivateMessage(WPARAM wp, LPARAM lp) {
  if (wp) PostMessage(WM_FIRST_ACTIVATION);
  return DefWindowProc(WM_NCACTIVATE, wp, lp);
}

LRESULT CLauncherDlg::OnFirstActivation(WPARAM, LPARAM) {
  if (m_centred) return 0;
  m_centred = TRUE;
  SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  CenterWindow();
  return 0;
}

LRESULT CLauncherDlg::OnQueryDragIconMessage(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_icon); }

void CLauncherDlg::OnClose() { EndDialog(IDCANCEL); }

void CLauncherDlg::OnActivate(UINT state, CWnd* other, BOOL minimised) {
  UXStyle::CUXDialog::OnActivate(state, other, minimised);
  if (!IsIconic() && m_minimisedByUs) {
    if (CWnd* item = m_pressedFocus ? GetDlgItem(m_pressedFocus) : nullptr) item->SetFocus();
    m_minimisedByUs = FALSE;
  }
}

void CLauncherDlg::OnSysCommand(UINT id, LPARAM lp) {
  if ((id & 0xFFF0) == SC_MINIMIZE) m_minimisedByUs = TRUE;
  Default();
  (void)lp;
}

void CLauncherDlg::OnPaint() {
  if (!IsIconic()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  if (m_icon) dc.DrawIcon((client.Width() - cx + 1) / 2, (client.Height() - cy + 1) / 2, m_icon);
}

BOOL CLauncherDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    CWnd* focus = GetFocus();
    const int focusId = focus ? focus->GetDlgCtrlID() : 0;
    switch (msg->wParam) {
      case VK_ESCAPE:
        EndDialog(IDCANCEL);
        return TRUE;
      case VK_SPACE:
        if (focusId != 4) return TRUE;
        break;
      case VK_TAB:
        if (focusId == 4) {
          if (CWnd* back = m_tabFocus ? GetDlgItem(m_tabFocus) : nullptr) back->SetFocus();
          m_tabFocus = 0;
        } else {
          m_tabFocus = focusId;
          m_nextButton.SetFocus();
        }
        return TRUE;
      default:
        break;
    }
  }
  if (msg->message == WM_LBUTTONDOWN) {
    CWnd* focus = GetFocus();
    m_pressedFocus = focus ? focus->GetDlgCtrlID() : 0;
  }
  return UXStyle::CUXDialog::PreTranslateMessage(msg);
}

}  // namespace qvcdfront
