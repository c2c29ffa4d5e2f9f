// What the test agents serve: a P7410 printer (its Host Resources and
// Printer MIB tables and its private objects, all from snmpd's override
// lines) and the SNMPv3 users the tests log in as.
#pragma once

#include <string>
#include <vector>

#include "PSWDeviceOption.h"
#include "snmp_agent.h"

namespace qvsnmptest {

// SNMPv3 users of every test agent, all with write access; the level is
// "priv" for a user with a privacy protocol, else "auth".
struct V3User {
  // The name is never null here, and AddUser passes it on unchanged. The name, auth and auth_pass
  // fields must be set for each user, because only the two privacy fields get a null check.
  const char* name;
  const char* auth;   // "MD5" or "SHA"
  const char* auth_pass;
  // A null here is what makes a user "auth" only. Set priv and priv_pass together or leave both
  // null, as kAuthOnlyUser does.
  const char* priv;   // "DES", "AES" or nullptr
  const char* priv_pass;
};
// The search tests give their bridged agents this user alone and fill a PSWUsmParams from its name
// and pass phrases. They choose the MD5 and DES codes by hand, so a change of protocol here has to
// be made there too.
inline const V3User kFactoryUser = {"Ndrivers", "MD5", "7podLuWKIxaN52ocos9y", "DES", "KLOPA58vedIrnobmi3zu"};
inline const V3User kShaAesUser = {"shaaes", "SHA", "sha-auth-phrase-1", "AES", "aes-priv-phrase-1"};
// Both privacy fields are null, so AddUser turns them into empty strings before the snmpd lines
// are made.
inline const V3User kAuthOnlyUser = {"authonly", "MD5", "md5-auth-only-1", nullptr, nullptr};
inline const V3User kLocalUser = {"siteadmin", "SHA", "site-auth-phrase", "AES", "site-priv-phrase"};

// Appends to the lines and leaves those already there untouched, so it can be called once per user
// on one list. The pointer must not be null.
inline void AddUser(std::vector<std::string>* lines, const V3User& u) {
  // The privacy fields are the only ones that may be null. They become empty text here, so no null
  // pointer goes into the SnmpdUser.
  const qvtest::SnmpdUser user = {u.name, u.auth, u.auth_pass, u.priv != nullptr ? u.priv : "",
                                  u.priv_pass != nullptr ? u.priv_pass : "", true};
  // The range-for keeps the returned list alive until the loop ends, so its strings can be moved
  // out instead of copied.
  for (std::string& line : qvtest::UserLines(user)) lines->push_back(std::move(line));
}

// A new user constant reaches the printer agent only when it is added to this list. The loop goes
// over pointers, so the constants themselves are not copied.
inline void AddUsers(std::vector<std::string>* lines) {
  for (const V3User* u : {&kFactoryUser, &kShaAesUser, &kAuthOnlyUser, &kLocalUser}) AddUser(lines, *u);
}

// The printer's objects. Texts that the tests compare are named here.
inline const char* const kRomVersion = "Printer Controller v2.14.7 - Processor ARM";
// PrinterObjects puts this text into the serial number line, so a test that compares with the
// constant follows any change made here.
inline const char* const kSerialNumber = "QV7410-000123";
// The bytes c3 bc are the UTF-8 form of one letter, u with diaeresis. A hex escape takes in every
// hex digit that follows, and it ends here because "r" is not one. A letter from a to f in that
// place would become part of the escape. Tray 1 serves this text as its description.
inline const char* const kDescriptionUtf8 = "Kassette f\xc3\xbcr A4";

// Builds the list in three steps: the fixed lines up to the localization entry, then sixteen
// generated lines for each tray, then the remaining fixed lines. Each entry is one complete snmpd
// directive of the form "override OID type value". An object takes SET requests only where the
// line says -rw, which here means the two job cancel objects. The list is returned by value, so a
// caller may add its own lines without touching another agent.
inline std::vector<std::string> PrinterObjects() {
  std::vector<std::string> o = {
      // Host Resources: memory, storage, devices, printer.
      "override .1.3.6.1.2.1.25.2.2.0 integer 1535",
      // The Printer MIB's life page count (prtMarkerLifeCount), a Counter32.
      "override .1.3.6.1.2.1.43.10.2.1.4.1.1 counter 48213",
      "override .1.3.6.1.2.1.25.2.3.1.1.1 integer 1",
      "override .1.3.6.1.2.1.25.2.3.1.1.2 integer 2",
      "override .1.3.6.1.2.1.25.2.3.1.1.3 integer 3",
      "override .1.3.6.1.2.1.25.2.3.1.2.1 object_id .1.3.6.1.2.1.25.2.1.2",
      "override .1.3.6.1.2.1.25.2.3.1.2.2 object_id .1.3.6.1.2.1.25.2.1.8",
      "override .1.3.6.1.2.1.25.2.3.1.2.3 object_id .1.3.6.1.2.1.25.2.1.9",
      "override .1.3.6.1.2.1.25.2.3.1.3.1 octet_str \"Main memory\"",
      "override .1.3.6.1.2.1.25.2.3.1.3.2 octet_str \"RAM disk\"",
      "override .1.3.6.1.2.1.25.2.3.1.3.3 octet_str \"Job spool\"",
      "override .1.3.6.1.2.1.25.2.3.1.4.1 integer 1024",
      "override .1.3.6.1.2.1.25.2.3.1.4.2 integer 1024",
      "override .1.3.6.1.2.1.25.2.3.1.4.3 integer 512",
      "override .1.3.6.1.2.1.25.2.3.1.5.1 integer 131072",
      "override .1.3.6.1.2.1.25.2.3.1.5.2 integer 16384",
      "override .1.3.6.1.2.1.25.2.3.1.5.3 integer 1000",
      "override .1.3.6.1.2.1.25.3.2.1.1.1 integer 1",
      "override .1.3.6.1.2.1.25.3.2.1.1.102 integer 102",
      "override .1.3.6.1.2.1.25.3.2.1.1.104 integer 104",
      "override .1.3.6.1.2.1.25.3.2.1.1.105 integer 105",
      "override .1.3.6.1.2.1.25.3.2.1.2.1 object_id .1.3.6.1.2.1.25.3.1.5",
      "override .1.3.6.1.2.1.25.3.2.1.2.102 object_id .1.3.6.1.4.1.32473.1.8.52.2.102",
      "override .1.3.6.1.2.1.25.3.2.1.2.104 object_id .1.3.6.1.2.1.25.3.1.22",
      "override .1.3.6.1.2.1.25.3.2.1.2.105 object_id .1.3.6.1.4.1.32473.1.8.52.2.151",
      std::string("override .1.3.6.1.2.1.25.3.2.1.3.1 octet_str \"") + kRomVersion + "\"",
      "override .1.3.6.1.2.1.25.3.2.1.3.102 octet_str \"Scanner Unit\"",
      "override .1.3.6.1.2.1.25.3.2.1.3.104 octet_str \"FAX Unit\"",
      "override .1.3.6.1.2.1.25.3.2.1.3.105 octet_str \"Finisher\"",
      "override .1.3.6.1.2.1.25.3.2.1.5.1 integer 2",
      "override .1.3.6.1.2.1.25.3.2.1.5.102 integer 2",
      "override .1.3.6.1.2.1.25.3.2.1.5.104 integer 5",
      "override .1.3.6.1.2.1.25.3.2.1.5.105 integer 2",
      "override .1.3.6.1.2.1.25.3.5.1.1.1 integer 3",
      "override .1.3.6.1.2.1.25.3.5.1.2.1 octet_str 0x0040",
      // Printer MIB: general, localization, input, output, supplies, media path, alerts.
      "override .1.3.6.1.2.1.43.5.1.1.2.1 integer 1",
      std::string("override .1.3.6.1.2.1.43.5.1.1.17.1 octet_str \"") + kSerialNumber + "\"",
      "override .1.3.6.1.2.1.43.7.1.1.4.1.1 integer 106",
  };
  // prtInputTable, columns .2 to .22 of three trays.
  struct Tray {
    // The row part of the OID, device index and then tray index. It follows the column number, so
    // "1.2" is the second tray of device 1.
    const char* index;
    // The unit field says how feed and xfeed are measured, and capacity_unit how maximum and level
    // are counted. Change a number together with its unit: in the Printer MIB unit 4 is
    // micrometres and unit 3 is ten-thousandths of an inch, so 297000 in Tray 1 is 297 mm while
    // 110000 in Tray 2 is 11 inches.
    int type, unit, feed, xfeed, capacity_unit, maximum, level;
    const char *media_name, *name, *model, *description, *media_type, *colour;
  };
  // The rows differ in how they report the level. Tray 1 counts 125 of 250 sheets, which is 50
  // percent. The bypass gives -2, a code in place of a count, and Tray 2 uses a different capacity
  // unit.
  const Tray trays[] = {
      {"1.1", 4, 4, 297000, 210000, 8, 250, 125, "iso-a4-white", "Tray 1", "PF-250", kDescriptionUtf8, "stationery",
       "white"},
      {"1.2", 5, 4, 210000, 297000, 8, 100, -2, "na-letter", "Bypass", "MPT", "Multi-purpose tray", "plain",
       "white"},
      {"1.3", 4, 3, 110000, 85000, 19, 100, 60, "na-letter", "Tray 2", "PF-500", "Lower tray", "plain", "blue"},
  };
  // Ends in a dot so that the column number can follow directly. Column 9 of Tray 1 becomes
  // "override .1.3.6.1.2.1.43.8.2.1.9.1.1 integer 250".
  const std::string in = "override .1.3.6.1.2.1.43.8.2.1.";
  for (const Tray& t : trays) {
    // Both lambdas hold references to the list, the prefix and the current tray, so they are made
    // anew for each row and must not outlive the pass.
    auto integer = [&](int column, int value) {
      o.push_back(in + std::to_string(column) + "." + t.index + " integer " + std::to_string(value));
    };
    // The value goes between the quotation marks as it stands, so a tray text must not contain a
    // quotation mark itself.
    auto text = [&](int column, const char* value) {
      o.push_back(in + std::to_string(column) + "." + t.index + " octet_str \"" + value + "\"");
    };
    integer(2, t.type);
    integer(3, t.unit);
    integer(4, t.feed);
    integer(5, t.xfeed);
    // The same measurements again: columns 4 and 5 are the declared size and columns 6 and 7 the
    // chosen one. Here they always agree, so these trays cannot show which pair a reader takes.
    integer(6, t.feed);
    integer(7, t.xfeed);
    integer(8, t.capacity_unit);
    integer(9, t.maximum);
    integer(10, t.level);
    // The status column, zero for each tray whatever its level is.
    integer(11, 0);
    text(12, t.media_name);
    text(13, t.name);
    // Columns 14, 16, 17, 19 and 20 get no line, so the numbers jump from here on.
    text(15, t.model);
    text(18, t.description);
    text(21, t.media_type);
    text(22, t.colour);
  }
  // Some lines belong together. The job rows hold numbers that match the index of a string table
  // line: job 1 has 10 and 20, found there as "Print" and "Completed", so renumber both sides at
  // once. The uinteger 4000000000 lies above 2147483647 and does not fit a signed 32-bit number.
  // In the job cancel lines the end of the OID is a length and then character codes: 2.65.66 is
  // two characters, "AB".
  const std::vector<std::string> rest = {
      "override .1.3.6.1.2.1.43.9.2.1.2.1.1 integer 3",
      "override .1.3.6.1.2.1.43.9.2.1.2.1.2 integer 4",
      "override .1.3.6.1.2.1.43.9.2.1.6.1.1 integer 0",
      "override .1.3.6.1.2.1.43.9.2.1.6.1.2 integer 2",
      "override .1.3.6.1.2.1.43.9.2.1.7.1.1 octet_str \"Face Down\"",
      "override .1.3.6.1.2.1.43.9.2.1.7.1.2 octet_str \"Face Up\"",
      "override .1.3.6.1.2.1.43.9.2.1.12.1.1 octet_str \"Main output bin\"",
      "override .1.3.6.1.2.1.43.9.2.1.12.1.2 octet_str \"Rear output\"",
      "override .1.3.6.1.2.1.43.9.2.1.24.1.1 integer 3",
      "override .1.3.6.1.2.1.43.9.2.1.24.1.2 integer 2",
      "override .1.3.6.1.2.1.43.11.1.1.5.1.1 integer 3",
      "override .1.3.6.1.2.1.43.11.1.1.5.1.2 integer 4",
      "override .1.3.6.1.2.1.43.11.1.1.6.1.1 octet_str \"Black Toner Cartridge\"",
      "override .1.3.6.1.2.1.43.11.1.1.6.1.2 octet_str \"Waste Toner Box\"",
      "override .1.3.6.1.2.1.43.11.1.1.7.1.1 integer 19",
      "override .1.3.6.1.2.1.43.11.1.1.7.1.2 integer 19",
      "override .1.3.6.1.2.1.43.11.1.1.8.1.1 integer 100",
      "override .1.3.6.1.2.1.43.11.1.1.8.1.2 integer 100",
      "override .1.3.6.1.2.1.43.11.1.1.9.1.1 integer 64",
      "override .1.3.6.1.2.1.43.11.1.1.9.1.2 integer 10",
      "override .1.3.6.1.2.1.43.13.4.1.9.1.1 integer 2",
      "override .1.3.6.1.2.1.43.13.4.1.9.1.2 integer 4",
      "override .1.3.6.1.2.1.43.18.1.1.2.1.1 integer 3",
      "override .1.3.6.1.2.1.43.18.1.1.2.1.2 integer 4",
      "override .1.3.6.1.2.1.43.18.1.1.4.1.1 integer 8",
      "override .1.3.6.1.2.1.43.18.1.1.4.1.2 integer 11",
      "override .1.3.6.1.2.1.43.18.1.1.5.1.1 integer 1",
      "override .1.3.6.1.2.1.43.18.1.1.5.1.2 integer 1",
      "override .1.3.6.1.2.1.43.18.1.1.6.1.1 integer 0",
      "override .1.3.6.1.2.1.43.18.1.1.6.1.2 integer 0",
      "override .1.3.6.1.2.1.43.18.1.1.7.1.1 integer 808",
      "override .1.3.6.1.2.1.43.18.1.1.7.1.2 integer 1104",
      "override .1.3.6.1.2.1.43.18.1.1.8.1.1 octet_str \"Tray 1 empty\"",
      "override .1.3.6.1.2.1.43.18.1.1.8.1.2 octet_str \"Toner low\"",
      // Private objects: character sets and the string table of the job texts.
      "override .1.3.6.1.4.1.32473.1.8.51.3.1.1.1.1 integer 2",
      "override .1.3.6.1.4.1.32473.1.8.51.4.1.1.7.1.2 integer 3",
      "override .1.3.6.1.4.1.32473.1.8.51.5.1.1.4.1.10.3 octet_str \"Print\"",
      "override .1.3.6.1.4.1.32473.1.8.51.5.1.1.4.1.20.3 octet_str \"Completed\"",
      "override .1.3.6.1.4.1.32473.1.8.51.5.1.1.4.1.30.3 octet_str \"Admin\"",
      "override .1.3.6.1.4.1.32473.1.8.51.5.1.1.4.2.11.3 octet_str \"Copy\"",
      "override .1.3.6.1.4.1.32473.1.8.51.5.1.1.4.2.21.3 octet_str \"Printing\"",
      "override .1.3.6.1.4.1.32473.1.8.51.5.1.1.4.2.31.3 octet_str \"Guest\"",
      // The job tables: job 1 (state 17) and job 2.
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.3.1 octet_str \"report.pdf\"",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.3.2 octet_str \"letter.doc\"",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.4.1 object_id .1.3.6.1.4.1.32473.1.8.58.2.3",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.4.2 object_id .1.3.6.1.4.1.32473.1.8.58.2.1",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.5.1 integer 10",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.5.2 integer 11",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.6.1 integer 20",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.6.2 integer 21",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.9.1 integer 17",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.9.2 integer 5",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.10.1 integer 1",
      "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.10.2 integer 2",
      "override .1.3.6.1.4.1.32473.1.8.59.10.1.1.7.1.1.74.79.66.48.48.48.48.49 integer 30",
      "override .1.3.6.1.4.1.32473.1.8.59.10.1.1.7.2.1.74.79.66.48.48.48.48.50 integer 31",
      "override .1.3.6.1.4.1.32473.1.8.59.10.1.1.10.1 octet_str 0x07DB0C1F173B3A00",
      "override .1.3.6.1.4.1.32473.1.8.59.10.1.1.10.2 octet_str 0x07DB0101000F1E00",
      "override .1.3.6.1.4.1.32473.1.8.59.16.1.1.4.1 octet_str 0x07DC020A08090A00",
      "override .1.3.6.1.4.1.32473.1.8.59.16.1.1.4.2 octet_str 0x07DC",
      "override .1.3.6.1.4.1.32473.1.8.59.16.1.1.5.1 uinteger 4000000000",
      "override .1.3.6.1.4.1.32473.1.8.59.16.1.1.5.2 uinteger 12",
      "override .1.3.6.1.4.1.32473.1.8.59.16.1.1.6.1 uinteger 3",
      "override .1.3.6.1.4.1.32473.1.8.59.16.1.1.6.2 uinteger 1",
      "override .1.3.6.1.4.1.32473.1.8.59.16.1.1.7.1 octet_str 0x07DB0C1F173B3A00",
      "override .1.3.6.1.4.1.32473.1.8.59.16.1.1.7.2 octet_str 0x07DB0101000F1E00",
      // Objects of the device-ID and NetWare readers.
      "override .1.3.6.1.4.1.32473.1.8.64.4.2.1.7.2.28110202 octet_str \"MFG:Quorvel;MDL:P7410;CMD:PJL,PCLXL;\"",
      "override .1.3.6.1.4.1.32473.1.8.64.4.2.1.7.10.19159104 octet_str \"P7410_NW\"",
      // Job cancel: a job "AB" that takes the value, a job "XY" whose object
      // refuses an INTEGER (badValue).
      "override -rw .1.3.6.1.4.1.32473.1.8.76.3.2.1.1.101.2.65.66 integer 0",
      "override -rw .1.3.6.1.4.1.32473.1.8.76.3.2.1.1.101.2.88.89 octet_str \"x\"",
  };
  // The list is const, so its lines are copied, and they go behind the tray lines.
  o.insert(o.end(), rest.begin(), rest.end());
  return o;
}

// The P7410 agent on a loopback address, with every SNMPv3 user.
inline AgentSpec PrinterAgent(const std::string& listen = "udp:127.0.0.1:161") {
  // The default serves only programs that share this machine's loopback interface. A caller that
  // needs another address or port passes its own listen text.
  AgentSpec spec;
  spec.listen = listen;
  // Uses the constant that the tests also compare with, so the served model and the expected one
  // cannot drift apart.
  spec.sys_object_id = PSW_SUPPORTED_MODEL_OID;
  // This assignment replaces the whole list, so it has to come before AddUsers, which appends. In
  // the other order the users would be lost.
  spec.lines = PrinterObjects();
  AddUsers(&spec.lines);
  return spec;
}

}  // namespace qvsnmptest
