// The document-property file: an INI file that the UI writes into the user's
// temporary folder and whose path travels inside DEVMODEs as the feature
// "DocPropFileName". Applications hand DEVMODEs in, so the path is outside
// input: it is used only when it names a file directly inside the user's
// temporary folder. Every reader and writer of the file goes through this.
#pragma once

#include <string>

namespace Kzpf {

// The full path of the file `name` names, when it is a file directly inside
// the user's temporary folder (a drive path; no "..", device, share,
// alternate stream or subfolder); empty otherwise.
std::u16string CheckedDocPropFilePath(const std::u16string& name);

}  // namespace Kzpf
