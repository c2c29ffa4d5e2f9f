// The shell namespace's items (win/shlobj_core.h), shared by the folders
// (shell_namespace.cpp) and the icons of the system image list
// (shell_icons.cpp).
#pragma once

#include <string>
#include <vector>

#include "win/shlobj_core.h"

namespace qvplat::shell {

// kPrinter: a printer a computer of the network shares ("\\\\PC-A\\P7410").
enum class ItemKind : BYTE { kNetwork = 1, kComputer, kShare, kFolder, kFile, kDrive, kPrinters, kPrinter };

struct Item {
  ItemKind kind;
  std::u16string name;  // a drive's is "C:\"
};

// A PIDL of the items (from the desktop), in the shell's allocator.
LPITEMIDLIST MakePidl(const std::vector<Item>& items);
// False for a PIDL that is none of this layer's.
bool ReadPidl(LPCITEMIDLIST pidl, std::vector<Item>* out);
std::u16string ParsingName(const std::vector<Item>& items);
std::u16string DisplayName(const Item& item);
// "C:\...", "\\COMPUTER\share\..." or the network place's parsing name.
bool ParsePath(std::u16string_view path, std::vector<Item>* out);
std::vector<Item> Children(const std::vector<Item>& location, bool hidden);
SFGAOF AttributesOf(const std::vector<Item>& items);

}  // namespace qvplat::shell
