// Opening a link's address: through the shell, or, when the shell refuses,
// with the program registered for HTML files, the address its one quoted
// argument.
#pragma once

#include "akstring.h"

namespace UXStyle {

// The shell's result, or the result of starting the registered program.
int UXOpenUrl(const CString& url);

// The program and parameters that open `url` with the registered command
// line `command` (what ".htm"'s file type gives as "shell\open\command"):
// the program and its options up to the "%1" placeholder, then the address
// as one quoted argument. False for an address that holds a quotation mark
// (it could end its argument and add others) or a command without a program.
bool UXBrowserCommand(const CString& command, const CString& url, CString* program, CString* parameters);

}  // namespace UXStyle
