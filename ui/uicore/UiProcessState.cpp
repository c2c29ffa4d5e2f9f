#include "UiProcessState.h"

#include <mutex>

namespace Kzpf {
namespace {

// The UI's load-time objects. Made after the framework's load-time state
// (init_priority 101, ProcessState.cpp) and before every other static
// object of the module, so they are undone after every first-use object and
// before the locks.
struct UiLoadTimeState {
  std::map<HANDLE, CDocEvent*> docEventHandlers;  // under DocEventMapLock

  std::mutex favoritesLock;
  bool favoritesFilled = false;
  std::vector<std::string> favoriteSavedFeatures;  // filled once
};

#if defined(__GNUC__)
__attribute__((init_priority(102)))
#endif
UiLoadTimeState g_uiState;

constexpr std::array<MixedSizePreviewPicture, kMixedSizePreviewPictureCount> kPictures = {{
    {"lbp", 26113, 23, 44, 3},  // 0
    {"rbl", 26179, 68, 14, 3},  // 1
    {"lsl", 26112, 40, 44, 3},  // 2
    {"lsp", 26178, 63, 31, 3},  // 3
    {"lA3lpr", 26114, 96, -1, 3},
    {"lB4lpr", 26115, 96, -1, 3},
    {"l8Klpr", 26116, 96, -1, 3},
    {"lL11lpr", 26117, 96, -1, 3},
    {"lA3ll", 26118, 96, -1, 3},  // 8
    {"lB4ll", 26119, 96, -1, 3},
    {"l8Kll", 26120, 96, -1, 3},
    {"lL11ll", 26121, 96, -1, 3},
    {"lA4plr", 26122, 101, 11, 3},
    {"lB5plr", 26123, 101, 11, 3},
    {"l16Kplr", 26124, 101, 11, 3},
    {"lLTplr", 26125, 101, 11, 3},
    {"lA4pp", 26126, 101, 11, 3},  // 16
    {"lB5pp", 26127, 101, 11, 3},
    {"l16Kpp", 26128, 101, 11, 3},
    {"lLTpp", 26129, 101, 11, 3},
    {"lA3ppr", 26130, 18, 87, 3},
    {"lB4ppr", 26131, 18, 87, 3},
    {"l8Kppr", 26132, 18, 87, 3},
    {"lL11ppr", 26133, 18, 87, 3},
    {"lA3plr", 26134, 18, 87, 3},  // 24
    {"lB4plr", 26135, 18, 87, 3},
    {"l8Kplr", 26136, 18, 87, 3},
    {"lL11plr", 26137, 18, 87, 3},
    {"rA4lpr", 26138, 31, 87, 3},
    {"rB5lpr", 26139, 31, 87, 3},
    {"r16Klpr", 26140, 31, 87, 3},
    {"rLTlpr", 26141, 31, 87, 3},
    {"rA4llr", 26142, 31, 87, 3},  // 32
    {"rB5llr", 26143, 31, 87, 3},
    {"r16Kllr", 26144, 31, 87, 3},
    {"rLTllr", 26145, 31, 87, 3},
    {"lA3lp", 26146, 96, -1, 3},
    {"lB4lp", 26147, 96, -1, 3},
    {"l8Klp", 26148, 96, -1, 3},
    {"lL11lp", 26149, 96, -1, 3},
    {"lA3llr", 26150, 96, -1, 3},  // 40
    {"lB4llr", 26151, 96, -1, 3},
    {"l8Kllr", 26152, 96, -1, 3},
    {"lL11llr", 26153, 96, -1, 3},
    {"lA4pl", 26154, 101, 11, 3},
    {"lB5pl", 26155, 101, 11, 3},
    {"l16Kpl", 26156, 101, 11, 3},
    {"lLTpl", 26157, 101, 11, 3},
    {"lA4ppr", 26158, 101, 11, 3},  // 48
    {"lB5ppr", 26159, 101, 11, 3},
    {"l16Kppr", 26160, 101, 11, 3},
    {"lLTppr", 26161, 101, 11, 3},
    {"lA3pp", 26162, 18, 87, 3},
    {"lB4pp", 26163, 18, 87, 3},
    {"l8Kpp", 26164, 18, 87, 3},
    {"lL11pp", 26165, 18, 87, 3},
    {"lA3pl", 26166, 18, 87, 3},  // 56
    {"lB4pl", 26167, 18, 87, 3},
    {"l8Kpl", 26168, 18, 87, 3},
    {"lL11pl", 26169, 18, 87, 3},
    {"rA4lp", 26170, 31, 85, 3},
    {"rB5lp", 26171, 31, 85, 3},
    {"r16Klp", 26172, 31, 85, 3},
    {"rLTlp", 26173, 31, 85, 3},
    {"rA4ll", 26174, 31, 85, 3},  // 64
    {"rB5ll", 26175, 31, 85, 3},
    {"r16Kll", 26176, 31, 85, 3},
    {"rLTll", 26177, 31, 85, 3},
    {"lpu", 24036, 80, 27, 3},  // 68
    {"llu", 24037, 35, 62, 3},  // 69
    {"rll", 24036, 75, 31, 3},  // 70
    {"lpl", 24037, 40, 51, 3},  // 71
    {"lA4p", 24140, 89, 53, 3},  // 72
    {"lB5p", 24142, 92, 53, 3},
    {"l16Kp", 24146, 89, 53, 3},
    {"lLTp", 24144, 93, 53, 3},
    {"lA4pr", 24141, 89, 53, 3},
    {"lB5pr", 24143, 92, 53, 3},
    {"l16Kpr", 24147, 89, 53, 3},
    {"lLTpr", 24145, 93, 53, 3},
    {"lA4l", 24141, 52, 80, 3},  // 80
    {"lB5l", 24143, 55, 80, 3},
    {"l16Kl", 24147, 52, 80, 3},
    {"lLTl", 24145, 56, 80, 3},
    {"lA4lr", 24140, 52, 80, 3},
    {"lB5lr", 24142, 55, 80, 3},
    {"l16Klr", 24146, 52, 80, 3},
    {"lLTlr", 24144, 56, 80, 3},
    {"rA3l", 24148, 70, 41, 3},  // 88
    {"rB4l", 24150, 70, 41, 3},
    {"r8Kl", 24154, 70, 41, 3},
    {"rL11l", 24152, 70, 41, 3},
    {"rA3lr", 24149, 70, 41, 3},
    {"rB4lr", 24151, 70, 41, 3},
    {"r8Klr", 24155, 70, 41, 3},
    {"rL11lr", 24153, 70, 41, 3},
    {"lA3p", 24149, 41, 51, 3},  // 96
    {"lB4p", 24151, 41, 51, 3},
    {"l8Kp", 24155, 41, 51, 3},
    {"lL11p", 24153, 41, 51, 3},
    {"lA3pr", 24148, 41, 51, 3},
    {"lB4pr", 24150, 41, 51, 3},
    {"l8Kpr", 24154, 41, 51, 3},
    {"lL11pr", 24152, 41, 51, 3},
    {"rl", 26180, 104, 41, 3},  // 104
}};

}  // namespace

const std::array<MixedSizePreviewPicture, kMixedSizePreviewPictureCount>& MixedSizePreviewPictureTable() {
  return kPictures;
}

std::map<HANDLE, CDocEvent*>& DocEventHandlerMap() { return g_uiState.docEventHandlers; }

const std::vector<std::string>& GetFavoriteSavedFeatureCache(const std::function<std::vector<std::string>()>& fill) {
  std::lock_guard<std::mutex> hold(g_uiState.favoritesLock);
  if (!g_uiState.favoritesFilled && fill) {
    g_uiState.favoriteSavedFeatures = fill();
    g_uiState.favoritesFilled = true;
  }
  return g_uiState.favoriteSavedFeatures;
}

}  // namespace Kzpf
