// Finding the layer's own classes.
#include "builtin_classes.h"

namespace qvplat::ole {

IClassFactory* BuiltInClass(REFCLSID clsid) {
  if (IClassFactory* f = XmlClass(clsid)) return f;
  return WmiClass(clsid);
}

}  // namespace qvplat::ole
