#include "CstMessageBox.h"

#include <array>

#include "DataMgr.h"
#include "win/shlwapi.h"

namespace Kzpf {

namespace {

// The insert markers the platform's formatter reads: %1 to %99.
constexpr size_t kMaxInserts = 99;

// The entry's text with its markers filled in. Every marker the formatter
// can read has an argument: the inserts, then empty texts, so a text with
// more markers than inserts never reads past them. A text the formatter
// refuses stands as it is.
std::u16string FormatEntry(const MessageTextEntry& entry) {
  if (entry.inserts.empty()) return entry.text;
  static const char16_t kEmpty[] = u"";
  std::array<DWORD_PTR, kMaxInserts> arguments;
  arguments.fill(reinterpret_cast<DWORD_PTR>(kEmpty));
  for (size_t i = 0; i < entry.inserts.size() && i < kMaxInserts; ++i) {
    arguments[i] = reinterpret_cast<DWORD_PTR>(entry.inserts[i].c_str());
  }
  LPWSTR buffer = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                 entry.text.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                 reinterpret_cast<va_list*>(arguments.data()));
  if (buffer == nullptr) return entry.text;
  std::u16string formatted(buffer);
  LocalFree(buffer);
  return formatted;
}

}  // namespace

CMessage::CMessage(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, UINT style)
    : dataMgr_(dataMgr), libraries_(libraries), owner_(owner), style_(style) {}

CMessage::~CMessage() = default;

void CMessage::SetCaption(const std::u16string& caption) { caption_ = caption; }

void CMessage::LoadCaption(UINT id) {
  std::u16string text;
  if (dataMgr_ != nullptr && dataMgr_->LoadString(libraries_, id, text)) caption_ = text;
}

void CMessage::AddText(const std::u16string& text, const std::vector<std::u16string>& inserts) {
  texts_.push_back({text, inserts});
}

void CMessage::AddTextById(UINT id, const std::vector<std::u16string>& inserts) {
  MessageTextEntry entry;
  if (dataMgr_ != nullptr && !dataMgr_->LoadString(libraries_, id, entry.text)) entry.text.clear();
  entry.inserts = inserts;
  texts_.push_back(std::move(entry));
}

std::u16string CMessage::BuildText() const {
  std::u16string text;
  for (const MessageTextEntry& entry : texts_) text += FormatEntry(entry);
  return text;
}

int32_t CMessage::Show() { return MessageBoxW(owner_, BuildText().c_str(), caption_.c_str(), style_); }

int32_t CMessage::ShowWithCheck(int32_t defaultResult, const std::u16string& valueName) {
  const std::u16string text = BuildText() + u"\n";
  return SHMessageBoxCheckW(owner_, text.c_str(), caption_.c_str(), style_, defaultResult, valueName.c_str());
}

}  // namespace Kzpf
