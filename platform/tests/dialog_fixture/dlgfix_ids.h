// Ids of the dialog test templates and their controls.
#pragma once
#define IDD_ORDER 100
#define IDD_CLASSIC 101
#define IDD_UNKNOWN_CLASS 102
#define IDD_CUT_SHORT 103
#define IDD_BAD_STRING 104
#define IDD_TOO_MANY 105
#define IDD_FONT 200  // +n: the font table of the dialog-unit test

#define IDC_NAME 1001
#define IDC_NAME_LABEL 1002
#define IDC_COPIES 1003
#define IDC_COLLATE 1004
#define IDC_PORTRAIT 1005
#define IDC_LANDSCAPE 1006
#define IDC_PAPER 1007
#define IDC_PAPER_LABEL 1008
#define IDC_GROUP 1009

// Property pages: a name that must not be empty, and a check box.
#define IDD_PAGE_NAME 110
#define IDD_PAGE_OPTIONS 111
#define IDD_PAGE_MORE 112
#define IDC_PAGE_EDIT 1101
#define IDC_PAGE_CHECK 1102

// A progress dialog: its text and bar.
#define IDD_PROGRESS_LIKE 120
#define IDC_PROGRESS_LINE 1201
#define IDC_PROGRESS_METER 1202
