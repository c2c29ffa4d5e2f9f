// Ids of the configuration tool's resources: its templates and their
// controls, the names its resource script (res/actool_ui.rc) and its pages
// share.
#pragma once

#define IDD_ACTOOL_FRAME 30001

// The wizard's pages, and the boxes over them.
#define IDD_PAGE_IP 30003
#define IDD_PAGE_WELCOME 30006
#define IDD_PAGE_METHOD 30007
#define IDD_PAGE_CONNECT_USB 30008
#define IDD_PAGE_DISCONNECT 30009
#define IDD_PAGE_PRINTERS 30010
#define IDD_ADDRESS 30011
#define IDD_PAGE_FAX 30012
#define IDD_PAGE_AP_KEY 30013
#define IDD_PAGE_CONFIRM 30014
#define IDD_PAGE_COMPLETE 30015
#define IDD_PAGE_FAX_CHECK 30016
#define IDD_PAGE_ACCESS_POINTS 30017
#define IDD_PAGE_WIRELESS 30018
#define IDD_PAGE_FIXED_SSID 30019
#define IDD_PAGE_CONNECT_LAN 30020
#define IDD_PAGE_CHECK_IP 30021
#define IDD_SETTING_NOW 30022
#define IDD_PAGE_INCORRECT_IP 30024
#define IDD_PAGE_CHECK_WIRELESS 30025
#define IDD_PAGE_WIRELESS_FAILED 30026
#define IDD_PAGE_DEFAULT_IP 30027
#define IDD_PAGE_PULL_OUT_USB 30028
#define IDD_PAGE_TELEPHONE 171
#define IDD_SEARCH_WAIT 137

// Every page's: Back is the picture button in the band, Next (Apply,
// Finish) the push button.
#define IDC_PAGE_BACK 1
#define IDC_PAGE_NEXT 2
#define IDC_PAGE_SUBTITLE 1002
#define IDC_PAGE_TEXT 1003
#define IDC_PAGE_FLOW 1004
#define IDC_PAGE_BANNER 1005

// The welcome page's choices, each with its note.
#define IDC_WELCOME_IP 1036
#define IDC_WELCOME_FAX 1037
#define IDC_WELCOME_WIRELESS 1038
#define IDC_WELCOME_IP_NOTE 1039
#define IDC_WELCOME_FAX_NOTE 1040
#define IDC_WELCOME_WIRELESS_NOTE 1041

// Whether the printer is on the network now.
#define IDC_METHOD_YES 1042
#define IDC_METHOD_NO 1043
#define IDC_METHOD_NOTE 1044

// The cable and line pages' pictures.
#define IDC_PULL_OUT_PICTURE 1161
#define IDC_LINE_PICTURE 1171
#define IDC_DISCONNECT_PICTURE 1172
#define IDC_CONNECT_PICTURE 1173

// The printers found.
#define IDC_PRINTERS_LABEL 1047
#define IDC_PRINTERS_LIST 1048
#define IDC_PRINTERS_REFRESH 1049
#define IDC_PRINTERS_ADDRESS 1050
#define IDC_PRINTERS_IPV6 1105

// The address typed for a printer not listed.
#define IDC_ADDRESS_EDIT 1051
#define IDC_ADDRESS_LABEL 1052
#define IDC_ADDRESS_MESSAGE 1053
#define IDC_ADDRESS_TITLE 1056

// The search's wait box.
#define IDC_SEARCH_WAIT_TEXT 1103

// The access points found.
#define IDC_AP_LIST 1114
#define IDC_AP_REFRESH 1115
#define IDC_AP_ADVANCED 1150

// The key of the access point chosen.
#define IDC_APKEY_SSID_LABEL 1134
#define IDC_APKEY_KEY_LABEL 1135
#define IDC_APKEY_KEY 1137
#define IDC_APKEY_SSID 1139
#define IDC_APKEY_SHOW_KEY 1154
#define IDC_APKEY_NOTE 1168

// The wireless settings typed, or with the network name given.
#define IDC_WL_SSID_LABEL 1075
#define IDC_WL_SSID 1076
#define IDC_WL_SSID_TIP 1077
#define IDC_WL_INFRASTRUCTURE 1079
#define IDC_WL_AD_HOC 1080
#define IDC_WL_TYPE_TIP 1081
#define IDC_WL_PROTOCOL_LABEL 1083
#define IDC_WL_PROTOCOL 1084
#define IDC_WL_KEY_INDEX 1085
#define IDC_WL_KEY_INDEX_LABEL 1086
#define IDC_WL_KEY_LABEL 1087
#define IDC_WL_KEY 1088
#define IDC_WL_PROTOCOL_TIP 1089
#define IDC_WL_SHOW_KEY 1154

// The checks after a send; the text over the bar is in no template.
#define IDC_CHECK_PROGRESS 1147
#define IDC_CHECK_PROGRESS_TEXT 1149

// The join that failed; the retry line carries its own link.
#define IDC_BADWL_TEXT 1156
#define IDC_BADWL_RETRY_LINK 1157
#define IDC_BADWL_RETRY 1158
#define IDC_BADWL_CODE 1159

// The default IP settings.
#define IDC_DEFIP_HEADING 1162
#define IDC_DEFIP_MODE 1163
#define IDC_DEFIP_TYPE_LABEL 1164
#define IDC_DEFIP_TYPE 1165
#define IDC_DEFIP_MODE_LABEL 1166
#define IDC_DEFIP_ADVANCED 1167

// The IP settings.
#define IDC_IP_MODE_LABEL 1012
#define IDC_IP_MODE_TIP 1014
#define IDC_IP_V4_HEADING 1015
#define IDC_IP_V4_TIP 1016
#define IDC_IP_V4_TYPE_LABEL 1017
#define IDC_IP_V4_TYPE 1018
#define IDC_IP_ADDRESS_LABEL 1019
#define IDC_IP_ADDRESS 1020
#define IDC_IP_MASK_LABEL 1021
#define IDC_IP_MASK 1022
#define IDC_IP_GATEWAY_LABEL 1023
#define IDC_IP_GATEWAY 1024
#define IDC_IP_V6_HEADING 1026
#define IDC_IP_V6_MANUAL 1027
#define IDC_IP_V6_ADDRESS_LABEL 1028
#define IDC_IP_V6_ADDRESS 1029
#define IDC_IP_V6_SLASH 1030
#define IDC_IP_V6_PREFIX 1031
#define IDC_IP_V6_GATEWAY_LABEL 1032
#define IDC_IP_V6_GATEWAY 1033
#define IDC_IP_V6_TIP 1034
#define IDC_IP_MODE 1090

// The fax settings, each row its label, its entry and its tip.
#define IDC_FAX_COUNTRY_LABEL 1054
#define IDC_FAX_COUNTRY 1055
#define IDC_FAX_COUNTRY_TIP 1056
#define IDC_FAX_LINE_LABEL 1057
#define IDC_FAX_LINE 1058
#define IDC_FAX_LINE_TIP 1059
#define IDC_FAX_DIAL_LABEL 1060
#define IDC_FAX_DIAL 1061
#define IDC_FAX_DIAL_TIP 1062
#define IDC_FAX_RECEIVE_LABEL 1063
#define IDC_FAX_RECEIVE 1064
#define IDC_FAX_RECEIVE_TIP 1065
#define IDC_FAX_DRPD_LABEL 1066
#define IDC_FAX_DRPD 1067
#define IDC_FAX_DRPD_TIP 1068
#define IDC_FAX_HEADER_LABEL 1069
#define IDC_FAX_HEADER 1070
#define IDC_FAX_HEADER_TIP 1071
#define IDC_FAX_NUMBER 1072
#define IDC_FAX_NUMBER_LABEL 1073
#define IDC_FAX_NUMBER_TIP 1074
#define IDC_FAX_OFF 1095

// The summary before the send.
#define IDC_CONFIRM_SUMMARY 1091
#define IDC_CONFIRM_PANEL_LANGUAGE 1099
#define IDC_CONFIRM_PANEL_LANGUAGE_LABEL 1100

// The read-back that failed.
#define IDC_BADIP_TEXT 1153
#define IDC_BADIP_CODE 1160

// The end of the run.
#define IDC_DONE_TEXT 1092
#define IDC_DONE_ANOTHER 1093
#define IDC_DONE_OTHER 1094
#define IDC_DONE_NOTE 1102

// The progress of a send.
#define IDC_SETTING_NOW_TEXT 1004
#define IDC_SETTING_NOW_TITLE 1005
#define IDC_SETTING_NOW_PROGRESS 1174
