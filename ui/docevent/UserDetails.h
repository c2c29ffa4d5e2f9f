// The user details that the maker's accounting tool asks for at print time
// (the setting "AccountingSystem" reads "UseTool"): the tool's COM class is
// handed the driver's input rules for the user ID, the password and the
// account ID, shows its own dialog, and answers with what the user entered,
// which lands in a UserDetails record of the caller.
#pragma once

#include <cstdint>

#include <windows.h>

#include "KzpsMultiSz.h"

namespace Kzpf {

// The tool's class and the interface the driver asks it for.
inline constexpr CLSID kAccountingToolClass = {
    0x96BB824E, 0xDAFC, 0x4321, {0xAF, 0xC5, 0x0E, 0xC8, 0x34, 0xC2, 0x2F, 0xBA}};
inline constexpr IID kAccountingToolInterface = {
    0xDE241A1A, 0x38F1, 0x4B41, {0xA6, 0xB9, 0xAA, 0xB0, 0xF9, 0x26, 0xE4, 0x78}};

// The tool's interface, method by method in its order after IUnknown, as
// a table of entries: the object is the tool's own, of a type this driver
// does not know.
struct IAccountingTool;
struct IAccountingToolVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(IAccountingTool* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(IAccountingTool* self);
  ULONG(STDMETHODCALLTYPE* Release)(IAccountingTool* self);
  int(STDMETHODCALLTYPE* SetLanguage)(IAccountingTool* self, int language);
  int(STDMETHODCALLTYPE* Reserved)(IAccountingTool* self);  // not called
  // The rules of one field as a double-NUL list; 0 when taken.
  int(STDMETHODCALLTYPE* SetFieldRules)(IAccountingTool* self, const char* field, const char* rules);
  // 0 entered (the buffer holds a double-NUL list of "field=value"),
  // 1 cancelled, anything else failed.
  int(STDMETHODCALLTYPE* ShowUserDetailsDialog)(IAccountingTool* self, HWND owner, const char* field, char* buffer,
                                                int size);
};
struct IAccountingTool {
  const IAccountingToolVtbl* lpVtbl;
};

// What the user entered, in the fields of the accounting record.
struct UserDetails {
  WCHAR userId[33];
  WCHAR password[17];
  WCHAR accountId[33];
};
static_assert(sizeof(UserDetails) == 166);

// The input rules of one field: its code range by the flags (0x1 the
// double-byte range, else 0x4, 0x2, 0x8), "ValidLength=<min>-<max>" and
// "NullValid=False" with flag 0x20, else "NullValid=True".
inline constexpr DWORD kRuleDoubleByte = 0x1, kRulePrintable = 0x2, kRuleHighBytes = 0x4, kRuleDigits = 0x8,
                       kRuleNotEmpty = 0x20;
bool BuildFieldRules(DWORD flags, int minimum, int maximum, Kzps::CMultiSzA* rules);

// The protected form of a password (scrambled, Base64) into a buffer of 129
// bytes, terminated: 1, or 0 when the text is null or its form does not fit.
int EncodePasswordText(const char* text, char* output);

// One exchange with the tool. The caller has initialised COM on its thread.
class UserDetailsValidator {
 public:
  // With `protectPassword` the password is stored in its protected form.
  UserDetailsValidator(bool protectPassword, UserDetails* output) : protect_(protectPassword), output_(output) {}
  UserDetailsValidator(const UserDetailsValidator&) = delete;
  UserDetailsValidator& operator=(const UserDetailsValidator&) = delete;
  ~UserDetailsValidator();

  // True when the user entered details and they are in the output record;
  // `cancelled` (optional) is set when the user cancelled the tool's dialog.
  // The tool not registered, a rule refused, the dialog failing or an
  // answer the record cannot hold give false.
  bool Validate(HWND owner, bool* cancelled);

 private:
  bool Store(const Kzps::CMultiSzPairA& answer);

  bool protect_;
  UserDetails* output_;
  IAccountingTool* tool_ = nullptr;
};

// The tool's prompt as print-time code runs it: COM set up for the call
// (a thread already in the other apartment kind is used as it is, and only
// an initialisation made here is undone), then Validate. False when no
// details were entered; `cancelled` as Validate sets it.
bool AskAccountingTool(HWND owner, UserDetails* details, bool* cancelled);

}  // namespace Kzpf
