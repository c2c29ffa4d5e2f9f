// The per-DC handler's fax part: at STARTDOC a fax job takes its
// destinations from the fax tool's one-time file or asks the user in the
// fax library's dialog (with the cover sheet where the model has one); at
// STARTDOCPOST the cover sheet goes to the renderer as a page of the job's
// language.
#include <cstring>

#include "DataMgr.h"
#include "DefaultFolder.h"
#include "DocEvent.h"
#include "FaxCoverSheet.h"
#include "FaxProxy.h"
#include "JclText.h"
#include "JobInfoFile.h"
#include "RenderData.h"
#include "SettingsSession.h"
#include "qvplat/text.h"

namespace Kzpf {

namespace {

constexpr UINT kFaxToolFolderString = 26107;
// The one-time file holds at most the destination entry's text.
constexpr DWORD kOneTimeFileLimit = 25711;
// The document monitor's two lines of the fax data.
constexpr int kJobAttrFaxLine1 = 23, kJobAttrFaxLine2 = 24;

bool IsNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

}  // namespace

bool IsFaxOneTimeFileName(const std::u16string& name) {
  constexpr size_t kHead = 4, kTail = 4;
  if (name.size() <= kHead + kTail || name.size() > kHead + 32 + kTail) return false;
  if (!qvplat::EqualNoCase(name.substr(0, kHead), u"DFax") ||
      !qvplat::EqualNoCase(name.substr(name.size() - kTail), u".tmp"))
    return false;
  for (size_t i = kHead; i < name.size() - kTail; ++i)
    if (!IsNameChar(name[i])) return false;
  return true;
}

bool IsFaxOneTimeFile(const std::u16string& path, const std::u16string& folder) {
  const size_t slash = path.rfind(u'\\');
  if (folder.empty() || slash == std::u16string::npos || path.find(u'/') != std::u16string::npos) return false;
  if (!qvplat::EqualNoCase(path.substr(0, slash), folder) || !IsFaxOneTimeFileName(path.substr(slash + 1)))
    return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
    return false;
  // The folder is shared by every user of the machine: a file another
  // account left there does not address this user's fax.
  WCHAR user[257] = {};
  DWORD size = 257;
  return GetUserNameW(user, &size) && IsJobInfoFileOwnedBy(path, user);
}

bool CDocEvent::ReadFaxOneTimeFile() {
  std::u16string path;
  if (session_ == nullptr || FAILED(session_->Manager().GetValue(std::string("FileNameOneTime"), path)) ||
      path.empty())
    return false;
  const std::u16string folder =
      description_ != nullptr ? DefaultFolderPath(description_, kFaxToolFolderString).GetPath() : std::u16string();
  if (!IsFaxOneTimeFile(path, folder)) return false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool read = false;
  const DWORD size = GetFileSize(file, nullptr);
  if (size != INVALID_FILE_SIZE && size >= 1 && size <= kOneTimeFileLimit) {
    std::string text(size, '\0');
    DWORD got = 0;
    if (ReadFile(file, text.data(), size, &got, nullptr) && got == size) {
      text.resize(std::strlen(text.c_str()));
      JobAttributeTableSetText(&table_, kJobAttrFaxDestinations, text);
      read = true;
    }
  }
  CloseHandle(file);
  // Used once: the fax tool writes it for this one job.
  if (read) DeleteFileW(path.c_str());
  return read;
}

bool CDocEvent::PromptFaxDestinations(HWND owner, bool* cancelled) {
  IDataMgr& data = session_->Data();
  CDFaxHandlerProxy proxy(printer_, &data);
  if (proxy.HasAddressCallbackSetup()) proxy.RegisterAddressCallback();
  std::string text;
  int result = 0;
  IDeviceModelMgr* manager = &session_->Manager();
  if (IsDxdFlagTrue(manager, "CapSupport_AIO")) {
    result = proxy.StartFaxAio(owner, &text, cancelled);
  } else if (IsDxdFlagTrue(manager, "CapSupport_ENABLE_FAX_COVER_SHEET")) {
    FaxJobBlock job;
    result = proxy.StartFaxWithCoverSheet(owner, &text, &job, cancelled);
    if (result == 1) faxJob_ = std::move(job);
  } else {
    result = proxy.StartFax(owner, &text, cancelled);
  }
  if (result != 1) return false;
  if (IsDxdFlagTrue(manager, "CapSupport_DOCMON")) {
    // The document monitor's two lines come first.
    const size_t first = text.find('\n');
    const size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    JobAttributeTableSetText(&table_, kJobAttrFaxLine1, text.substr(0, first));
    JobAttributeTableSetText(&table_, kJobAttrFaxLine2,
                             first == std::string::npos ? std::string() : text.substr(first + 1, second - first - 1));
    JobAttributeTableSetText(&table_, kJobAttrFaxDestinations,
                             second == std::string::npos ? std::string() : text.substr(second + 1));
  } else {
    JobAttributeTableSetText(&table_, kJobAttrFaxDestinations, text);
  }
  return true;
}

int CDocEvent::PromptFax(HWND owner) {
  if (GetJobAttributeText(&table_, kJobAttrJobType) != "Fax" || ReadFaxOneTimeFile()) return 1;
  bool cancelled = false;
  if (PromptFaxDestinations(owner, &cancelled)) return 1;
  if (cancelled) SetLastError(ERROR_PRINT_CANCELLED);
  return -1;
}

void CDocEvent::AddFaxCoverSheetItem(CRenderSendData& builder) {
  if (!faxJob_.WantsCoverSheet() || session_ == nullptr) return;
  const PageBuffer page = GenerateFaxCoverPage(&session_->Data(), printer_, faxJob_.Record(), Devmode());
  builder.AddItem(kItemFaxCover, page.Capacity() + 12, page.Block().data());
}

}  // namespace Kzpf
