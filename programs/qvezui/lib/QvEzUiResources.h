// Resource ids of the set-up disk dialogs.
#pragma once

#define IDD_DISK_DEST 136
#define IDC_DEST_NOTE 1025
#define IDC_DEST_LABEL 1030
#define IDC_DEST_FOLDER 1028
#define IDC_DEST_BROWSE 1034
#define IDC_DEST_VERUP 1069

#define IDD_MEDIAPREP 129
#define IDC_MP_INTRO 1000
#define IDC_MP_NOTE 1025
#define IDC_MP_LABEL 1001
#define IDC_MP_PRINTERS 1059
#define IDC_MP_OPEN_FOLDER 1040
