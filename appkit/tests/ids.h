// Ids of the framework tests' resources.
#pragma once
#define IDD_ORDER 100
#define IDD_PAGE_ONE 101
#define IDD_PAGE_TWO 102
#define IDD_PARTS 103
#define IDC_NAME 1001
#define IDC_COPIES 1002
#define IDC_COLLATE 1003
#define IDC_PORTRAIT 1004
#define IDC_LANDSCAPE 1005
#define IDC_PAPER 1006
#define IDC_OWNER_BUTTON 1010
#define IDC_OWNER_LIST 1011
#define IDC_LABEL 1012
#define IDC_PLAIN 1013
#define IDC_PAGE_EDIT 1020
#define IDS_GREETING 200
#define IDS_ONLY_ENGLISH 300  // a block of its own, which only English has
