// The print host: plays an application that prints a document on a printer
// queue. By default it prints through a printer DC, as an application does;
// directly (PrintOptions::direct) it plays the graphics engine between the
// application and the printer driver itself: it opens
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
#include <functional>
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
  // The host plays GDI itself towards the driver (the engine's calls on the
  // plug-in's device) instead of printing through a printer DC.
  bool direct = false;
};

struct PrintResult {
  DWORD jobId = 0;
  int pages = 0;
  size_t bytes = 0;  // the job file's size (with an output file)
  ULONG dpi = 0;     // the device's resolution
  std::vector<std::filesystem::path> previews;
  std::vector<ULONG> escapeResults;  // of the script's escapes, in order
};

// Prints the document as an application does, through a printer DC
// (CreateDCW, StartDocW, StartPage, the drawing calls, EndPage, EndDoc,
// ExtEscape), or with `direct` through the driver's entry points; throws
// std::runtime_error saying what failed.
PrintResult PrintDocument(const Document& document, const PrintOptions& options);
PrintResult PrintDirect(const Document& document, const PrintOptions& options);

// What became of a job on its way to the queue's port and the printer.
enum class Fate {
  kLeftTheQueue,  // the printer reported it printed (or it was deleted): it left the queue
  kFailed,        // it stays queued in error: the printer lost it, or the spooler paused it
  kHeld,          // the printer still holds it (paper out, a door open ...) after the wait for that
  kUnreported,    // it went to the printer whole, which has not reported it printed
  kNotSent,       // it did not go out whole (the printer unreachable, the connection broken)
};
struct Delivery {
  Fate fate = Fate::kNotSent;
  // The job's status text (the reason it failed or did not go out), or,
  // for a job the printer holds, what holds it ("paper out").
  std::u16string problem;
};

// A printing host waits for its jobs: the spooler's despooler runs in this
// process and ends with it. Waits until the job left the queue or failed; a
// job that went out whole gets `reportMs` more for the printer's report
// that it printed (afresh once a printer that held it can print again), and
// while the printer holds it (its status says paper out, a paper jam, a
// door open, offline, an error) up to `holdMs` in all (`onHeld` is told
// once, with what holds it, when that wait begins); a job
// stuck in error before it went out (the printer unreachable, the
// connection broken) gives up after `stuckMs` of error without progress,
// and any job not sent after ten times that. The job stays queued then, to
// be printed when the port next takes it.
Delivery WaitForDelivery(const std::u16string& printerName, DWORD jobId, DWORD stuckMs = 60000,
                         DWORD reportMs = 30000, DWORD holdMs = 600000,
                         const std::function<void(const std::u16string&)>& onHeld = {});
// What the job's queue entry says now: left, failed, or, for one still
// queued without an error, `still`.
Delivery JobFateNow(const std::u16string& printerName, DWORD jobId, Fate still);

// Draws one page through the engine's own drawing into a white bitmap of
// the paper (width and height in millimetres) at `dpi`, and writes it as a
// PNG file.
void DrawPreview(const Page& page, double paperWidth, double paperHeight, ULONG dpi,
                 const std::filesystem::path& file);

}  // namespace kzprint
