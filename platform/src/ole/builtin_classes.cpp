// Finding the layer's own classes.
#include "builtin_classes.h"

namespace qvplat::ole {

IClassFactory* BuiltInClass(REFCLSID clsid) {
  if (IClassFactory* f = XmlClass(clsid)) return f;
  if (IClassFactory* f = WmiClass(clsid)) return f;
  if (IClassFactory* f = DiscoveryClass(clsid)) return f;
  if (IClassFactory* f = ShellLinkClass(clsid)) return f;
  return FileDialogClass(clsid);
}

}  // namespace qvplat::ole
