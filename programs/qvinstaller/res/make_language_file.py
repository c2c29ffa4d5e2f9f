#!/usr/bin/env python3
"""Writes the sample language file qvinstaller.xml: the installer's texts in
English and German (our own), and in each other language the configuration
tool speaks its product title, which the tool finds the installer's window
by. Run it after a change of the texts; the file is kept in the tree.

usage: make_language_file.py OUT.xml
"""
import sys
from xml.sax.saxutils import escape

# Each language's name in its own tongue: the same in every table.
LANGUAGE_NAMES = {
    "IDS_LANG_ENGLISH": "English",
    "IDS_LANG_FRENCH": "Français",
    "IDS_LANG_ITALIAN": "Italiano",
    "IDS_LANG_GERMAN": "Deutsch",
    "IDS_LANG_SPANISH": "Español",
    "IDS_LANG_DANISH": "Dansk",
    "IDS_LANG_DUTCH": "Nederlands",
    "IDS_LANG_NORWEGIAN": "Norsk",
    "IDS_LANG_SWEDISH": "Svenska",
    "IDS_LANG_JAPANESE": "日本語",
    "IDS_LANG_SIMPLIFIED_CHINESE": "简体中文",
    "IDS_LANG_TRADITIONAL_CHINESE": "繁體中文",
    "IDS_LANG_KOREAN": "한국어",
}

ENGLISH = {
    "IDS_TITLE_APP": "P7410 Printer Setting Utility",
    "IDS_STATIC_TEXT_NOTICE": "The search for your printer starts automatically in %d seconds.",
    "IDS_STATIC_TEXT_NOTICE2": "Turn the printer on and keep it near this computer. Click Next to start at once, or Main Menu to choose the set-up yourself.",
    "IDS_TIME_COUNT_DOWN": "seconds",
    "IDS_LINK_LICENSE_AGREEMENT": "License Agreement",
    "IDS_LINK_ENVIRONMENTAL_INFOMATION_NOTICE": "Environmental Information",
    "IDS_BTN_MAIN_MENU": "Main Menu",
    "IDS_BTN_NEXT": "&Next >",
    "IDS_BTN_BACK": "< &Back",
    "IDS_BTN_CANCEL": "Cancel",
    "IDS_BTN_OK": "OK",
    "IDS_EXIT": "Exit",
    "IDS_NO": "No",
    "IDS_YES": "Yes",
    "IDS_RETURN": "Return",
    "IDS_MSG_EXIT_CONFIRM": "Are you sure you want to cancel the set-up?",
    "MSG_START_ERROR": "Cannot configure settings. Information incorrect.",
    "MSG_ERR_ALREADY_STARTED": "This application is already running.",
    "MSG_INFO_FIREWALL": "If your firewall asks, allow the Printer Setting Utility to search the network for the printer.",
    "IDS_STATIC_NEW_PRINTER": "New Printer",
    "IDS_STATIC_EXISTING_PRINTER": "Existing Printer",
    "IDS_STATIC_SUPPORT_PRINTER": "Support",
    "IDS_LINK_USER_GUIDE": "User's Guide",
    "IDS_LINK_TROUBLE_SHOOTING_GUIDE": "Troubleshooting Guide",
    "IDS_LINK_PRODUCT_FEATURES": "Product Features",
    "IDS_LINK_INSTRALLATION_VIDEO": "Installation Video",
    "IDS_STATIC_SETUP": "Set Up",
    "IDS_STATIC_WANT_SETUP_PRINTER": "Set up a new printer",
    "IDS_STATIC_INSTALL_DRIVER": "Install Software",
    "IDS_STATIC_WANT_INSTALL_PRINTER": "Use a printer already set up",
    "IDS_STATIC_CHANGE_PRINTER": "Settings",
    "IDS_STATIC_WANT_CHANGE_PRINTER": "Change the printer's settings",
    **LANGUAGE_NAMES,
    "IDS_STATIC_DLG_TLT_CONNECTION": "How Is the Printer Connected?",
    "IDS_STATIC_ETHERNET": "Ethernet",
    "IDS_STATIC_USB": "USB",
    "IDS_STATIC_WIRELESS": "Wireless",
    "IDS_STATIC_SELCONNECTION_HINT1": "The printer's wireless adapter must be attached.",
    "IDS_STATIC_SELCONNECTION_HINT2": "Remove any cable from the printer first.",
    "IDS_STATIC_DLG_TLT_NETWORK": "Connect the Printer to the Network",
    "IDS_STATIC_CONNECT_TO_NETWORK_HINT": "Connect the printer to your router with a LAN cable, then click Next.",
    "IDS_BTN_ADVANCED": "&Advanced",
    "IDS_STATIC_DLG_TLT_SEARCHING": "Looking for Printer",
    "IDS_STATIC_DLG_TLT_FOUND": "Printer Found",
    "IDS_STATIC_FOUND_DEVICE": "Printer: %s    Serial number: %s    MAC address: %s",
    "IDS_STATIC_CONNECT_TO": "The printer will join the wireless network",
    "IDS_BTN_DIFFERENCE_ACCESS_POINT": "Use another access point",
    "IDS_STATIC_CONNECT_TO2": "Give the printer a name on this computer.",
    "IDS_STATIC_PRINTER_NAME_HINT": "Printer name (up to 62 characters):",
    "IDS_BTN_INSTALL": "&Install",
    "IDS_MSG_INVALID_NAME": "The printer name is not valid.",
    "IDS_MSG_ALREADY_USED": "That name is already used by another printer.",
    "IDS_STATIC_CONNECT_TITLE": "Connecting the printer to the network...",
    "IDS_STATIC_DLG_TLT_FOUND_NG": "The Printer Could Not Be Set Up",
    "IDS_STATIC_FOUND_NG_MSG1": "The printer was found, but it could not join the wireless network.",
    "IDS_STATIC_FOUND_NG_MSG2": "Check that the access point is on and within reach of the printer.",
    "IDS_STATIC_FOUND_NG_MSG3": "You can connect the printer to the access point with its WPS button instead.",
    "IDS_BTN_SETUPNG_CONNECT_TO_ACCESS_POINT": "Use the &WPS button",
    "IDS_BTN_FINISH": "&Finish",
    "IDS_STATIC_DLG_TLT_WPS": "Press WPS on the Printer, Then on the Router",
    "IDS_STATIC_WPS_HINT_TITLE": "Step 1: On the printer",
    "IDS_STATIC_WPS_HINT": "Press and hold the Wi-Fi | WPS button on the printer for 2 seconds.",
    "IDS_STATIC_WPS_HINT1_TITLE": "Step 2: On the router",
    "IDS_STATIC_WPS_HINT1": "When the LED on the printer flashes, press and hold the WPS button on the router for 2 seconds.",
    "IDS_BTN_CLICK_HERE": "Click here if your router has no WPS button (Manual settings)",
    "IDS_BTN_MANUAL": "Manual settings",
    "IDS_STATIC_DLG_TLT_WIRELESS": "Check the Wireless Connection",
    "IDS_STATIC_WL_MSG1": "When the printer has joined the access point, the Wi-Fi lamp on its operating panel stays lit.",
    "IDS_STATIC_WL_MSG2": "This can take up to two minutes.",
    "IDS_STATIC_WL_MSG3": "If the lamp is lit, click Next: the printer is searched for on the network and its software installed.",
    "IDS_STATIC_WL_MSG4": "If the lamp keeps flashing or goes out, the printer could not join the access point.",
    "IDS_STATIC_WL_MSG5": "Click Manual settings to set the printer up over a USB cable instead.",
    "IDS_STATIC_LICENSE_AGREEMENT": "License Agreement",
    "IDS_RADIO_ACCEPT": "I &accept the terms of the license agreement",
    "IDS_RADIO_NOT_ACCEPT": "I &do not accept the terms of the license agreement",
    "IDS_STATIC_DLG_TLT_CONNECT_USB": "Connect the USB Cable",
    "IDS_STATIC_USB_HINT_TITLE": "Once the printer is connected with a USB cable, the next screen appears.",
    "IDS_DISCONNECT_DLG_TITLE": "Connect One Printer Only",
    "IDS_DISCONNECT_MANUAL": "More than one printer was found.\nConnect the USB cable only to the printer you want to set up.",
    "IDS_STATIC_PLS_WAIT": "Please wait...",
    "IDS_STATIC_DLG_WIFI_STATUS": "Check the Printer's Wi-Fi Status",
    "IDS_STATIC_CONNFIRM_WIFI_STATUS_HINT": "Check that the Wi-Fi icon shows on the printer's operating panel, then click \"Next\".\n\nIf the icon does not show:\n\nStep 1. Attach the wireless adapter to the printer.\nStep 2. Remove any USB or Ethernet cable from the printer.\nStep 3. Turn the printer off and on again.",
    "IDS_STATIC_LOT4_SETTING": "Environmental Information",
    "IDS_CHECKBOX_LOT4": "Use the power-saving settings",
}

GERMAN = {
    "IDS_TITLE_APP": "P7410 Druckereinrichtung",
    "IDS_STATIC_TEXT_NOTICE": "Die Suche nach Ihrem Drucker beginnt automatisch in %d Sekunden.",
    "IDS_STATIC_TEXT_NOTICE2": "Schalten Sie den Drucker ein und stellen Sie ihn in die Nähe dieses Computers. Klicken Sie auf Weiter, um sofort zu beginnen, oder auf Hauptmenü, um die Einrichtung selbst zu wählen.",
    "IDS_TIME_COUNT_DOWN": "Sek.",
    "IDS_LINK_LICENSE_AGREEMENT": "Lizenzvertrag",
    "IDS_LINK_ENVIRONMENTAL_INFOMATION_NOTICE": "Umweltinformationen",
    "IDS_BTN_MAIN_MENU": "Hauptmenü",
    "IDS_BTN_NEXT": "&Weiter >",
    "IDS_BTN_BACK": "< &Zurück",
    "IDS_BTN_CANCEL": "Abbrechen",
    "IDS_BTN_OK": "OK",
    "IDS_EXIT": "Beenden",
    "IDS_NO": "Nein",
    "IDS_YES": "Ja",
    "IDS_RETURN": "Zurück",
    "IDS_MSG_EXIT_CONFIRM": "Möchten Sie die Einrichtung wirklich abbrechen?",
    "MSG_START_ERROR": "Die Einstellungen können nicht vorgenommen werden. Die Angaben sind falsch.",
    "MSG_ERR_ALREADY_STARTED": "Dieses Programm läuft bereits.",
    "MSG_INFO_FIREWALL": "Wenn Ihre Firewall fragt, erlauben Sie der Druckereinrichtung, das Netzwerk nach dem Drucker zu durchsuchen.",
    "IDS_STATIC_NEW_PRINTER": "Neuer Drucker",
    "IDS_STATIC_EXISTING_PRINTER": "Eingerichtet",
    "IDS_STATIC_SUPPORT_PRINTER": "Hilfe",
    "IDS_LINK_USER_GUIDE": "Benutzerhandbuch",
    "IDS_LINK_TROUBLE_SHOOTING_GUIDE": "Fehlerbehebung",
    "IDS_LINK_PRODUCT_FEATURES": "Produktmerkmale",
    "IDS_LINK_INSTRALLATION_VIDEO": "Installationsvideo",
    "IDS_STATIC_SETUP": "Einrichten",
    "IDS_STATIC_WANT_SETUP_PRINTER": "Einen neuen Drucker einrichten",
    "IDS_STATIC_INSTALL_DRIVER": "Installieren",
    "IDS_STATIC_WANT_INSTALL_PRINTER": "Vorhandenen Drucker nutzen",
    "IDS_STATIC_CHANGE_PRINTER": "Einstellungen",
    "IDS_STATIC_WANT_CHANGE_PRINTER": "Druckereinstellungen ändern",
    **LANGUAGE_NAMES,
    "IDS_STATIC_DLG_TLT_CONNECTION": "Wie ist der Drucker angeschlossen?",
    "IDS_STATIC_ETHERNET": "Ethernet",
    "IDS_STATIC_USB": "USB",
    "IDS_STATIC_WIRELESS": "Drahtlos",
    "IDS_STATIC_SELCONNECTION_HINT1": "Der WLAN-Adapter des Druckers muss angebracht sein.",
    "IDS_STATIC_SELCONNECTION_HINT2": "Entfernen Sie zuerst alle Kabel vom Drucker.",
    "IDS_STATIC_DLG_TLT_NETWORK": "Drucker mit dem Netzwerk verbinden",
    "IDS_STATIC_CONNECT_TO_NETWORK_HINT": "Drucker per LAN-Kabel mit dem Router verbinden, dann auf Weiter klicken.",
    "IDS_BTN_ADVANCED": "&Erweitert",
    "IDS_STATIC_DLG_TLT_SEARCHING": "Drucker wird gesucht",
    "IDS_STATIC_DLG_TLT_FOUND": "Drucker gefunden",
    "IDS_STATIC_FOUND_DEVICE": "Drucker: %s    Seriennummer: %s    MAC-Adresse: %s",
    "IDS_STATIC_CONNECT_TO": "Der Drucker tritt dem Funknetz bei",
    "IDS_BTN_DIFFERENCE_ACCESS_POINT": "Anderen Zugangspunkt verwenden",
    "IDS_STATIC_CONNECT_TO2": "Benennen Sie den Drucker für diesen PC.",
    "IDS_STATIC_PRINTER_NAME_HINT": "Druckername (bis zu 62 Zeichen):",
    "IDS_BTN_INSTALL": "&Installieren",
    "IDS_MSG_INVALID_NAME": "Der Druckername ist ungültig.",
    "IDS_MSG_ALREADY_USED": "Dieser Name wird bereits von einem anderen Drucker verwendet.",
    "IDS_STATIC_CONNECT_TITLE": "Der Drucker wird mit dem Netzwerk verbunden...",
    "IDS_STATIC_DLG_TLT_FOUND_NG": "Der Drucker konnte nicht eingerichtet werden",
    "IDS_STATIC_FOUND_NG_MSG1": "Der Drucker wurde gefunden, konnte dem Funknetz aber nicht beitreten.",
    "IDS_STATIC_FOUND_NG_MSG2": "Prüfen Sie, ob der Zugangspunkt eingeschaltet und in Reichweite des Druckers ist.",
    "IDS_STATIC_FOUND_NG_MSG3": "Sie können den Drucker stattdessen mit seiner WPS-Taste verbinden.",
    "IDS_BTN_SETUPNG_CONNECT_TO_ACCESS_POINT": "&WPS-Taste verwenden",
    "IDS_BTN_FINISH": "&Fertig stellen",
    "IDS_STATIC_DLG_TLT_WPS": "WPS am Drucker, dann am Router drücken",
    "IDS_STATIC_WPS_HINT_TITLE": "Schritt 1: Am Drucker",
    "IDS_STATIC_WPS_HINT": "Halten Sie die Taste Wi-Fi | WPS am Drucker 2 Sekunden lang gedrückt.",
    "IDS_STATIC_WPS_HINT1_TITLE": "Schritt 2: Am Router",
    "IDS_STATIC_WPS_HINT1": "Wenn die LED am Drucker blinkt, halten Sie die WPS-Taste am Router 2 Sekunden lang gedrückt.",
    "IDS_BTN_CLICK_HERE": "Klicken Sie hier, wenn Ihr Router keine WPS-Taste hat (Manuell einrichten)",
    "IDS_BTN_MANUAL": "Manuell einrichten",
    "IDS_STATIC_DLG_TLT_WIRELESS": "Drahtlose Verbindung prüfen",
    "IDS_STATIC_WL_MSG1": "Hat der Drucker sich mit dem Zugangspunkt verbunden, leuchtet die WLAN-Lampe an seinem Bedienfeld dauerhaft.",
    "IDS_STATIC_WL_MSG2": "Das kann bis zu zwei Minuten dauern.",
    "IDS_STATIC_WL_MSG3": "Leuchtet die Lampe, klicken Sie auf Weiter: Der Drucker wird im Netzwerk gesucht und seine Software installiert.",
    "IDS_STATIC_WL_MSG4": "Blinkt die Lampe weiter oder erlischt sie, konnte der Drucker sich nicht verbinden.",
    "IDS_STATIC_WL_MSG5": "Klicken Sie auf Manuell einrichten, um den Drucker stattdessen über ein USB-Kabel einzurichten.",
    "IDS_STATIC_LICENSE_AGREEMENT": "Lizenzvertrag",
    "IDS_RADIO_ACCEPT": "Ich &akzeptiere die Bedingungen des Lizenzvertrags",
    "IDS_RADIO_NOT_ACCEPT": "Ich akzeptiere die Bedingungen des Lizenzvertrags &nicht",
    "IDS_STATIC_DLG_TLT_CONNECT_USB": "USB-Kabel anschließen",
    "IDS_STATIC_USB_HINT_TITLE": "Sobald der Drucker mit einem USB-Kabel angeschlossen ist, erscheint die nächste Seite.",
    "IDS_DISCONNECT_DLG_TITLE": "Nur einen Drucker anschließen",
    "IDS_DISCONNECT_MANUAL": "Es wurde mehr als ein Drucker gefunden.\nSchließen Sie das USB-Kabel nur an den Drucker an, den Sie einrichten möchten.",
    "IDS_STATIC_PLS_WAIT": "Bitte warten...",
    "IDS_STATIC_DLG_WIFI_STATUS": "WLAN-Status prüfen",
    "IDS_STATIC_CONNFIRM_WIFI_STATUS_HINT": "Prüfen Sie, ob das WLAN-Symbol am Bedienfeld des Druckers erscheint, und klicken Sie dann auf \"Weiter\".\n\nErscheint das Symbol nicht:\n\nSchritt 1. Bringen Sie den WLAN-Adapter am Drucker an.\nSchritt 2. Entfernen Sie USB- und Ethernet-Kabel vom Drucker.\nSchritt 3. Schalten Sie den Drucker aus und wieder ein.",
    "IDS_STATIC_LOT4_SETTING": "Umweltinformationen",
    "IDS_CHECKBOX_LOT4": "Energiespareinstellungen verwenden",
}

# The configuration tool's product title in its other languages.
TOOL_TITLES = {
    1030: "P7410 Printeropsætning",
    1036: "P7410 Réglages imprimante",
    1040: "P7410 Utilità stampante",
    1041: "P7410 プリンター設定",
    1043: "P7410 Printerinstellingen",
    1044: "P7410 Skriveroppsett",
    1053: "P7410 Skrivarinställningar",
    2052: "P7410 打印机设置实用程序",
    3082: "P7410 Ajustes de impresora",
}


def table(code, texts):
    lines = ["  <lan>", "    <code>%d</code>" % code]
    for key, text in texts.items():
        lines.append("    <item><name>%s</name><localizeString>%s</localizeString></item>" % (key, escape(text)))
    lines.append("  </lan>")
    return lines


def main():
    assert set(ENGLISH) == set(GERMAN), set(ENGLISH) ^ set(GERMAN)
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           "<!-- The installer's texts: English and German, and the configuration tool's title in its other languages."
           " Written by res/make_language_file.py. -->",
           "<texts>"]
    out += table(1033, ENGLISH)
    out += table(1031, GERMAN)
    for code, title in TOOL_TITLES.items():
        out += table(code, {"IDS_TITLE_APP": title})
    out.append("</texts>")
    with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
