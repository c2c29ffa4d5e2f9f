// Ids of the skinned-control tests' templates.
#pragma once
// CPage binds the controls 3001 to 3006 of this page; templates and controls keep to separate
// number ranges.
#define IDD_SKIN_PAGE 300
#define IDD_SKIN_PAGE_MAX 301
#define IDC_TITLE 3001
#define IDC_BODY 3002
#define IDC_NEXT 3003
#define IDC_BACK 3004
#define IDC_GREY 3005
#define IDC_LIGHT 3006
#define IDD_SKIN_CHOICES 302
#define IDC_USB 3010
#define IDC_NETWORK 3011
#define IDC_FILE 3012
#define IDC_REMEMBER 3013
#define IDC_ADDRESS 3014
#define IDC_PLAIN_EDIT 3015
#define IDC_SPEED 3016
