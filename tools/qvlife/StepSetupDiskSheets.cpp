// ---- 7, before the disk: the owner's settings of the first queue
// The owner opens the queue's printing preferences from Windows' printer
// command line, as the printers folder does, changes the paper size and
// two-sided printing, saves them as a favourite and presses OK; then the
// printer properties, where the optional tray and memory are installed.
// The driver's sheets write the settings where they keep them, which the
// disk then carries.
#include "StepSetupDiskSheets.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "StepTools.h"
#include "qvplat/text.h"
#include "win/processes.h"
#include "win/user.h"

namespace qvlife {

namespace {

constexpr char16_t kRundll[] = u"C:\\Windows\\System32\\rundll32.exe";
// The P7410 layout's controls: the Basic tab's paper size, two-sided
// printing and favourite's Save button, the save dialog's name box, the
// Configuration tab's trays and memory.
constexpr int kPaperSize = 1101, kDuplex = 1107, kSaveSetting = 1118, kFavouriteName = 2301, kComboEdit = 1001;
constexpr int kTrays = 1501, kMemory = 1503;

// printui with `arguments`, its windows on `display`.
bool StartPrintui(const std::u16string& arguments, const std::string& display, PROCESS_INFORMATION* process) {
  const char* had = std::getenv("DISPLAY");
  const std::string before = had ? had : "";
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  std::u16string line = std::u16string(u"\"") + kRundll + u"\" printui.dll,PrintUIEntry " + arguments;
  STARTUPINFOW start{};
  start.cb = sizeof start;
  const BOOL started = CreateProcessW(kRundll, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, process);
  if (had) setenv("DISPLAY", before.c_str(), 1);
  else unsetenv("DISPLAY");
  return started;
}

// The process's enabled top-level window showing control `id`.
HWND WindowWith(DWORD process, int id, std::chrono::seconds limit) {
  return WaitForWindow(
      [&](HWND w, const std::string&) { return ProcessOf(w) == process && IsWindowEnabled(w) && Control(w, id); },
      limit);
}

// Another entry of a pick list than the one it shows, chosen as a user picks
// it (the page told of the change); its text, empty when there is none.
std::u16string PickAnother(HWND list, int id, const char16_t* wanted) {
  const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  const LRESULT now = SendMessageW(list, CB_GETCURSEL, 0, 0);
  LRESULT at = wanted ? SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wanted))
                      : -1;
  if (at < 0 || at == now) at = count > 1 ? (now + 1) % count : -1;
  if (at < 0) return {};
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  // What a pick in the dropped list tells the page, in its order.
  for (WORD code : {CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP})
    PostMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(list));
  const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0);
  std::vector<char16_t> buffer(length > 0 ? static_cast<size_t>(length) + 1 : 1);
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(buffer.data()));
  return std::u16string(buffer.data());
}

// printui's process to its end: its exit code, or a note that it stayed.
std::string Ended(PROCESS_INFORMATION& process, const char* what) {
  std::string why;
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    why = std::string("the ") + what + " stayed open after OK";
  } else {
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    if (code != 0) why = std::string("printui's ") + what + " ended with " + std::to_string(code);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return why;
}

// What the sheet's windows show when it goes wrong: each window's title and
// its controls' ids and texts.
std::string Showing(DWORD process) {
  std::string said;
  for (const auto& [w, title] : OthersWindows()) {
    if (ProcessOf(w) != process) continue;
    said += "; \"" + title + "\":";
    EnumChildWindows(
        w,
        [](HWND child, LPARAM into) -> BOOL {
          const std::u16string text = TextOf(child);
          if (IsWindowVisible(child) && !text.empty())
            *reinterpret_cast<std::string*>(into) +=
                " " + std::to_string(GetDlgCtrlID(child)) + "[" + qvplat::ToUtf8(text) + "]";
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&said));
  }
  return said;
}

std::string Abandon(PROCESS_INFORMATION& process, std::string why) {
  why += Showing(process.dwProcessId);
  TerminateProcess(process.hProcess, 1);
  Ended(process, "sheet");
  return why;
}

std::string Preferences(Life& life, const std::u16string& queue, const std::u16string& favourite,
                        const std::string& display, const std::function<void(const std::string&)>& picture) {
  PROCESS_INFORMATION sheet{};
  if (!StartPrintui(u"/e /n \"" + queue + u"\"", display, &sheet))
    return "printui does not start (" + std::to_string(GetLastError()) + ")";
  const HWND top = WindowWith(sheet.dwProcessId, kPaperSize, std::chrono::seconds(90));
  if (!top) return Abandon(sheet, "the printing preferences show no Basic tab");
  life.Say("   the printing preferences: \"" + qvplat::ToUtf8(TextOf(top)) + "\"");
  picture("preferences");
  const std::u16string paper = PickAnother(Control(top, kPaperSize), kPaperSize, u"A5");
  const std::u16string sides = PickAnother(Control(top, kDuplex), kDuplex, nullptr);
  if (paper.empty() || sides.empty()) return Abandon(sheet, "the Basic tab offers no other paper size or 2-sided printing");
  life.Say("   paper size \"" + qvplat::ToUtf8(paper) + "\", 2-sided printing \"" + qvplat::ToUtf8(sides) + "\"");
  if (!PostClick(Control(top, kSaveSetting))) return Abandon(sheet, "the Basic tab has no Save button");
  const HWND save = WindowWith(sheet.dwProcessId, kFavouriteName, std::chrono::seconds(30));
  if (!save) return Abandon(sheet, "Save shows no dialog to name the favourite");
  // The name typed in: the box tells the dialog as typing does.
  const HWND name = Control(save, kFavouriteName);
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(favourite.c_str()));
  PostMessageW(save, WM_COMMAND, MAKEWPARAM(kFavouriteName, CBN_EDITUPDATE), reinterpret_cast<LPARAM>(name));
  // Another process reads an edit combo's text from its edit box.
  if (!WaitUntil([&] { return TextOf(Control(save, kComboEdit)) == favourite; }, std::chrono::seconds(20)))
    return Abandon(sheet, "the favourite's name box does not take the name");
  picture("favourite");
  PostClick(Control(save, IDOK));
  if (!WaitUntil([&] { return !IsWindow(save) || !IsWindowVisible(save); }, std::chrono::seconds(30)))
    return Abandon(sheet, "the save dialog stays open: \"" + qvplat::ToUtf8(TextOf(save)) + "\"");
  if (!WaitUntil([&] { return IsWindowEnabled(top); }, std::chrono::seconds(30)))
    return Abandon(sheet, "the printing preferences stay disabled after the save");
  picture("preferences-saved");
  PostClick(Control(top, IDOK));
  return Ended(sheet, "printing preferences");
}

std::string Properties(Life& life, const std::u16string& queue, const std::string& display,
                       const std::function<void(const std::string&)>& picture) {
  PROCESS_INFORMATION sheet{};
  if (!StartPrintui(u"/p /n \"" + queue + u"\"", display, &sheet))
    return "printui does not start (" + std::to_string(GetLastError()) + ")";
  const HWND top = WindowWith(sheet.dwProcessId, kTrays, std::chrono::seconds(90));
  if (!top) return Abandon(sheet, "the printer properties show no Configuration tab");
  life.Say("   the printer properties: \"" + qvplat::ToUtf8(TextOf(top)) + "\"");
  const std::u16string trays = PickAnother(Control(top, kTrays), kTrays, nullptr);
  const std::u16string memory = PickAnother(Control(top, kMemory), kMemory, nullptr);
  if (trays.empty() || memory.empty()) return Abandon(sheet, "the Configuration tab offers no other trays or memory");
  life.Say("   paper trays \"" + qvplat::ToUtf8(trays) + "\", printer memory \"" + qvplat::ToUtf8(memory) + "\"");
  picture("properties");
  PostClick(Control(top, IDOK));
  return Ended(sheet, "printer properties");
}

}  // namespace

std::string ChangeQueueSettings(Life& life, const std::u16string& queue, const std::u16string& favourite,
                                const std::string& display, const std::function<void(const std::string&)>& picture) {
  std::string why = Preferences(life, queue, favourite, display, picture);
  if (why.empty()) why = Properties(life, queue, display, picture);
  return why;
}

}  // namespace qvlife
