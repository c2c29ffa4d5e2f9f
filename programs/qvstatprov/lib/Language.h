// The status console's interface language, its texts, dialog templates and
// menus in exactly that language, and its help files.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qvstatprov {

// The LANGID whose resources stand for `lang`: 1046 as it is, else by its
// primary language; English (1033) when the console has none of it.
LANGID MapLanguage(LANGID lang);

// The interface language: the machine's "LangID" of the status-monitor key
// when set, else the user's interface language; 0 when the status-monitor
// key is missing.
LANGID ChooseLanguage();

// The console's text `id` in `lang` only (empty when that language has
// none).
std::u16string LoadText(LANGID lang, UINT id);
// The data of a dialog template or menu in exactly `lang`; null when none.
const void* LoadTemplate(LANGID lang, LPCWSTR type, UINT id);

// Each "%hs", "%s" or "%d" of `text` in turn replaced by the next insert,
// each cut to `maxInsert` characters; the text itself is never read as a
// format.
std::u16string FillInserts(std::u16string_view text, std::initializer_list<std::u16string_view> inserts,
                           size_t maxInsert = 440);

// The help files of the language in the folder "HELPPATH": at most one of
// the two paths is set, the HTML help file when it exists.
struct HelpFiles {
  std::u16string htmlHelp;
  std::u16string winHelp;
};
HelpFiles FindHelpFiles(LANGID lang);

}  // namespace qvstatprov
