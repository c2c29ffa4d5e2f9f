/*
 * Carries the process from binding the status manager to the exit code of the message loop. Start
 * options are dealt with first, and some of them end the run there. A named mutex then decides
 * whether this process becomes the console or passes its command, as a global atom, to the one
 * already running. Once the manager is bound, every way out of RunProgram unbinds it.
 */
#include "Program.h"

#include "Commands.h"
#include "Console.h"
#include "Language.h"
#include "Poll.h"
#include "StartUp.h"
#include "StatusManager.h"
#include "StatusMonitorTree.h"
#include "Watch.h"
#include "win/commctrl.h"

namespace qvstatprov {

namespace {

// Whether a model of the machine has sound alerts ("ADDFUNC" bit 3).
bool AnyModelWithSounds() {
  HKEY printers = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kPrintersKey, 0, KEY_READ, &printers) != ERROR_SUCCESS)
    return false;
  bool found = false;
  for (DWORD i = 0; !found; ++i) {
    WCHAR name[129];
    DWORD length = 128;
    if (RegEnumKeyExW(printers, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    DWORD value = 0, size = 4;
    if (RegGetValueW(printers, name, u"ADDFUNC", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS &&
        (value & kAddSoundAlerts))
      found = true;
  }
  RegCloseKey(printers);
  return found;
}

void EnsureSoundSetting() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, qvstatus::kPswKey, 0, const_cast<LPWSTR>(u"REG_DWORD"),
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  DWORD value = 0, size = 4, type = 0;
  // An existing setting is left alone. One that is missing or does not fit in four bytes is
  // replaced by 0.
  if (RegQueryValueExW(key, u"SoundSetting", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
      ERROR_SUCCESS) {
    value = 0;
    RegSetValueExW(key, u"SoundSetting", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  }
  RegCloseKey(key);
}

// Looks at least once, even with a wait of 0. The unsigned difference survives the tick counter's
// wrap: from 0xFFFFFFF0 to 0x10 it gives 32 ms.
HWND FindConsole(DWORD wait) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND w = FindWindowW(kConsoleClass, kConsoleTitle)) return w;
    if (GetTickCount() - start >= wait) return nullptr;
    Sleep(50);
  }
}

}  // namespace

// Global atoms outlive the process that added them, so each failure after the add deletes the
// atom. On success it is left for the receiving console.
bool HandOver(const std::u16string& command, DWORD findWait) {
  if (command.empty() || command.size() > kMaxCommand) return false;
  ATOM atom = GlobalAddAtomW(command.c_str());
  if (!atom) return false;
  HWND console = FindConsole(findWait);
  if (!console) {
    GlobalDeleteAtom(atom);
    return false;
  }
  if (PostMessageW(console, kCommandLineMessage, atom, 0)) return true;
  // Windows refuses the post when the console runs at a higher integrity level; OfferCommand is
  // then the second way to deliver the same atom.
  if (GetLastError() == ERROR_ACCESS_DENIED && OfferCommand(console, atom)) return true;
  GlobalDeleteAtom(atom);
  return false;
}

int RunProgram(HINSTANCE instance, const std::u16string& arguments) {
  StatusManager& manager = Manager();
  if (!manager.Bind()) return 0;
  std::u16string command = arguments;
  StartOption option = ParseStartOption(command);
  // Without a start option the program runs only if running at start-up is switched on.
  if (option == StartOption::kNone && !EffectiveRunAtStartUp()) {
    manager.Unbind();
    return 0;
  }
  switch (option) {
    case StartOption::kRegStartUpOnly:
    case StartOption::kUnregStartUpOnly:
      SetMachineRunAtStartUp(option == StartOption::kRegStartUpOnly);
      manager.Unbind();
      return 0;
    case StartOption::kRegStartUp:
    case StartOption::kUnregStartUp:
      // Unlike the two options above, these save the setting and then go on as if started with
      // "/s".
      SetMachineRunAtStartUp(option == StartOption::kRegStartUp);
      command = u"/s";
      break;
    default:
      break;
  }
  ObjectSecurity security(true);
  HANDLE instanceMutex = CreateMutexW(security.get(), FALSE, u"QVSTATPROVMutex");
  if (!instanceMutex) {
    manager.Unbind();
    return 0;
  }
  // Must directly follow the creation, before another call changes the last error. The mutex is
  // never owned; its existence alone marks the running instance. It appears well before the
  // console window, which is why HandOver can wait for that window.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    HandOver(command);
    CloseHandle(instanceMutex);
    manager.Unbind();
    return 0;
  }
  // 0 stands for no command, whether it is empty or too long.
  ATOM ownCommand = command.empty() || command.size() > kMaxCommand ? 0 : GlobalAddAtomW(command.c_str());
  HANDLE running = CreateMutexW(security.get(), FALSE, GlobalName(u"QVSTATPROV:POLLING").c_str());
  if (!running) {
    CloseHandle(instanceMutex);
    manager.Unbind();
    return 0;
  }
  Polling().sessionActive = true;
  // Held open so that the named mutex exists for the whole run. Failing to create it does not stop
  // the program.
  HANDLE pollingMutex = CreateMutexW(nullptr, FALSE, kPollingMutex);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  LANGID language = ChooseLanguage();
  EnsureSoundSetting();
  bool sounds = AnyModelWithSounds();
  Console* console = Console::Create(instance, language, sounds, ownCommand);
  int code = 0;
  if (console) {
    StartCommandPipeClient(console->window());
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (console->OfferToDialogs(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // WM_QUIT carries the exit code in wParam.
    code = static_cast<int>(msg.wParam);
    delete console;
  }
  manager.Unbind();
  CloseHandle(instanceMutex);
  CloseHandle(running);
  if (pollingMutex) CloseHandle(pollingMutex);
  return code;
}

}  // namespace qvstatprov
