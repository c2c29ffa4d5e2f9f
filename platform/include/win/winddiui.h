// The document events a printer driver's UI module receives for a printer
// DC (DrvDocumentEvent): the event numbers, the filter by which the module
// names the events it wants, and the record of DOCUMENTEVENT_ESCAPE.
#pragma once

#include "win/base.h"

#define DOCUMENTEVENT_FIRST 1
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_QUERYFILTER 14

// DrvDocumentEvent's answers.
#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_FAILURE (-1)

// The input of DOCUMENTEVENT_CREATEDCPRE: CreateDCW's arguments; bIC is
// nonzero for an information context (CreateICW), which prints nothing.
typedef struct _DOCEVENT_CREATEDCPRE {
  LPCWSTR pszDriver;
  LPCWSTR pszDevice;
  const struct _devicemodeW* pdm;
  BOOL bIC;
} DOCEVENT_CREATEDCPRE, *PDCEVENT_CREATEDCPRE;
static_assert(sizeof(DOCEVENT_CREATEDCPRE) == 32);

// The input of DOCUMENTEVENT_ESCAPE: the escape's code and input buffer as
// the application passed them to ExtEscape.
typedef struct _DOCEVENT_ESCAPE {
  int iEscape;
  int cjInput;
  PVOID pvInData;
} DOCEVENT_ESCAPE, *PDOCEVENT_ESCAPE;
static_assert(sizeof(DOCEVENT_ESCAPE) == 16);

// The output of DOCUMENTEVENT_QUERYFILTER: the module fills aDocEventCall
// with the events it wants (at most cElementsAllocated of them).
typedef struct _DOCEVENT_FILTER {
  UINT cbSize;
  UINT cElementsAllocated;
  UINT cElementsNeeded;
  UINT cElementsReturned;
  DWORD aDocEventCall[1];
} DOCEVENT_FILTER, *PDOCEVENT_FILTER;
static_assert(sizeof(DOCEVENT_FILTER) == 20);
