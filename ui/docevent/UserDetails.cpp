#include "UserDetails.h"

#include <cstdlib>
#include <cstring>
#include <string.h>
#include <string>

#include "KzText.h"
#include "KzpsPrinterDll.h"

namespace Kzpf {

namespace {

constexpr UINT kLanguageStringId = 8308;
constexpr int kAnswerBytes = 1024;

struct FieldRule {
  const char* name;
  DWORD flags;
  int minimum, maximum;
};
// Flag 0x10 marks the fields the tool may leave to the printer; it changes
// no text.
constexpr FieldRule kFields[] = {{"UserID", 0x31, 1, 32}, {"Password", 0x2, 4, 12}, {"AccountID", 0x12, 0, 32}};

// The language of the tool's dialogs: the leading digits of string 8308 of
// the printer library, 0 when there is none.
int ToolLanguage() {
  if (!Kzps::LoadPrinterDll() && Kzps::GetPrinterDllModule() == nullptr) return 0;
  WCHAR text[1025] = {};
  if (LoadStringW(Kzps::GetPrinterDllModule(), kLanguageStringId, text, 1024) <= 0) return 0;
  int language = 0;
  for (const WCHAR* p = text; *p >= u'0' && *p <= u'9' && language < 100000000; ++p) language = language * 10 + (*p - u'0');
  return language;
}

// `value` widened into a field of `chars` characters with its NUL; false,
// the field unchanged, when it does not fit.
bool CopyWide(const std::string& value, WCHAR* field, size_t chars) {
  const std::u16string wide = AnsiToWide(value);
  if (wide.empty() && !value.empty()) return false;
  if (wide.size() + 1 > chars) return false;
  std::memcpy(field, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return true;
}

// Entered secrets do not outlive their use in this stack frame.
void Wipe(void* bytes, size_t size) { explicit_bzero(bytes, size); }

}  // namespace

bool BuildFieldRules(DWORD flags, int minimum, int maximum, Kzps::CMultiSzA* rules) {
  if (rules == nullptr) return false;
  const char* range = (flags & kRuleDoubleByte)  ? "CodeRange=0x20-0x7e,0xa1-0xdf,0x8140-0xfcfc"
                      : (flags & kRuleHighBytes) ? "CodeRange=0xa0-0xff"
                      : (flags & kRulePrintable) ? "CodeRange=0x20-0x7e"
                      : (flags & kRuleDigits)    ? "CodeRange=0x30-0x39"
                                                 : nullptr;
  if (range != nullptr && !rules->Add(range)) return false;
  const std::string length = "ValidLength=" + std::to_string(minimum) + "-" + std::to_string(maximum);
  return rules->Add(length.c_str()) && rules->Add((flags & kRuleNotEmpty) ? "NullValid=False" : "NullValid=True");
}

int EncodePasswordText(const char* text, char* output) {
  if (text == nullptr || output == nullptr) return 0;
  const size_t length = strnlen(text, 65);
  if (length > 64) return 0;
  const std::string encoded = EncodeScrambledText(std::string_view(text, length));
  if ((encoded.empty() && length > 0) || encoded.size() > 128) return 0;
  std::memcpy(output, encoded.c_str(), encoded.size() + 1);
  return 1;
}

UserDetailsValidator::~UserDetailsValidator() {
  if (tool_ != nullptr) tool_->lpVtbl->Release(tool_);
}

bool UserDetailsValidator::Validate(HWND owner, bool* cancelled) {
  if (cancelled != nullptr) *cancelled = false;
  if (output_ == nullptr) return false;
  if (tool_ == nullptr &&
      FAILED(CoCreateInstance(kAccountingToolClass, nullptr, CLSCTX_INPROC_SERVER, kAccountingToolInterface,
                              reinterpret_cast<void**>(&tool_)))) {
    tool_ = nullptr;
    return false;
  }
  struct Release {
    IAccountingTool*& tool;
    ~Release() {
      if (tool != nullptr) tool->lpVtbl->Release(tool);
      tool = nullptr;
    }
  } release{tool_};
  tool_->lpVtbl->SetLanguage(tool_, ToolLanguage());
  for (const FieldRule& field : kFields) {
    Kzps::CMultiSzA rules;
    if (!BuildFieldRules(field.flags, field.minimum, field.maximum, &rules)) return false;
    if (tool_->lpVtbl->SetFieldRules(tool_, field.name, rules.Data()) != 0) return false;
  }
  char answer[kAnswerBytes + 2] = {};
  const int shown = tool_->lpVtbl->ShowUserDetailsDialog(tool_, owner, "UserID", answer, kAnswerBytes);
  if (shown == 1 && cancelled != nullptr) *cancelled = true;
  if (shown != 0) return false;
  // Whatever the tool wrote, the list ends within the buffer.
  answer[kAnswerBytes] = answer[kAnswerBytes + 1] = 0;
  Kzps::CMultiSzPairA pairs('=');
  pairs.SetText(answer);
  const bool stored = Store(pairs);
  Wipe(answer, sizeof answer);
  return stored;
}

bool UserDetailsValidator::Store(const Kzps::CMultiSzPairA& answer) {
  if (const char* user = answer.FindValue("UserID")) CopyWide(user, output_->userId, 33);
  if (const char* account = answer.FindValue("AccountID")) CopyWide(account, output_->accountId, 33);
  const char* password = answer.FindValue("Password");
  if (!protect_) {
    if (password != nullptr) CopyWide(password, output_->password, 17);
    return true;
  }
  // The protected form of the password the tool accepted (at most 12
  // bytes: 16 characters and the NUL). A longer one has no room in the
  // record; the details are refused rather than sent without it.
  char clear[17] = {};
  if (password != nullptr) std::strncpy(clear, password, 16);
  bool stored = true;
  if (clear[0] == 0) {
    output_->password[0] = 0;
  } else {
    char encoded[129] = {};
    stored = EncodePasswordText(clear, encoded) == 1 && CopyWide(encoded, output_->password, 17);
    Wipe(encoded, sizeof encoded);
  }
  Wipe(clear, sizeof clear);
  return stored;
}

bool AskAccountingTool(HWND owner, UserDetails* details, bool* cancelled) {
  if (cancelled != nullptr) *cancelled = false;
  const HRESULT init = CoInitialize(nullptr);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return false;
  bool entered = false;
  {
    UserDetailsValidator validator(true, details);
    entered = validator.Validate(owner, cancelled);
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return entered;
}

}  // namespace Kzpf
