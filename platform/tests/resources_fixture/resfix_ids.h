// Ids of the resource test module, shared by its script and its tests.
#pragma once

// Strings of block 1 (ids 0-15) and block 2 (16-31); 17 is left out.
#define IDS_FIRST 0
#define IDS_LAST_OF_BLOCK 15
#define IDS_NEXT_BLOCK 16
#define IDS_GAP 17
#define IDS_ESCAPES 18
#define IDS_LONG 19
#define IDS_EMPTY 20
#define IDS_WIDE 21
#define IDS_HIGH 65535

// Strings that exist in several languages (one block each).
#define IDS_LANG_EXACT 32    // en-US, de-DE, fr-FR
#define IDS_LANG_NEUTRAL 48  // neutral, en-US
#define IDS_LANG_PRIMARY 64  // German (neutral sub-language), en-US
#define IDS_LANG_ONLY_FR 80  // fr-FR only
#define IDS_LANG_ENGLISH 96  // en-US, fr-FR

#define IDD_PAGE 100
#define IDC_LABEL 1001
#define IDC_NAME 1002
#define IDC_LIST 1003
#define IDC_CUSTOM 1004
#define IDC_PICTURE 1005
#define IDC_ICON 1006

#define IDM_MAIN 200
#define IDM_MAINEX 201
#define IDM_OPEN 2001
#define IDM_SAVE 2002
#define IDM_EXIT 2003

#define IDB_RGB24 300
#define IDB_PAL8 301
#define IDB_MONO1 302
#define IDI_TWO 310
#define IDC_TWO 311
#define IDR_DATA 320
#define IDA_MAIN 330

// The script reads only the directives of a header: code like this is skipped.
#ifdef __cplusplus
constexpr int kResFixIdCount = 20;
#endif
enum ResFixUnused { kResFixUnused = 1 };
