#include "ToolTables.h"

namespace qvactool {

const PanelLanguageRow kPanelLanguages[22] = {
    {1033, 522, "ENGLISH"},
    {1036, 523, "FRENCH"},
    {1040, 524, "ITALIAN"},
    {1031, 525, "GERMAN"},
    {3082, 526, "SPANISH"},
    {1030, 527, "DANISH"},
    {1043, 528, "DUTCH"},
    {1044, 529, "NORWEGIAN"},
    {1053, 530, "SWEDISH"},
    {1035, 660, "FINNISH"},
    {1045, 574, "POLISH"},
    {1055, 575, "TURKISH"},
    {1032, 661, "GREEK"},
    {1049, 531, "RUSSIAN"},
    {1029, 576, "CZECH"},
    {1038, 577, "HUNGARIAN"},
    {1046, 532, "BRAZILIAN"},
    {2070, 578, "PORTUGUESE"},
    {1041, 573, "JAPANESE"},
    {1042, 597, "KOREAN"},
    {2052, 595, "SIMPLIFIEDCHINESE"},
    {1028, 596, "TRADITIONALCHINESE"},
};

const PanelLanguageRow* FindPanelLanguage(LANGID language) {
  for (const auto& row : kPanelLanguages)
    if (row.language == language) return &row;
  return nullptr;
}

const FaxCountryRow kFaxCountries[91] = {
    {"ALBANIA", 6, 600},
    {"ALGERIA", 4, 397},
    {"ARGENTINA", 11, 579},
    {"AUSTRALIA", 12, 398},
    {"AUSTRIA", 14, 399},
    {"BAHRAIN", 17, 580},
    {"BELARUS", 29, 581},
    {"BELGIUM", 21, 400},
    {"BRUNEI", 37, 1179},
    {"BRAZIL", 32, 582},
    {"BULGARIA", 35, 548},
    {"CAMBODIA", 40, 1181},
    {"CANADA", 39, 401},
    {"CHILE", 46, 583},
    {"CHINA", 45, 587},
    {"COLOMBIA", 51, 402},
    {"COSTARICA", 54, 562},
    {"CROATIA", 108, 601},
    {"CYPRUS", 59, 403},
    {"CZECH", 75, 404},
    {"DENMARK", 61, 405},
    {"DOMINICAN", 65, 563},
    {"EGYPT", 67, 406},
    {"ESTONIA", 70, 549},
    {"FINLAND", 77, 407},
    {"FRANCE", 84, 408},
    {"GERMANY", 94, 409},
    {"GREECE", 98, 410},
    {"GUATEMALA", 99, 564},
    {"HUNGARY", 109, 411},
    {"HONGKONG", 104, 588},
    {"INDIA", 113, 584},
    {"INDONESIA", 111, 589},
    {"ICELAND", 110, 550},
    {"IRELAND", 68, 412},
    {"ISRAEL", 117, 413},
    {"ITALY", 118, 414},
    {"JAMAICA", 124, 565},
    {"JAPAN", 122, 602},
    {"JORDAN", 126, 415},
    {"KAZAKHSTAN", 137, 585},
    {"SOUTHKOREA", 134, 598},
    {"KUWAIT", 136, 416},
    {"LATVIA", 140, 551},
    {"LAOS", 138, 1185},
    {"LEBANON", 139, 417},
    {"LIECHTENSTEIN", 145, 418},
    {"LITHUANIA", 141, 552},
    {"LUXEMBOURG", 147, 419},
    {"MACEDONIA", 19618, 603},
    {"MALAYSIA", 167, 590},
    {"MALTA", 163, 420},
    {"MEXICO", 166, 421},
    {"MOROCCO", 159, 422},
    {"MYANMAR", 27, 591},
    {"NETHERLANDS", 176, 423},
    {"NEWZEALAND", 183, 424},
    {"NICARAGUA", 182, 566},
    {"NORWAY", 177, 425},
    {"OMAN", 164, 426},
    {"PHILIPINES", 201, 592},
    {"PAKISTAN", 190, 1188},
    {"PANAMA", 192, 567},
    {"POLAND", 191, 427},
    {"PORTUGAL", 193, 428},
    {"PUERTORICO", 202, 429},
    {"QATAR", 197, 430},
    {"ROMANIA", 200, 431},
    {"RUSSIA", 203, 432},
    {"SAUDIARABIA", 205, 433},
    {"SERBIA", 269, 604},
    {"SINGAPORE", 215, 553},
    {"SLOVAKIA", 143, 434},
    {"SLOVENIA", 212, 435},
    {"SOUTHAFRICA", 209, 436},
    {"SPAIN", 217, 437},
    {"SRILANKA", 42, 1190},
    {"SWEDEN", 221, 438},
    {"SWITZERLAND", 223, 439},
    {"TAIWAN", 237, 593},
    {"THAILAND", 227, 594},
    {"TRINIDADANDTOBAGO", 225, 440},
    {"TUNISIA", 234, 441},
    {"TURKEY", 235, 442},
    {"UAE", 224, 443},
    {"UKRAINE", 241, 586},
    {"UNITEDKINGDOM", 242, 444},
    {"UNITEDSTATES", 244, 445},
    {"UZBEKISTAN", 247, 605},
    {"VIETNAM", 251, 664},
    {"YEMEN", 261, 446},
};

const FaxCountryRow* FindFaxCountry(int geoId) {
  for (const auto& row : kFaxCountries)
    if (row.geoId == geoId) return &row;
  return nullptr;
}

bool IsValidFaxValue(FaxValue kind, int value) {
  switch (kind) {
    case FaxValue::LineType: return value >= 1 && value <= 2;
    case FaxValue::DialType: return value >= 1 && value <= 3;
    case FaxValue::ReceiveMode: return value >= 1 && value <= 5;
    case FaxValue::DrpdPattern: return value >= 1 && value <= 7;
  }
  return false;
}

}  // namespace qvactool
