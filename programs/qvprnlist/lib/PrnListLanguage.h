// The selection list's interface language: chosen once from the installed
// "LangID" and the system's language among the seventeen it speaks, its
// texts and dialog templates looked up in exactly that language, and the UI
// font whose character set suits it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qvprnlist {

// The installed "LangID" of the status-monitor key when it is one of the
// languages, else the system's default language when it is, else 1033.
LANGID ChooseLanguage();
// The character set of a language; -1 for one the list does not speak.
int CharsetOf(LANGID lang);

// Text `id` in `lang`; empty when there is none. While the resources are not
// translated into every language, English stands in for one that has none.
std::u16string LoadText(LANGID lang, UINT id);
// Dialog template `id` in `lang` (English standing in as above); null when
// there is none.
LPCDLGTEMPLATEW LoadTemplate(LANGID lang, UINT id);

// A message's text with its "%s" filled by the printer's name, cut to 31
// characters and "..." when longer; the text is never read as a format.
std::u16string FillPrinterName(std::u16string_view text, std::u16string_view name);

// The UI font: the message-box font, face "MS Shell Dlg", with the
// character set of the installed language (or the system's when it has
// none in the table).
LOGFONTW UiFont();

}  // namespace qvprnlist
