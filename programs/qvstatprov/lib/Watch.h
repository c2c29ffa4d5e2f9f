// The console's helper threads: the printer watch (printers added or
// deleted, the selection list's settings changed), the stop event, the
// network-port pipe "\\.\pipe\DNET", and the command pipe through which a
// second instance hands over its command when a posted message is refused.
#pragma once

#include <windows.h>

#include <string>

#include "qvplat/object_security.h"

namespace qvstatprov {

inline constexpr UINT kPrintersChangedMessage = 1027;
inline constexpr UINT kCommandLineMessage = 1026;
inline constexpr UINT kQuitMessage = 1030;

// "Global\" + name when objects must be seen from other sessions.
std::u16string GlobalName(const std::u16string& name);

// Security for the console's named objects: the user, SYSTEM and the
// administrators have every right; everyone else may only wait on them
// (`othersMayWait`) or nothing at all.
using ObjectSecurity = qvplat::OwnObjectSecurity;
// The SID of the account this process runs as, in text form.
inline std::u16string OwnSid() {
  const std::u16string sid = qvplat::OwnSidText();
  return sid.empty() ? u"SY" : sid;
}

// Started at the end of the start-up; the watch ends with StopWatch, the
// stop-event and pipe threads with the process.
void StartWatch(HWND console);
void StopWatch();
void StartStopEventThread(HWND console);

// The answer of the network-port pipe to a request naming LPT`digit`:
// the remote name in single-byte text, or "NO".
std::string NetworkPortAnswer(char16_t digit);

// The command pipe of a console window: the running console reads the atom
// a second instance offers (client thread); the second instance offers it
// (server, false when it could not be handed over).
void StartCommandPipeClient(HWND console);
bool OfferCommand(HWND console, ATOM atom, DWORD connectWait = 10000);
std::u16string CommandPipeName(HWND console);
std::u16string CommandEventName(HWND console);

}  // namespace qvstatprov
