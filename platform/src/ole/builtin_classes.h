// The classes that come with the layer: COM finds them before it looks in
// the registry.
#pragma once

#include "win/com.h"

namespace qvplat::ole {

// A new reference to the class's factory, or null when the layer has none.
IClassFactory* BuiltInClass(REFCLSID clsid);

// The factories of each family of classes.
IClassFactory* XmlClass(REFCLSID clsid);
IClassFactory* WmiClass(REFCLSID clsid);
// Function Discovery with Windows Connect Now's provider (wcn.cpp).
IClassFactory* DiscoveryClass(REFCLSID clsid);
// The shell's item file dialogs (shell/file_dialog.cpp).
IClassFactory* FileDialogClass(REFCLSID clsid);
// The shell's link object (shell/shell_link.cpp).
IClassFactory* ShellLinkClass(REFCLSID clsid);

}  // namespace qvplat::ole
