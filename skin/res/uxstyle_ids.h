// Ids of the skinned-control library's resources.
#pragma once
#define IDD_UX_MESSAGEBOX 2017
#define IDC_UX_MESSAGE 2000
#define IDC_UX_DETAIL 2002
#define IDC_UX_RETRY 4
