// The mixed-size picture of the "KOVA" page language: up to eight layers
// stacked on the finishing preview's canvas (the outlines of the sheets of
// both sizes in their orientations, Z-fold, staples and punch holes). The
// settings are reduced to table indexes; a Z-folded pair without staples or
// punch holes takes some of its pictures from a table of key texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FinishingPreview.h"

namespace Kzpf {

class IDataMgr;

// The settings the picture reads, as read (an unreadable one is empty).
struct MixLayerSettings {
  std::string orientation, mixOrientation, paperSize, staple, rotation, zFold, punch, zFoldOrientation;
  std::string partnerPaper;  // the pair's other size
  bool enabled = false;      // "EnableMixSizePrint" is "True"
  bool small = false;        // the paper is one of "@CM_PaperSize_Small"
  bool big = false;          // one of "@CM_PaperSize_Big"
};

inline constexpr uint16_t kMixIndexNone = 0x7FFF;

struct MixLayerState {
  uint16_t baseIndex = 0;
  uint16_t shapeIndex = 0;
  uint16_t zFoldIndex = 0;
  uint16_t stapleIndex = 0;
  uint16_t punchIndex = 0;
  uint8_t mixedActive = 0;
  uint16_t zFoldSide = 0;  // 0 no Z-fold, 1 "LeftBind", 2 the other side
  bool operator==(const MixLayerState&) const = default;
};

MixLayerState ComputeMixLayerState(const MixLayerSettings& settings);
// The layers of a kept state; the key pictures follow `settings`, read at
// drawing time.
std::vector<FinishingLayer> ComposeMixLayers(const MixLayerState& state, const MixLayerSettings& settings);
MixLayerSettings ReadMixLayerSettings(IDataMgr& data);

class CBitmapCtrl_MixBitmap_KOVA : public CFinishingBitmap {
 public:
  using CFinishingBitmap::CFinishingBitmap;
  // Redraws only when an index of the state changed; no tips.
  LRESULT Update(CMsgInfo& msg) override;
  void BuildLayers() override;

  const MixLayerState* LayerState() const { return layerState_.get(); }

 private:
  std::unique_ptr<MixLayerState> layerState_;
};

}  // namespace Kzpf
