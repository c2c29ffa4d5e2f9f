// The watermark list of the job-option dialogs: one facade over the
// predefined watermarks of a driver's description and the user's own
// watermarks of that driver (ui/watermark's stores), through which the edit
// dialog, the layout tab and the watermark tab look names up, make one
// current, store the current one under a name, delete, and count against
// the limit. The current watermark is no object: it is the "wm" settings of
// the data manager each call is given.
//
// There is one list per driver, made on first use for the data manager of
// that driver: a process that shows the settings of two printers with
// different drivers sees each driver's own watermarks (the stores' own
// process-wide instances stay bound to the first printer they met).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "WaterMark.h"

namespace Kzpf {

class IDataMgr;

class CWaterMarkDriverList {
 public:
  // The list of the data manager's driver, made on the first call for that
  // driver; null without a data manager.
  static CWaterMarkDriverList* GetInstance(IDataMgr* data);

  CWaterMarkDriverList(IDataMgr* data);
  CWaterMarkDriverList(const CWaterMarkDriverList&) = delete;
  CWaterMarkDriverList& operator=(const CWaterMarkDriverList&) = delete;
  virtual ~CWaterMarkDriverList() = default;

  virtual bool IsPredefined(const std::u16string& name);
  virtual bool IsUserDefined(const std::u16string& name);
  // The user store is asked first.
  virtual bool Exists(const std::u16string& name);
  // The current "wmName" is a user watermark whose stored values differ
  // from the current ones.
  virtual bool IsUserModified(IDataMgr* data);
  // The current user watermark: its stored values into the settings
  // (`reload`), or the settings over its stored values; E_FAIL when
  // "wmName" is no user watermark or the store refused.
  virtual HRESULT SyncUserWatermark(IDataMgr* data, bool reload);
  // The edit settings to their defaults, then the named watermark into
  // them; an empty name is no watermark (S_OK); E_FAIL for a name no store
  // knows (the settings keep their defaults).
  virtual HRESULT Load(IDataMgr* data, const std::u16string& name);
  // A user watermark removed and no watermark current; E_FAIL for an empty
  // or predefined name, one not stored, or a failed delete.
  virtual HRESULT Delete(IDataMgr* data, const std::u16string& name);
  virtual HRESULT DeleteAllUser(IDataMgr* data);
  // The current settings as the user watermark `name`; E_FAIL for an empty
  // or predefined name, a new name once the store is full, or a store that
  // could not be written.
  virtual HRESULT SaveUser(IDataMgr* data, const std::u16string& name);
  // The predefined count plus the user limit.
  virtual uint32_t GetLimit(IDataMgr* data);
  // The options of "Watermark" less one (0 without the setting).
  virtual uint32_t GetUserLimit(IDataMgr* data);
  virtual uint32_t GetCount();
  // Predefined names in description order, then the user's in their order.
  virtual HRESULT GetNames(std::vector<std::u16string>& names);
  // Every setting the edit dialog's layout binds back to its default.
  virtual void ResetEditSettings(IDataMgr* data);

  CWaterMarkPreDef& Predefined() { return *predefined_; }
  CWaterMarkUserDef& UserDefined() { return *userDefined_; }

 private:
  std::unique_ptr<CWaterMarkPreDef> predefined_;
  std::unique_ptr<CWaterMarkUserDef> userDefined_;
};

// The preview's settings: its colour mode at its default, its paper size
// and orientation those of the job; each step skipped when its read fails.
void InitWatermarkPreviewSettings(IDataMgr* data);

// What the tabs do with the current watermark when they are shown, the
// messages owned by `owner`:
// - a name neither store knows (a document's settings brought it) is put to
//   the user: Yes stores it among the user's watermarks (when there is
//   room; a full list says so), No leaves no watermark. Nothing is stored
//   unasked.
// - a user watermark whose current values differ from the stored ones:
//   OK stores the current values, Cancel takes the stored ones back.
// A store that cannot be written is told, and the watermark is then no
// watermark rather than one that looks stored but is not. False when the
// store failed.
bool ReconcileCurrentWatermark(IDataMgr* data, HWND owner);

// The message a failed store gives (caption 4075, text 4076).
void ShowWatermarkNotStored(IDataMgr* data, HWND owner);

}  // namespace Kzpf
