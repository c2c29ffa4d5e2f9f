// What the layer's resource loaders (strings, pictures) share with the
// directory lookup of resources.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "win/resources.h"

namespace qvplat::res {

// The data of a resource found as FindResourceW finds it (the thread's UI
// language first); false with the last error set when there is none.
bool FindData(HMODULE module, LPCWSTR name, LPCWSTR type, const uint8_t** data, DWORD* size);

// The same lookup in a directory read from a module file (not loaded):
// `directory` holds `directorySize` bytes, 8-byte aligned; the directory is
// checked before it is read. False with *error set when there is none.
bool FindInDirectory(const uint8_t* directory, uint64_t directorySize, LPCWSTR type, LPCWSTR name,
                     const uint8_t** data, DWORD* size, DWORD* error);
// One resource of a module file on the host, read without loading it (a
// program too); false with *error set when the file has none.
bool ReadFileResource(const std::string& host, LPCWSTR type, LPCWSTR name, std::string* out, DWORD* error);

// The language FindResourceW starts from: the thread's UI language.
LANGID ThreadUiLanguage();

}  // namespace qvplat::res
