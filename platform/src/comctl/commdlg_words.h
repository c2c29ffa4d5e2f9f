// The common dialogs' own words (file Open and Save As, font, colour) in
// the thread's UI language, as Windows shows them in its system dialogs:
// German, Japanese and Simplified Chinese besides English, the languages the
// suite's programs and sheets run in; any other language shows English.
#pragma once

#include <string>

#include "win/base.h"

namespace qvplat::comctl::commdlg {

enum class DialogWord {
  // File dialogs.
  OpenTitle,
  SaveTitle,
  LookIn,
  SaveIn,
  FileName,
  FilesOfType,
  SaveAsType,
  OpenButton,
  SaveButton,
  ReadOnly,
  HelpButton,
  NameColumn,
  SizeColumn,
  TypeColumn,
  FileFolder,
  PlainFile,
  FileOfType,       // "%1 File": a file of the extension %1
  InvalidName,      // after the typed name and a line break
  PathMissing,      // after the path and a line break
  FileNotFound,     // after the name and a line break
  CreatePrompt,     // after the name and a line break
  ReplacePrompt,    // "%1 already exists ..."
  ConfirmTitle,     // "Confirm %1": %1 the dialog's title
  // The font dialog.
  FontTitle,
  FontFace,
  FontStyle,
  FontSize,
  Effects,
  Strikeout,
  Underline,
  Sample,
  Regular,
  Italic,
  Bold,
  BoldItalic,
  NoSuchFont,
  // The colour dialog.
  ColorTitle,
  BasicColors,
  CustomColors,
  ColorSolid,
  Red,
  Green,
  Blue,
  AddCustomColor,
};

// `language` 0 is the thread's UI language.
const char16_t* DialogText(DialogWord word, LANGID language = 0);
// The text with its %1 filled.
std::u16string DialogText(DialogWord word, const std::u16string& insert, LANGID language = 0);

}  // namespace qvplat::comctl::commdlg
