// The print host: plays an application that prints a document on a printer
// queue, and the graphics engine between it and the printer driver. It opens
// the queue, loads the queue's rendering plug-in through the stand-in core
// driver, creates the printer's device context with the queue's DEVMODE,
// starts a spooler job and turns each page's drawing into the engine's driver
// calls (DrvTextOut, DrvStrokePath, DrvFillPath, DrvStretchBlt) on the device
// surface; where the driver does not hook a call, the engine draws it itself.
// The script's copies go into the DEVMODE and its escapes to DrvEscape.
//
// It can also draw the same pages through the engine alone into bitmaps and
// keep them as PNG files, to see what the document looks like.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "PageScript.h"

namespace kzprint {

struct PrintOptions {
  std::u16string printerName;
  // The spooler job's output file (a Windows path of the machine, or a host
  // path); empty: the job goes to the queue's port.
  std::u16string outputFile;
  // Where page previews go (page-1.png ...); empty: none.
  std::filesystem::path previewFolder;
  ULONG previewDpi = 100;
};

struct PrintResult {
  DWORD jobId = 0;
  int pages = 0;
  size_t bytes = 0;  // the job file's size (with an output file)
  ULONG dpi = 0;     // the device's resolution
  std::vector<std::filesystem::path> previews;
  std::vector<ULONG> escapeResults;  // of the script's escapes, in order
};

// Prints the document; throws std::runtime_error saying what failed.
PrintResult PrintDocument(const Document& document, const PrintOptions& options);

// Draws one page through the engine's own drawing into a white bitmap of
// the paper (width and height in millimetres) at `dpi`, and writes it as a
// PNG file.
void DrawPreview(const Page& page, double paperWidth, double paperHeight, ULONG dpi,
                 const std::filesystem::path& file);

}  // namespace kzprint
