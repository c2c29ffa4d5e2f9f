// The ids of the discovery library's page templates and their controls, the
// names its resource script (res/qvdiscover_dialogs.rc) and its pages share.
// The control family's own dialogs (the message box, the wait box, the
// network selector) keep the ids that family names (UXControls.h).
#pragma once

#define IDD_DISCOVERY_MAIN 30021
#define IDD_PAGE_LIST 13030
#define IDD_PAGE_ADD 13031
#define IDD_PAGE_SETTINGS 13035
#define IDD_PAGE_USB 30019
#define IDD_SUBNET_GATEWAY 30025

// Every page's.
#define IDC_PAGE_BACK 12
#define IDC_PAGE_TITLE 1030
#define IDC_PAGE_BOLD 1038
#define IDC_PAGE_MESSAGE 1045
#define IDC_PAGE_FLOW 1135
#define IDC_PAGE_DIALOG_TEXT 1136
#define IDC_PAGE_BANNER 1138
#define IDC_PAGE_SIDE 1139

// The found printers.
#define IDC_LIST_REFRESH 1000
#define IDC_LIST_PRINTERS 1001
#define IDC_LIST_ADD_PRINTER 1003
#define IDC_LIST_HARDWARE_SETUP 1004
#define IDC_LIST_TROUBLESHOOTING 1047
#define IDC_LIST_SERVER 1061
#define IDC_LIST_LINK 1134
#define IDC_LIST_COUNTDOWN 1160
#define IDC_LIST_MAIN_MENU 1161

// A printer added by its port; the hidden texts hold the labels' texts.
#define IDC_ADD_PORT_TYPE 1007
#define IDC_ADD_PORT_NAME 1008
#define IDC_ADD_ADDRESS 1009
#define IDC_ADD_PORT_TYPE_LABEL 1016
#define IDC_ADD_PORT_NAME_LABEL 1017
#define IDC_ADD_ADDRESS_LABEL 1018
#define IDC_ADD_BROWSE_BUTTON 1019
#define IDC_ADD_FEEDER 1023
#define IDC_ADD_PARALLEL 1028
#define IDC_ADD_CONFIG_TEXT 1052
#define IDC_ADD_BROWSE 1149
#define IDC_ADD_CONFIG_LABEL 1151
#define IDC_ADD_PORT_TYPE_TEXT 1152
#define IDC_ADD_PORT_NAME_TEXT 1153
#define IDC_ADD_ADDRESS_TEXT 1154

// The printers' names, sharing and colour mode; the hidden texts hold the
// labels' texts.
#define IDC_SET_PRINTERS 1001
#define IDC_SET_SHARE 1020
#define IDC_SET_NAME 1022
#define IDC_SET_SHARE_NAME 1024
#define IDC_SET_DEFAULT 1025
#define IDC_SET_PASSWORD 1026
#define IDC_SET_APPLY 1027
#define IDC_SET_SHARE_NAME_LABEL 1029
#define IDC_SET_PS 1031
#define IDC_SET_PASSWORD_LABEL 1033
#define IDC_SET_MODE 1034
#define IDC_SET_NAME_LABEL 1053
#define IDC_SET_MODE_LABEL 1055
#define IDC_SET_FAX 1117
#define IDC_SET_ADVANCED 1142
#define IDC_SET_PRINTER_LABEL 1152
#define IDC_SET_PRINTER_TEXT 1155
#define IDC_SET_NAME_TEXT 1156
#define IDC_SET_SHARE_NAME_TEXT 1157
#define IDC_SET_MODE_TEXT 1158
#define IDC_SET_PASSWORD_TEXT 1159

// The USB installation.
#define IDC_USB_INSTALL 1032
#define IDC_USB_INSTRUCTIONS 1046
#define IDC_USB_PICTURE 1140
#define IDC_USB_LOGO 1141
#define IDC_USB_LINE 1300

// The subnet mask and gateway of a re-addressed printer.
#define IDC_SUBNET_MASK 1040
#define IDC_SUBNET_GATEWAY 1041
#define IDC_SUBNET_MASK_LABEL 1042
#define IDC_SUBNET_GATEWAY_LABEL 1043
#define IDC_SUBNET_TEXT 1044
