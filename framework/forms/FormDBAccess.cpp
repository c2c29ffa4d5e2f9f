/*
 * Passes each form operation to the matching spooler function on the stored printer handle, with
 * forms as level 1 data, and adds no checks of its own.
 */
#include "Form.h"

namespace Kzpf {

// The spooler's calls take non-const name pointers but do not write them.
namespace {
LPWSTR NameOf(const std::u16string& name) { return const_cast<LPWSTR>(name.c_str()); }
}  // namespace

BOOL CFormDBAccess::AddForm(FORM_INFO_1W* form) {
  return ::AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(form));
}

BOOL CFormDBAccess::DeleteForm(const std::u16string& name) { return ::DeleteFormW(printer_, NameOf(name)); }

// A buffer that is too small makes the call fail with the required byte count in needed, so
// callers can ask for the size first.
BOOL CFormDBAccess::EnumForms(BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
  return ::EnumFormsW(printer_, 1, buffer, size, needed, returned);
}

BOOL CFormDBAccess::SetForm(const std::u16string& name, FORM_INFO_1W* form) {
  return ::SetFormW(printer_, NameOf(name), 1, reinterpret_cast<LPBYTE>(form));
}

BOOL CFormDBAccess::GetForm(const std::u16string& name, BYTE* buffer, DWORD size, DWORD* needed) {
  return ::GetFormW(printer_, NameOf(name), 1, buffer, size, needed);
}

}  // namespace Kzpf
