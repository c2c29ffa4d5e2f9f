// Resource ids of the set-up disk dialogs.
#pragma once

#define IDD_DISK_DEST 136
#define IDC_DEST_NOTE 1025
#define IDC_DEST_LABEL 1030
#define IDC_DEST_FOLDER 1028
#define IDC_DEST_BROWSE 1034
#define IDC_DEST_VERUP 1069
