#include "OrderDialog.h"

#include <ctime>
#include <variant>

#include "App.h"

#include "Controls.h"
#include "Contacts.h"
#include "FileSearch.h"
#include "OrderSite.h"
#include "PhoneBook.h"
#include "RegAccess.h"
#include "ServiceTagDialog.h"
#include "StatusMonitorTree.h"
#include "qvplat/pace.h"
#include "qvplat/text.h"

namespace qvsupplies {

namespace {

enum : int {
  kClose = 8, kOrderLink = 1004, kRecycleLink = 1032, kModels = 1015, kSites = 1018, kContacts = 1019,
  kAutoUpdate = 1023, kStatusLine = 1024, kTitle = 1008, kLeft = 1025, kStrip = 1026, kRight = 1027,
};
constexpr int kPictureIds[4] = {1020, 1021, 1022, 1030};
constexpr UINT kPictureBitmaps[4][2] = {{113, 114}, {115, 116}, {117, 118}, {119, 120}};
constexpr int kBoldIds[5] = {1005, 1006, 1007, 1014, 1029};
constexpr UINT kShowPending = WM_APP + 1;
constexpr UINT_PTR kStatusTimer = 1;
// How long Close waits for the stopped download's thread to end.
constexpr DWORD kCloseWaitMs = 1500;

constexpr qvplat::Pace kPace(u"SOFTWARE\\Quorvel\\Reorder");

const std::u16string kReorder = qvstatus::kReorderKey;

std::u16string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
  return qvplat::FromAnsi(text);
}


SIZE SizeOf(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

OrderDialog::OrderDialog(HWND parent, std::u16string keyName, std::u16string modelName)
    : parent_(parent), keyName_(std::move(keyName)), modelName_(std::move(modelName)) {
  icons_ = AppIcons::Loaded();
}

OrderDialog::~OrderDialog() {
  if (titleFont_) DeleteObject(titleFont_);
  for (HFONT f : boldFonts_)
    if (f) DeleteObject(f);
}

INT_PTR OrderDialog::DoModal() { return RunModal(parent_, 102); }

std::u16string OrderDialog::SelectedText(int id) const {
  HWND box = GetDlgItem(window_, id);
  const LRESULT at = SendMessageW(box, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return {};
  const LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0);
  if (length == CB_ERR) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

void OrderDialog::FillModels() {
  HWND list = GetDlgItem(window_, kModels);
  std::vector<std::u16string> subkeys;
  RegAccess(HKEY_LOCAL_MACHINE, kReorder + u"\\MD").EnumSubKeys(&subkeys);
  models_.clear();
  int selected = -1, index = 0;
  for (const std::u16string& subkey : subkeys) {
    RegAccess model(HKEY_LOCAL_MACHINE, kReorder + u"\\MD\\" + subkey);
    std::u16string name, number;
    model.ReadString(u"ModelName", &name);
    model.ReadString(u"ModelNumber", &number);
    if (name.empty() && number.empty()) continue;
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (name == modelName_) selected = index;
    models_[name] = number;
    ++index;
  }
  SendMessageW(list, CB_SETCURSEL, selected < 0 ? 0 : static_cast<WPARAM>(selected), 0);
}

void OrderDialog::FillSites() {
  HWND list = GetDlgItem(window_, kSites);
  RegAccess machine(HKEY_LOCAL_MACHINE, kReorder);
  std::u16string selected;
  machine.ReadString(u"SelectedURL", &selected);
  sites_.clear();
  for (int n = 1;; ++n) {
    const std::u16string name = qvplat::Format(u"URL%02d", n);
    std::u16string text;
    if (!machine.ReadString(name, &text)) break;
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    sites_[text] = name;
    if (name == selected) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
}

bool OrderDialog::FillContactList(const std::u16string& path, bool reload) {
  HWND list = GetDlgItem(window_, kContacts);
  PhoneBook& phones = App().phones();
  if (reload) phones.Load(path);
  // The product is the model subkey whose name the model list shows.
  const std::u16string shown = SelectedText(kModels);
  std::u16string product;
  std::vector<std::u16string> subkeys;
  RegAccess(HKEY_LOCAL_MACHINE, kReorder + u"\\MD").EnumSubKeys(&subkeys);
  for (const std::u16string& subkey : subkeys) {
    std::u16string name;
    RegAccess(HKEY_LOCAL_MACHINE, kReorder + u"\\MD\\" + subkey).ReadString(u"ModelName", &name);
    if (name == shown) {
      product = subkey;
      break;
    }
  }
  if (reload && SelectedContactChanged(phones.current, phones.initial, product, previousContact_))
    MessageBoxW(nullptr, App().Text(11).c_str(), u"", MB_ICONWARNING);
  const std::optional<ContactLines> lines =
      BuildContactLines(phones.current, phones.initial, product, GetUserDefaultLCID(),
                        [](uint32_t id) { return App().Text(id); });
  if (!lines) {
    pending_ = App().Text(15);
    return false;
  }
  for (const std::u16string& line : lines->lines)
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  SendMessageW(list, CB_SETCURSEL, lines->selected, 0);
  return true;
}

void OrderDialog::OnModelSelChange() {
  SendDlgItemMessageW(window_, kContacts, CB_RESETCONTENT, 0, 0);
  const std::variant<std::u16string, NoPhoneList> found =
      FindNewestPhoneList(*App().GetMachineString(u"CommonDir"), *App().GetMachineString(u"PhoneNumberXmlFileName"));
  FillContactList(std::holds_alternative<std::u16string>(found) ? std::get<std::u16string>(found) : u"", false);
}

void OrderDialog::LayoutBanner() {
  RECT client{};
  GetClientRect(window_, &client);
  HWND strip = GetDlgItem(window_, kStrip), right = GetDlgItem(window_, kRight);
  SetWindowPos(strip, nullptr, 0, 0, client.right, SizeOf(strip).cy, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowPos(right, nullptr, client.right - SizeOf(right).cx, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void OrderDialog::LayoutTitle() {
  HWND title = GetDlgItem(window_, kTitle), left = GetDlgItem(window_, kLeft);
  if (!title) return;
  RECT client{};
  GetClientRect(window_, &client);
  const int h = SizeOf(title).cy * 3 / 2;
  const SIZE picture = SizeOf(left);
  const int available = client.right - picture.cx - 15;
  HDC dc = GetDC(title);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(title, WM_GETFONT, 0, 0)));
  const std::u16string text = WindowText(title);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(title, dc);
  const int height = extent.cx <= available ? h / 2 : h;
  SetWindowPos(title, nullptr, picture.cx + 10, (picture.cy - height) / 2, available, height, SWP_NOZORDER);
}

void OrderDialog::OnInitDialog() {
  ApplyDefaultFont(window_, TRUE);
  SetWindowLongW(window_, GWL_STYLE, GetWindowLongW(window_, GWL_STYLE) | WS_SYSMENU | WS_MINIMIZEBOX);
  HMENU menu = GetSystemMenu(window_, FALSE);
  for (UINT item : {SC_SIZE, SC_RESTORE, SC_MAXIMIZE}) EnableMenuItem(menu, item, MF_BYCOMMAND | MF_GRAYED);
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons_.large()));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons_.little()));

  if (strip_.Attach(window_, kStrip)) {
    strip_.LoadFromResource(124);
    strip_.SetStretch(TRUE);
  }
  if (right_.Attach(window_, kRight)) right_.LoadFromResource(125);
  if (left_.Attach(window_, kLeft)) left_.LoadFromResource(123);
  LayoutBanner();
  for (int i = 0; i < 4; ++i)
    if (pictures_[i].Attach(window_, kPictureIds[i]))
      pictures_[i].LoadFromResource(kPictureBitmaps[i][0], kPictureBitmaps[i][1]);
  titleFont_ = MakeLargeBoldFont(GetDlgItem(window_, kTitle));
  for (int i = 0; i < 5; ++i) boldFonts_[i] = MakeBoldFont(GetDlgItem(window_, kBoldIds[i]));
  orderLink_.Attach(window_, kOrderLink);
  LayoutTitle();
  // The title is drawn over the banner.
  SetWindowPos(GetDlgItem(window_, kTitle), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  recycleLink_.Attach(window_, kRecycleLink);
  SetWindowTextW(window_, App().Text(6).c_str());

  FillModels();
  FillSites();

  // The phone list: the newest local copy, or why there is none.
  const std::u16string* folder = App().GetMachineString(u"CommonDir");
  const std::u16string* name = App().GetMachineString(u"PhoneNumberXmlFileName");
  bool missing = true, folderMissing = true;
  if (folder && name) {
    const std::variant<std::u16string, NoPhoneList> found = FindNewestPhoneList(*folder, *name);
    if (const auto* path = std::get_if<std::u16string>(&found)) {
      folderMissing = false;
      missing = !FillContactList(*path, true);
      if (missing) phoneListUnavailable_ = true;
    } else {
      folderMissing = std::get<NoPhoneList>(found) == NoPhoneList::kNoFolder;
      phoneListUnavailable_ = !folderMissing;
    }
  }
  std::u16string heldBack;
  if (missing) {
    if (!phoneListUnavailable_) {
      pending_ = App().Text(14);
      hasPending_ = true;
    } else {
      pending_ = App().Text(15);
      heldBack = App().Text(16);
    }
  }
  SetWindowPos(GetDlgItem(window_, kClose), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  parentTitle_ = WindowText(parent_);
  ownTitle_ = WindowText(window_);

  const Settings& s = App().settings();
  auto number = [&](const char16_t* n) {
    auto it = s.userNumbers.find(n);
    return it == s.userNumbers.end() ? 0u : it->second;
  };
  if (number(u"UpdateStatus")) CheckDlgButton(window_, kAutoUpdate, BST_CHECKED);
  if (IsDlgButtonChecked(window_, kAutoUpdate) == BST_CHECKED) {
    auto last = s.userStrings.find(u"LastCheckDateTime");
    if (IsPhoneListCheckDue(last == s.userStrings.end() ? u"" : last->second, number(u"CheckIntervalDate"),
                            std::time(nullptr))) {
      checkDue_ = true;
    } else if (phoneListUnavailable_) {
      pending_ = App().Text(14);
      hasPending_ = true;
    }
  } else if (phoneListUnavailable_) {
    pending_ = heldBack;
    hasPending_ = true;
  }
  if ((!missing || phoneListUnavailable_) && !App().StartPhoneListDownload(this)) {
    pending_ = App().Text(14);
    hasPending_ = true;
  }
  App().UnlockOrderInstance();
}

void OrderDialog::SetOrderControls(bool enabled) {
  EnableWindow(GetDlgItem(window_, kClose), enabled);
  EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  EnableWindow(orderLink_.hwnd(), enabled);
  if (enabled) SetFocus(orderLink_.hwnd());
}

void OrderDialog::BrowseWarning() {
  MessageBoxW(window_, App().Text(App().HasDefaultBrowser() ? 2 : 1).c_str(), App().appName().c_str(),
              MB_ICONWARNING);
  SetActiveWindow(parent_);
}

void OrderDialog::OnLinkClicked(WPARAM id) {
  if (id == static_cast<WPARAM>(kRecycleLink)) {
    if (!App().OpenInBrowser(App().RecyclePage(), nullptr, 0)) {
      BrowseWarning();
      SetFocus(recycleLink_.hwnd());
    }
    return;
  }
  modelName_ = SelectedText(kModels);
  const std::u16string siteText = SelectedText(kSites);
  if (SendDlgItemMessageW(window_, kSites, CB_GETCURSEL, 0, 0) == CB_ERR) {
    MessageBoxW(window_, App().Text(7).c_str(), App().appName().c_str(), MB_ICONWARNING);
    SetActiveWindow(parent_);
    SetFocus(orderLink_.hwnd());
    return;
  }
  const std::u16string valueName = sites_[siteText];
  const int kind = SiteKind(valueName);
  if (kind == 2) {
    if (App().OpenInBrowser(siteText, nullptr, 0)) {
      RegAccess(HKEY_LOCAL_MACHINE, kReorder).WriteString(u"SelectedURL", valueName);
    } else {
      BrowseWarning();
      SetFocus(orderLink_.hwnd());
    }
    return;
  }
  if (kind != 1) {
    MessageBoxW(window_, App().Text(2).c_str(), App().appName().c_str(), MB_ICONWARNING);
    SetActiveWindow(parent_);
    SetFocus(orderLink_.hwnd());
    return;
  }
  SetOrderControls(false);
  if (!App().HasDefaultBrowser()) {
    MessageBoxW(window_, App().Text(1).c_str(), App().appName().c_str(), MB_ICONWARNING);
    SetActiveWindow(parent_);
    SetOrderControls(true);
    return;
  }
  const std::u16string display = App().FindModelValue(u"ModelName", modelName_, u"ModelName");
  ServiceTagDialog tag(window_, keyName_, display);
  const INT_PTR result = tag.DoModal();
  SetActiveWindow(parent_);
  if (result != IDOK) {
    SetOrderControls(true);
    return;
  }
  const std::u16string serviceTag = tag.GetServiceTag();
  RegAccess(HKEY_LOCAL_MACHINE, kReorder).WriteString(u"SelectedURL", valueName);
  App().LoadServiceTagOptions(serviceTag);
  // The site the user chose, also when it could not be stored as selected.
  std::u16string address;
  if (!App().BuildOrderUrl(&address, display, serviceTag, true, &valueName)) {
    SetOrderControls(true);
    return;
  }
  if (!App().OpenInBrowser(address, window_, kBrowseFinished)) {
    BrowseWarning();
    SetOrderControls(true);
  }
}

void OrderDialog::OnServiceTagOrder(LPARAM lp) {
  if (lp != 0) return;
  MSG m;
  while (PeekMessageW(&m, window_, kServiceTagOrder, kServiceTagOrder, PM_REMOVE)) Sleep(0);
  const std::u16string display = App().FindModelValue(u"ModelName", modelName_, u"ModelName");
  ServiceTagDialog tag(window_, keyName_, display);
  const INT_PTR result = tag.DoModal();
  SetActiveWindow(parent_);
  if (result != IDOK) {
    SetOrderControls(true);
    return;
  }
  std::u16string address;
  if (App().BuildOrderUrl(&address, display, tag.GetServiceTag(), true) &&
      !App().OpenInBrowser(address, window_, kBrowseFinished)) {
    BrowseWarning();
    SetOrderControls(true);
  }
}

void OrderDialog::OnBrowseFinished(LPARAM result) {
  if (result == 0) {
    MessageBoxW(window_, App().Text(2).c_str(), App().appName().c_str(), MB_ICONWARNING);
    SetActiveWindow(parent_);
  }
  SetOrderControls(true);
}

void OrderDialog::ShowPending(const std::u16string& text) {
  MessageBoxW(nullptr, text.c_str(), App().appName().c_str(), MB_ICONWARNING);
}

void OrderDialog::OnPhoneListStatus(WPARAM code) {
  uint32_t text = 0;
  bool timer = true;
  switch (code) {
    case 0: text = 10; break;
    case 1:
      text = 9;
      RegAccess(HKEY_CURRENT_USER, kReorder).WriteString(u"LastCheckDateTime", UtcStamp());
      break;
    case 2: text = 13; break;
    case 3: text = 12; break;
    case 5: timer = false; break;
    case 6: text = 8; timer = false; break;
  }
  status_ = text ? App().Text(text) : u"";
  SetDlgItemTextW(window_, kStatusLine, status_.c_str());
  if (code == 1 && phoneListUnavailable_) {
    pending_ = App().Text(14);
    ShowPending(pending_);
  } else if ((code == 2 || code == 3) && phoneListUnavailable_) {
    ShowPending(pending_);
  }
  if (timer) timer_ = SetTimer(window_, kStatusTimer, kPace.Paced(20000), nullptr);
}

void OrderDialog::OnPhoneListDownloaded() {
  const std::variant<std::u16string, NoPhoneList> found =
      FindNewestPhoneList(*App().GetMachineString(u"CommonDir"), *App().GetMachineString(u"PhoneNumberXmlFileName"));
  const std::u16string path = std::holds_alternative<std::u16string>(found) ? std::get<std::u16string>(found) : u"";
  previousContact_ = static_cast<int>(SendDlgItemMessageW(window_, kContacts, CB_GETCURSEL, 0, 0));
  SendDlgItemMessageW(window_, kContacts, CB_RESETCONTENT, 0, 0);
  const bool filled = FillContactList(path, true);
  OnPhoneListStatus(0);
  if (!filled) {
    ShowPending(pending_);
    return;
  }
  RegAccess(HKEY_CURRENT_USER, kReorder).WriteString(u"LastCheckDateTime", UtcStamp());
  std::u16string pattern = *App().GetMachineString(u"PhoneNumberXmlFileName");
  for (size_t at = pattern.find(u'.'); at != std::u16string::npos; at = pattern.find(u'.', at + 2))
    pattern.replace(at, 1, u"*.");
  FileSearch(*App().GetMachineString(u"CommonDir"), pattern).KeepNewestFileOnly();
}

void OrderDialog::SaveUpdateSetting() {
  RegAccess user(HKEY_CURRENT_USER, kReorder);
  if (IsDlgButtonChecked(window_, kAutoUpdate) == BST_CHECKED) {
    user.WriteDword(u"UpdateStatus", 1);
  } else {
    user.WriteString(u"LastCheckDateTime", u"00000000000000");
    user.WriteDword(u"UpdateStatus", 0);
  }
}

void OrderDialog::Close() {
  // The download ends at once, whatever its server is stuck at.
  stop_->Stop();
  SaveUpdateSetting();
  App().ReleaseXData();
  if (HANDLE worker = App().TakeDownloadThread()) {
    // A worker that still has not ended shares only what it holds itself.
    WaitForSingleObject(worker, kCloseWaitMs);
    CloseHandle(worker);
  }
  EndDialog(window_, IDCANCEL);
}

INT_PTR OrderDialog::Handle(UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == IDOK) {
        // Enter on a link follows it.
        HWND focus = GetFocus();
        if (focus == orderLink_.hwnd()) PostMessageW(window_, kLinkClicked, 0, 0);
        if (focus == recycleLink_.hwnd()) PostMessageW(window_, kLinkClicked, kRecycleLink, 0);
        return TRUE;
      }
      if (id == kClose || id == IDCANCEL) {
        if (!IsWindowEnabled(GetDlgItem(window_, kClose))) return TRUE;  // an order is on its way
        Close();
        return TRUE;
      }
      if (id == kModels && HIWORD(wp) == CBN_SELCHANGE) OnModelSelChange();
      return FALSE;
    }
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE && !IsWindowEnabled(GetDlgItem(window_, kClose))) {
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      SyncSystemMenu(window_, static_cast<UINT>(wp));
      return FALSE;
    case WM_SIZE:
      OnSizeSystemMenu(window_, static_cast<UINT>(wp));
      return FALSE;
    case WM_PAINT:
      if (IsIconic(window_)) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        RECT r{};
        GetClientRect(window_, &r);
        DrawIcon(dc, (r.right - GetSystemMetrics(SM_CXICON) + 1) / 2, (r.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2,
                 icons_.large());
        EndPaint(window_, &ps);
      }
      if (hasPending_) {
        hasPending_ = false;
        PostMessageW(window_, kShowPending, 0, 0);
      }
      return IsIconic(window_) ? TRUE : FALSE;
    case kShowPending:
      ShowPending(pending_);
      return TRUE;
    case WM_QUERYDRAGICON:
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(icons_.large()));
      return TRUE;
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(DialogBackground(reinterpret_cast<HDC>(wp)));
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wp);
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
      if (id == kTitle) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
      }
      HBRUSH white = DialogBackground(dc);
      if (id == kOrderLink || id == kRecycleLink) (id == kOrderLink ? orderLink_ : recycleLink_).CtlColor(dc);
      return reinterpret_cast<INT_PTR>(white);
    }
    case WM_TIMER:
      if (wp == kStatusTimer) {
        OnPhoneListStatus(5);
        KillTimer(window_, timer_);
      }
      return TRUE;
    case WM_NCACTIVATE:
      if (!IsIconic(window_) && wp && App().ActivateOrderChild(parentTitle_, ownTitle_, false)) {
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, FALSE);
        return TRUE;
      }
      return FALSE;
    case WM_ACTIVATEAPP:
      if (wp && !IsIconic(window_)) App().ActivateOrderChild(parentTitle_, ownTitle_, true);
      return FALSE;
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wp) != window_) {
        for (PictureStatic* p : {&left_, &strip_, &right_}) p->RealizePicturePalette();
        for (PictureStatic& p : pictures_) p.RealizePicturePalette();
      }
      return FALSE;
    case WM_QUERYNEWPALETTE: {
      BOOL changed = FALSE;
      for (PictureStatic& p : pictures_)
        if (p.RealizePicturePalette()) {
          changed = TRUE;
          break;
        }
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, changed);
      return TRUE;
    }
    case WM_DISPLAYCHANGE: {
      for (PictureStatic* p : {&left_, &strip_, &right_}) p->HandleDisplayChange();
      for (PictureStatic& p : pictures_) p.HandleDisplayChange();
      icons_ = AppIcons::Loaded();
      App().SetFrameIcons();
      return FALSE;
    }
    default:
      if (message == kLinkClicked) {
        OnLinkClicked(wp);
        return TRUE;
      }
      if (message == kServiceTagOrder) {
        OnServiceTagOrder(lp);
        return TRUE;
      }
      if (message == kBrowseFinished) {
        OnBrowseFinished(lp);
        return TRUE;
      }
      if (message == kPhoneListStatus) {
        OnPhoneListStatus(wp);
        return TRUE;
      }
      if (message == kPhoneListDownloaded) {
        OnPhoneListDownloaded();
        return TRUE;
      }
  }
  return FALSE;
}

}  // namespace qvsupplies
