// The tool box's language and its texts and dialog templates in it. The
// language is chosen afresh each time one of these is made (the status
// programs' setting may change while the tool box runs).
#pragma once

#include <windows.h>

#include <string>

namespace qvtb {

inline constexpr char16_t kModelKey[] = u"Quorvel Printer P7410 PCL6";
inline constexpr char16_t kProductTitle[] = u"Quorvel Smart Printer | P7410";

class CUiResources {
 public:
  CUiResources();
  virtual ~CUiResources() = default;
  LANGID Language() const { return language_; }
  // The text of `id` in `language` (0xFFFF: the chosen one); empty when the
  // table of that language lacks it.
  std::u16string Text(UINT id, LANGID language = 0xFFFF) const;
  LPCDLGTEMPLATE FindDialogTemplate(UINT id) const;
  static bool Supported(LANGID language);

 private:
  LANGID language_ = 1033;
};

// The help file of a UI language ("QVTOOLBOXE.CHM" for one without its own).
const char16_t* HelpFileName(LANGID language);
// The program folder's "Help\<help file of the UI language>".
std::u16string HelpFilePath();
// Opens the help file when it is there, else says "Cannot find file.".
void OpenHelp(HWND owner);

// The text of `id` in the tool box's language.
std::u16string LoadText(UINT id);
// A message box with the caption "Tool Box".
int ToolBoxMessage(HWND owner, const std::u16string& text, UINT type = MB_OK | MB_ICONWARNING);
int ToolBoxMessage(HWND owner, UINT textId, UINT type = MB_OK | MB_ICONWARNING);

}  // namespace qvtb
