// The toner alert and the supplies program, the help file, the user's guide
// and the troubleshooting pages.
#include <cstring>

#include "Internal.h"
#include "StatusMonitorTree.h"
#include "UrlLauncher.h"
#include "qvplat/text.h"
#include "win/ini.h"
#include "win/shellapi.h"

namespace qvstatwin {

namespace {

// The limit is in bytes: 520 makes a buffer of 261 characters, the last one beyond the registry's
// reach and always zero. A text that does not fit is an error and comes back empty, never cut
// short.
std::u16string ReadMachineText(const std::u16string& path, const char16_t* name, DWORD maxBytes) {
  std::vector<char16_t> buffer(maxBytes / 2 + 1, 0);
  DWORD size = maxBytes;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  buffer.back() = 0;
  return buffer.data();
}

// Success means only that the process was created; nobody waits for it. The arguments are appended
// as they stand, so the caller must have quoted them.
bool Start(const std::u16string& program, const std::u16string& arguments) {
  std::u16string line = QuotedValue(program) + u" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The program is named as the application: the line is never searched
  // for one, and no handle of the window's process is inherited.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

// Opens the file for real instead of asking for its attributes, so missing rights, a folder, or a
// writer that has it open all count as not readable.
bool FileReadable(const std::u16string& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

}  // namespace

// Carries the reminder kept for this printer one step on and derives the alert state from it. The
// new value is stored before anything is shown, so it is kept whichever way the function returns.
void EvaluateTonerAlert(Context* c, int mode) {
  DWORD stored = 0;
  ReadPrinterDword(c->printer, u"CraRemainToner", &stored);
  Reminder r = EvaluateReminder(stored, c->toner, mode);
  WritePrinterDword(c->printer, u"CraRemainToner", r.stored);
  // Mode 4 only brings the stored reminder up to date; the alert state and the windows stay as
  // they are.
  if (mode == 4) return;
  uint16_t severity = AdjustedSeverity(c->current, c->Dword(kErrHWError), 2);
  int state = AlertState(c->availability, severity, r, !(c->tonerAlert && IsWindowVisible(c->tonerAlert)));
  if (state != c->alertState) {
    c->alertState = state;
    LayOut(c);
    // The new layout may reach below the work area. With the window's bottom at 1100 and the
    // area's at 1040 it moves up by 60, then KeepOnScreen may correct the rectangle before the
    // window is placed.
    if (state == 2 && c->main) {
      RECT wr;
      GetWindowRect(c->main, &wr);
      RECT work = WorkAreaOf(c->main);
      if (wr.bottom > work.bottom) {
        OffsetRect(&wr, 0, work.bottom - wr.bottom);
        KeepOnScreen(c->main, &wr);
        SetWindowPos(c->main, nullptr, wr.left, wr.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  }
  // Runs even if the state did not change; ShowTonerAlert itself checks whether this state has an
  // alert.
  if (mode == 1) ShowTonerAlert(c);
}

void ShowTonerAlert(Context* c) {
  if (!c->tonerAlert || (c->alertState != 1 && c->alertState != 4)) return;
  // A hidden alert is centred in the work area of the main window's monitor. One already open
  // stays where the user put it and is only brought to the front.
  if (!IsWindowVisible(c->tonerAlert)) {
    RECT work = WorkAreaOf(c->main);
    RECT r;
    GetWindowRect(c->tonerAlert, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(c->tonerAlert, nullptr, work.left + ((work.right - work.left - w) >> 1),
                 work.top + ((work.bottom - work.top - h) >> 1), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(c->tonerAlert, SW_SHOW);
  }
  SetWindowPos(c->tonerAlert, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  BringForward(c->tonerAlert);
}

// Both texts are needed, so one missing or too long makes the whole result false.
bool ReadReorderSettings(Context* c) {
  c->supplies = ReadMachineText(qvstatus::kReorderKey, u"EXE", 520);
  c->phoneFolder = ReadMachineText(qvstatus::kReorderKey, u"CommonDir", 520);
  return !c->supplies.empty() && !c->phoneFolder.empty();
}

std::u16string BuildOrderString(Context* c, bool store) {
  OrderInputs in;
  in.printer = c->printer;
  in.serviceTag = ServiceTagOf(c);
  EnsureRead(c, kDisplayLang);
  // Fewer than four bytes are no DWORD. The flag keeps an unread language apart from one whose
  // value really is 0.
  in.displayLangKnown = c->vars[kDisplayLang].value.size() >= 4;
  in.displayLang = c->Dword(kDisplayLang);
  in.tonerRemain = c->Dword(kTonerRemain);
  in.capacity = c->configuration.capacity;
  std::u16string options = BuildOrderOptions(in);
  // The service tag names the stored value, so without it nothing can be stored; the caller still
  // gets the options.
  if (options.empty() || in.serviceTag.empty() || !store) return options;
  // The supplies program finds the options again by the printer's tag.
  std::string key = qvplat::ToAnsi(std::u16string(qvstatus::kReorderKey) + u"\\ServiceTag");
  std::string name = qvplat::ToAnsi(in.serviceTag);
  // The callback, where there is one, makes the machine-wide write. Without it the write is tried
  // directly and may fail for want of rights; the options are returned all the same.
  if (c->regSetHklm) {
    // The text goes as the registry keeps it (UTF-16), as the suite's other
    // machine-wide texts do.
    c->regSetHklm(key.c_str(), name.c_str(), REG_SZ, options.c_str(), static_cast<DWORD>((options.size() + 1) * 2));
  } else {
    HKEY k = nullptr;
    // This is the class of the key, not the type of the value; RegCreateKeyExW takes it as
    // writable text, hence the string of its own.
    std::u16string cls = u"REG_SZ";
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(qvstatus::kReorderKey) + u"\\ServiceTag").c_str(), 0,
                        cls.data(), REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &k, nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(k, in.serviceTag.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(options.c_str()),
                     static_cast<DWORD>((options.size() + 1) * 2));
      RegCloseKey(k);
    }
  }
  return options;
}

bool OrderSupplies(Context* c) {
  if (!c->reorderFound) return false;
  // The options are stored before the program starts, since it looks them up there.
  std::u16string options = BuildOrderString(c, true);
  if (options.empty()) return false;
  return Start(c->supplies, options);
}

bool OpenRecycling(Context* c) {
  if (!c->reorderFound) return false;
  return Start(c->supplies, u"/RECYCLE:ON");
}

bool OpenHelp(Context* c) {
  if (c->helpFile.empty() && !FindHelpFile(c)) return false;
  // Searching for the backslash as well keeps a dot in a folder's name from passing for the
  // extension: in "C:\a.b\help" the backslash is found last, and the call fails.
  size_t dot = c->helpFile.find_last_of(u".\\");
  if (dot == std::u16string::npos || c->helpFile[dot] != u'.') return false;
  std::u16string ext = c->helpFile.substr(dot + 1);
  if (qvplat::EqualNoCase(ext, u"CHM")) {
    // The system's help viewer, on the desktop, at the file's default topic.
    HtmlHelpW(GetDesktopWindow(), c->helpFile.c_str(), HH_DISPLAY_TOPIC, 0);
    return true;
  }
  if (qvplat::EqualNoCase(ext, u"HLP")) {
    WinHelpW(c->main, c->helpFile.c_str(), HELP_FINDER, 0);
    return true;
  }
  return false;
}

bool OpenUsersGuide(Context* c) {
  if (c->guide.empty() && !FindUsersGuide(c)) return false;
  if (!FileReadable(c->guide)) {
    // The path is forgotten, so the next call searches for the guide again.
    c->guide.clear();
    return false;
  }
  auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(c->main, u"open", c->guide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports failure by a value of 32 or less, for instance when no program is tied
  // to the file type; the user is then asked which one to use.
  if (rc <= 32) {
    std::u16string parameters = u"shell32.dll,OpenAs_RunDLL " + c->guide;
    ShellExecuteW(c->main, nullptr, u"rundll32.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
  }
  return true;
}

// Gives 0 if the file names a page for the key, 1 if the file cannot be found or read, and 2 if it
// has no entry. Whether the page itself exists is not looked at.
int LookUpTroubleshooting(Context* c, const std::u16string& key) {
  if (c->troubleFile.empty() && !FindTroubleshootingPaths(c)) return 1;
  if (!FileReadable(c->troubleFile)) return 1;
  char16_t value[261] = {};
  GetPrivateProfileStringW(u"Troubleshooting", key.c_str(), u"", value, 261, c->troubleFile.c_str());
  return value[0] ? 0 : 2;
}

// Gives 0 for a page being opened, 1 for trouble with the list file and 2 for a missing folder,
// entry or page.
int OpenTroubleshooting(Context* c) {
  if ((c->troubleFolder.empty() || c->troubleFile.empty()) && !FindTroubleshootingPaths(c))
    return c->troubleFolder.empty() ? 2 : 1;
  DWORD attributes = GetFileAttributesW(c->troubleFolder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return 2;
  if (!FileReadable(c->troubleFile)) return 1;
  ReadVariable(c, kErrHWError);
  std::u16string key = FormatErrorCode(c->Dword(kErrHWError));
  char16_t value[261] = {};
  GetPrivateProfileStringW(u"Troubleshooting", key.c_str(), u"", value, 261, c->troubleFile.c_str());
  if (!value[0]) return 2;
  std::u16string page = c->troubleFolder + value;
  if (!FileReadable(page)) return 2;
  // A launch still under way counts as success, and no second one is started.
  if (c->launchBusy) return 0;
  // The earlier thread has to be joined even when its work is done: assigning to a std::thread
  // that is still joinable ends the program.
  if (c->launcher.joinable()) c->launcher.join();
  c->launchBusy = true;
  HWND main = c->main;
  // The thread gets copies of the window handle and the page and leaves the Context alone; its end
  // is reported by the posted message.
  c->launcher = std::thread([main, page] {
    // The user's choice of browser first, its command as read, only its
    // first "%1" the page.
    qvlaunch::LaunchOptions options;
    options.lookup = {true, false};
    options.everyPlaceholder = false;
    qvlaunch::CUrlLauncher(page, 5000, 20000, options).Launch();
    PostMessageW(main, kLaunchDone, 0, 0);
  });
  return 0;
}

}  // namespace qvstatwin
