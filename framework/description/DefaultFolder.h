// The default folders that the form, favorite and export dialogs offer: the
// all-users documents folder, the driver's folder below it and a folder for
// the kind of file, whose names are strings of the default string library;
// and the user's documents folder, where the plug-in's file dialogs start.
#pragma once

#include <string>

#include <windows.h>

#include "DeviceDescription.h"
#include "ResourceHandler.h"

namespace Kzpf {

class DefaultFolderPath {
 public:
  // `stringNumber` names the last folder part (0 for none). The description
  // is borrowed.
  DefaultFolderPath(CDeviceDescription_PlugIn* description, DWORD stringNumber);

  // All-users documents, "\" and string 20836, "\" and the record's string;
  // a part that is empty adds neither itself nor its backslash.
  std::u16string GetPath();

 private:
  CResourceHandler resources_;
  CDeviceDescription_PlugIn* description_;
  DWORD stringNumber_;
};

// The current user's documents folder; empty when it cannot be found.
std::u16string GetPersonalFolderPath();

}  // namespace Kzpf
