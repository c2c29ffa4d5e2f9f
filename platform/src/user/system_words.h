// The system's own words on its buttons and captions (message boxes,
// property sheets, wizards), in the user's UI language: on Windows they come
// from the system's resources, so a German machine shows "Abbrechen" whatever
// language the program itself ships. The shell's places ("Desktop",
// "Local Disk") are named the same way.
#pragma once

#include <string>

#include "win/base.h"

namespace qvplat::internal {

enum class SystemWord {
  Ok,
  Cancel,
  Apply,
  Help,
  Yes,
  No,
  Abort,
  Retry,
  Ignore,
  TryAgain,
  Continue,
  Back,
  Next,
  Finish,
  // The shell's names of its places, as its browsers and lists show them.
  Desktop,
  Network,
  Printers,
  LocalDisk,
};

// `language` 0 is the thread's UI language; a language the table lacks
// shows English.
const char16_t* SystemText(SystemWord word, LANGID language = 0);

// A property sheet's caption for the object `name` ("name Properties").
std::u16string PropertiesCaption(const std::u16string& name, LANGID language = 0);

}  // namespace qvplat::internal
