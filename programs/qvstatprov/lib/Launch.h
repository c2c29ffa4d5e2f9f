// What the console starts: the printer selection list, a model's own
// model tool, and a printer's web page in the user's browser.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qvstatprov {

// One argument quoted by the rules the program's start-up code reads its
// arguments by (CommandLineToArgvW): as it is when it needs no quotes.
std::u16string QuoteArgument(std::u16string_view argument);

// Starts `program` (a full path) with `arguments` (already quoted), no
// handles inherited; false when it could not be started.
bool StartProgram(const std::u16string& program, const std::u16string& arguments);

enum class LaunchResult { kStarted, kNotInstalled, kStartFailed };
// "QVPRNLIST.EXE" of the folder "DIRPATH".
LaunchResult StartSelectionList();
// "qvmodeltool.exe" beside the model's status window library, with
// "/p:<queue>".
LaunchResult StartModelTool(const std::u16string& driver, const std::u16string& queue);

// The web page's address for a host and the machine's "PortNumber": "http://host/"
// for 80, "https://host/" for 443, else "//host:port/", whose scheme the
// probe chooses. Empty when the host is not plain.
std::u16string WebPageAddress(std::u16string_view host, DWORD port);
// "http:" or "https:" for an address "//host:port/" by what its server
// answers within 3 seconds.
std::u16string ProbeScheme(const std::u16string& address);

// The host of a port: its configuration channel's "HostAddress" (standard
// TCP/IP ports), the DPU monitor's port key, or the WSD device's location.
std::u16string PortHost(const std::u16string& port, bool resolve);
// The address of a printer's web page from its port; empty when it has
// none. `monitored` printers use "PortNumber"; others take "http://host/"
// with the host resolved to its numeric form.
std::u16string PrinterWebPage(const std::u16string& port, bool monitored);

// Opens the address in the user's browser and waits for its window and the
// page's title (the launch family's CUrlLauncher); false when no browser
// could be started.
bool OpenInBrowser(const std::u16string& address, DWORD windowWait = 5000, DWORD titleWait = 20000);

}  // namespace qvstatprov
