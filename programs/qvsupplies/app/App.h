// The reorder program's application: its whole run happens in InitInstance
// (at most one dialog or one message box, browser runs in a worker that is
// waited for), over the settings, the resource library in the chosen
// language, the hidden frame that marks a running instance, the instance
// locks and the workers.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "PhoneBook.h"
#include "ResourceStrings.h"
#include "Scramble.h"
#include "Settings.h"

namespace qvsupplies {

inline constexpr char16_t kOrderClass[] = u"QuorvelReorderOrderDialogClass";
inline constexpr char16_t kServiceTagClass[] = u"QuorvelReorderServiceTagDialogClass";
inline constexpr char16_t kMessageBoxClass[] = u"#32770";

// Messages between the dialogs and the workers.
inline constexpr UINT kLinkClicked = WM_USER + 101;
inline constexpr UINT kServiceTagOrder = WM_USER + 102;
inline constexpr UINT kBrowseFinished = WM_USER + 103;
inline constexpr UINT kPhoneListDownloaded = WM_USER + 120;
inline constexpr UINT kPhoneListStatus = WM_USER + 121;

// A lock on a named mutex: remembers whether it holds it; an abandoned
// mutex is held as well.
class InstanceLock {
 public:
  explicit InstanceLock(const char16_t* name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  void Lock();
  bool Unlock();
  HANDLE mutex() const { return mutex_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};

class OrderDialog;

// The program's icon (resource 101) in the title bar's two sizes, for the
// frame and the dialogs; the handles go with the object.
class AppIcons {
 public:
  AppIcons() = default;
  ~AppIcons() { Release(); }
  AppIcons(const AppIcons&) = delete;
  AppIcons& operator=(const AppIcons&) = delete;
  AppIcons(AppIcons&& other) noexcept;
  // Takes the other's handles; its own are destroyed after the new ones are
  // there.
  AppIcons& operator=(AppIcons&& other) noexcept;

  // Both sizes freshly loaded (after a display change, for its metrics).
  static AppIcons Loaded();
  HICON large() const { return large_; }
  HICON little() const { return small_; }

 private:
  void Release();
  HICON large_ = nullptr, small_ = nullptr;
};

class ReorderApp {
 public:
  ReorderApp();
  ~ReorderApp();

  bool InitApplication();
  int InitInstance(const std::vector<std::u16string>& arguments);
  int ExitInstance();

  // The hidden frame that parents the dialogs and names the instance.
  bool EnsureFrameWindow(const char16_t* className, const std::u16string& title, DWORD style, DWORD exStyle);
  void SetFrameIcons();
  static HICON LoadAppIcon(UINT id, bool large);
  HWND frame() const { return frame_; }

  // Single instance.
  bool UnlockOrderInstance() { return orderLock_.Unlock(); }
  bool UnlockServiceTagInstance() { return serviceTagLock_.Unlock(); }
  static HWND FindThreadWindow(HWND reference, const char16_t* className, const std::u16string* title,
                               bool skipChildren);
  bool ActivateOrderInstance(const std::u16string& frameTitle, const std::u16string& dialogTitle);
  bool ActivateServiceTagInstance(const std::u16string& frameTitle, const std::u16string& dialogTitle);
  bool ActivateOrderChild(const std::u16string& frameTitle, const std::u16string& dialogTitle, bool activate);
  bool ActivateServiceTagChild(const std::u16string& frameTitle, const std::u16string& dialogTitle, bool activate);

  // The browse worker: true when it runs with a browser found.
  bool OpenInBrowser(const std::u16string& address, HWND notify, UINT message);
  bool HasDefaultBrowser() const;
  std::u16string RecyclePage() const;

  // Settings, options, model data and the order address.
  const Settings& settings() const { return settings_; }
  const std::u16string* GetMachineString(const std::u16string& name) const { return settings_.MachineString(name); }
  std::u16string FindModelValue(const std::u16string& key, const std::u16string& value,
                                const std::u16string& wanted) const;
  void LoadServiceTagOptions(const std::u16string& serviceTag);
  // The selected site's address, or that of the site named, with its fields.
  bool BuildOrderUrl(std::u16string* out, const std::u16string& modelName, const std::u16string& serviceTag,
                     bool withServiceTag, const std::u16string* siteValueName = nullptr) const;

  // Texts in the user-interface language; the title is every box's caption.
  ResourceStringLoader Loader() const { return ResourceStringLoader(resources_, uiLanguage_, fallbackLanguage_); }
  std::u16string Text(uint32_t id) const { return Loader().Text(id); }
  const std::u16string& appName() const { return appName_; }
  int Warn(HWND owner, const std::u16string& text, UINT icon = MB_ICONEXCLAMATION) const;
  HMODULE resources() const { return resources_; }
  uint16_t uiLanguage() const { return uiLanguage_; }

  // Phone data and the download worker.
  bool comReady() const { return comReady_; }
  PhoneBook& phones() { return phones_; }
  bool StartPhoneListDownload(OrderDialog* dialog);
  HANDLE TakeDownloadThread();
  void ReleaseXData() { settings_.machineBlocks.clear(); }

 private:
  std::u16string FormatTitle(const std::u16string& name) const;
  void ShowStartMessage(bool orderMode, uint32_t id, const std::u16string& frameTitle, const std::u16string& title);
  void BrowseFailure(const std::u16string& title);
  void WaitForBrowseWorker(bool orderMode, const std::u16string& title);

  InstanceLock orderLock_{u"QuorvelReorderMutexAppDefault"};
  InstanceLock serviceTagLock_{u"QuorvelReorderMutexAppFixed"};
  HANDLE browseMutex_;
  CRITICAL_SECTION browseHandleLock_;
  HANDLE browseHandle_ = nullptr;
  HANDLE downloadHandle_ = nullptr;

  bool optionsGiven_ = false, orderMode_ = true, recycle_ = false;
  CommandLineOptions options_;
  Settings settings_;
  ScrambleKeys keys_;
  std::u16string setupFolder_;
  HMODULE resources_ = nullptr;
  uint16_t uiLanguage_ = 0, fallbackLanguage_ = 0;
  std::u16string appName_;
  HWND frame_ = nullptr;
  AppIcons icons_;
  bool comReady_ = false;
  PhoneBook phones_;
};

ReorderApp& App();

}  // namespace qvsupplies
