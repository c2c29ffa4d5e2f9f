// The controls of the cross-process test's dialog.
#pragma once
#define IDD_DRIVEN 100
#define IDC_OWNER_LABEL 200
#define IDC_OWNER 201
#define IDC_DUPLEX 202
#define IDC_TRAY 203
#define IDC_SAVE 204
