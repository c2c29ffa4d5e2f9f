// The process-wide state of a driver plug-in module. The plug-ins are loaded
// into every process that shows or prints through the printer, on any of its
// threads; what they keep between calls is small and lives here or with the
// singletons of its owners:
//
// - Load-time objects, made when the module is loaded (before any other
//   static object of the module) and undone when it is unloaded, after
//   everything else: the seven process-wide locks (Locks.h), the
//   customisation-file path, the debug log's shared streams, the mixed-size
//   preview picture table, the share-custom-form state, the document-event
//   handler map and the favorites' saved-feature cache.
// - First-use objects (the description loader, the forms, the resource
//   access, the watermark stores, the special-pages objects, ...): each owner
//   builds its object once, under its lock, and registers the destruction
//   with the run time's exit list (std::atexit) at that moment. The exit list
//   runs in the reverse order of registration, so every first-use object is
//   gone before the load-time objects are undone, and a destructor can still
//   take its lock; the locks are deleted last of all.
//
// Values that the owners fill lazily (the customisation-file path, the
// favorites' cache) are filled once, under a lock of this module, and read
// under it; the share-custom-form state is read and written under it.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace Kzpf {

class CDocEvent;      // the per-printer-DC document-event handler
class CLogSharedStreams;  // the debug log's shared files (DebugLog.h)

// ---- Customisation-file path ----
// The full path of the driver's customisation file (its dependent file
// ending ".cfg"), recorded by the first devmode handler that finds one. The
// debug log reads its switch from it. Empty until recorded.
std::u16string GetCustomizationFilePath();
// Records `path` while no path is recorded yet; an empty path records
// nothing. True when this call recorded it; later calls leave it.
bool SetCustomizationFilePath(const std::u16string& path);

// ---- Share-custom-form state ----
// The share-custom-form check box's state: "On" in every new process.
std::string GetShareCustomFormState();
void SetShareCustomFormState(std::string_view state);

// ---- Mixed-size preview pictures ----
// One row of the picture table of the mixed-size preview: the code under
// which the preview finds a picture, the picture's resource id, its position
// and its kind (3 in every row).
struct MixedSizePreviewPicture {
  const char* code;
  int pictureId;
  int x;
  int y;
  int kind;
};
inline constexpr size_t kMixedSizePreviewPictureCount = 105;
// The 105 rows in table order; constant for the life of the module.
const std::array<MixedSizePreviewPicture, kMixedSizePreviewPictureCount>& MixedSizePreviewPictureTable();

// ---- Document-event handlers ----
// The map from the printer handle of a printer DC's events to the DC's
// document-event handler. Empty at load; every access is made under
// DocEventMapLock by the document-event code, which owns the handlers.
std::map<HANDLE, CDocEvent*>& DocEventHandlerMap();

// ---- Favorites ----
// The names of the features that a favorite stores. The first call fills the
// cache with what `fill` returns (a filler that throws leaves it unfilled);
// every later call, on any thread, returns the same list without calling its
// filler. Concurrent first calls run one filler only.
const std::vector<std::string>& GetFavoriteSavedFeatureCache(const std::function<std::vector<std::string>()>& fill);

// ---- Debug log ----
// The debug log's shared files (one per log file name), closed at load.
CLogSharedStreams& LogSharedStreams();

}  // namespace Kzpf
