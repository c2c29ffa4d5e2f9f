#include "UiProcessState.h"

#include <iterator>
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

// Rows 4 to 67 come in runs of four: one place for the four papers of a
// kind (A3, B4, 8K, L11 or A4, B5, 16K, LT), coded <side><paper><suffix>,
// their picture ids running on from 26114 in table order.
struct PictureRun {
  char side;
  bool largePapers;
  const char* suffix;
  int x;
  int y;
};
constexpr const char* kLargePapers[4] = {"A3", "B4", "8K", "L11"};
constexpr const char* kSmallPapers[4] = {"A4", "B5", "16K", "LT"};
constexpr int kFirstRunPictureId = 26114;
constexpr PictureRun kRuns[] = {
    {'l', true, "lpr", 96, -1},   {'l', true, "ll", 96, -1},    {'l', false, "plr", 101, 11},
    {'l', false, "pp", 101, 11},  {'l', true, "ppr", 18, 87},   {'l', true, "plr", 18, 87},
    {'r', false, "lpr", 31, 87},  {'r', false, "llr", 31, 87},  {'l', true, "lp", 96, -1},
    {'l', true, "llr", 96, -1},   {'l', false, "pl", 101, 11},  {'l', false, "ppr", 101, 11},
    {'l', true, "pp", 18, 87},    {'l', true, "pl", 18, 87},    {'r', false, "lp", 31, 85},
    {'r', false, "ll", 31, 85},
};
constexpr size_t kRunRows = std::size(kRuns) * 4;

constexpr MixedSizePreviewPicture kHeadRows[] = {
    {"lbp", 26113, 23, 44, 3},  // 0
    {"rbl", 26179, 68, 14, 3},  // 1
    {"lsl", 26112, 40, 44, 3},  // 2
    {"lsp", 26178, 63, 31, 3},  // 3
};
constexpr MixedSizePreviewPicture kTailRows[] = {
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
};
static_assert(std::size(kHeadRows) + kRunRows + std::size(kTailRows) == kMixedSizePreviewPictureCount);

// The codes of the runs' rows, kept for the life of the module.
struct RunCodes {
  char text[kRunRows][8];
};
constexpr RunCodes MakeRunCodes() {
  RunCodes codes{};
  size_t row = 0;
  for (const PictureRun& run : kRuns) {
    for (const char* paper : run.largePapers ? kLargePapers : kSmallPapers) {
      char* out = codes.text[row++];
      *out++ = run.side;
      for (const char* c = paper; *c != 0; ++c) *out++ = *c;
      for (const char* c = run.suffix; *c != 0; ++c) *out++ = *c;
    }
  }
  return codes;
}
constexpr RunCodes kRunCodes = MakeRunCodes();

constexpr std::array<MixedSizePreviewPicture, kMixedSizePreviewPictureCount> MakePictures() {
  std::array<MixedSizePreviewPicture, kMixedSizePreviewPictureCount> pictures{};
  size_t row = 0;
  for (const MixedSizePreviewPicture& head : kHeadRows) pictures[row++] = head;
  for (size_t i = 0; i < kRunRows; ++i) {
    const PictureRun& run = kRuns[i / 4];
    pictures[row++] = {kRunCodes.text[i], kFirstRunPictureId + static_cast<int>(i), run.x, run.y, 3};
  }
  for (const MixedSizePreviewPicture& tail : kTailRows) pictures[row++] = tail;
  return pictures;
}
constexpr std::array<MixedSizePreviewPicture, kMixedSizePreviewPictureCount> kPictures = MakePictures();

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
