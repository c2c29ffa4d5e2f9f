// The UI plug-in's process-wide state made at load: the picture table of the
// mixed-size preview, the document-event handler map and the favorites'
// saved-feature cache. These objects are made right after the framework's
// load-time objects (ProcessState.h: the locks first of all) and undone right
// before them, so the locks outlive them and every first-use object of the
// module is gone before they are.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class CDocEvent;  // the per-printer-DC document-event handler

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

}  // namespace Kzpf
