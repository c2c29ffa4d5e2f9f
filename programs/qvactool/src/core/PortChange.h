// The queue's port re-pointed to the printer's new address through
// portedit.dll, loaded from the program's own folder for the one call.
#pragma once

#include <string>

namespace qvactool {

// The folder the module is looked for in (the program's, with its last
// backslash); tests point it at their machine's.
std::u16string ProgramFolder();
void SetProgramFolder(const std::u16string& folder);

// 0 when the queue was re-pointed; the module's answer otherwise, 100 when
// the module or its export cannot be loaded, 1 when a text does not fit the
// ANSI code page.
int ChangePortSetting(const std::u16string& queue, const std::u16string& second, const std::u16string& address);

}  // namespace qvactool
