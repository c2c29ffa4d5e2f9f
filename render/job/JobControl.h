// Starting, drawing into, finishing and aborting a job: the renderer side of
// the document and page entry points, and the small routines every drawing
// operation calls before it writes to a page.
#pragma once

#include <windows.h>

namespace kzr {

struct RendererContext;

// Resets the job's records and creates its output channel.
int StartJobOutput(RendererContext* context, HANDLE printer);
// Creates the job's page recorder and side objects, stores the document
// name and marks the job started.
int StartJob(RendererContext* context, const WCHAR* documentName);
// The page begin of the job, once before the first page is drawn; it
// writes the job header of an ordinary job.
int BeginPage(RendererContext* context);
// A logical page open for drawing.
int EnsurePageBegun(RendererContext* context);
// Called by every drawing operation before it writes.
int BeginDrawing(RendererContext* context);
// The complete end of a job. Nonzero when any step failed, also when the
// job had failed before it: the document then did not print as drawn.
int FinishJob(RendererContext* context);
// Ends a job without its remaining output.
int AbortJob(RendererContext* context);
// Releases the job's output channel; 0 (-1 without a context).
int EndJobOutput(RendererContext* context);

}  // namespace kzr
