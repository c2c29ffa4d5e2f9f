// The printer picture of the status window: which layers a status draws,
// chosen by the row, the variables that locate the trouble and the
// printer's tray configuration; and the toner gauge's picture by level.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

namespace qvstatwin {

struct PictureLayer {
  UINT bitmap;
  int x, y;
  bool operator==(const PictureLayer&) const = default;
};

struct PictureInputs {
  uint16_t row = 0;
  std::array<uint8_t, 3> configuration{};  // replaced by (2, 1, 1) when not one the model has
  uint32_t coverOpen = 0;                  // ErrCoverOpen
  uint32_t paperJam = 0, jamZone = 0;      // ErrPaperJam, ErrJamZone
  uint32_t noPaper = 0;                    // low 16 bits of ErrNoPaper2
  uint32_t currentFeeder = 0;
  const BYTE* bins = nullptr;  // PrinterBinConfig
  size_t binSize = 0;
  uint32_t supplies = 0, supplies2 = 0, periodic = 0, consumables = 0;
};

// The configuration drawn (and kept): one of the model's four, else (2, 1, 1).
std::array<uint8_t, 3> DrawnConfiguration(const std::array<uint8_t, 3>& c);
// The layers in drawing order, after the printer (bitmap 10200) itself.
std::vector<PictureLayer> PictureLayers(const PictureInputs& in);
// The supply case of a supplies row (1-16), from the four supplies values.
int SupplyCase(uint16_t row, uint32_t supplies, uint32_t supplies2, uint32_t periodic, uint32_t consumables);
// The column of a gauge's picture for a toner level (0 full ... 10 empty, 11 unknown).
int GaugeColumn(uint8_t level);

}  // namespace qvstatwin
