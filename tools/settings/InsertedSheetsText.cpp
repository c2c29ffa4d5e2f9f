#include "InsertedSheetsText.h"

#include <charconv>
#include <vector>

#include "SPListViewDisplayInfo.h"
#include "SPSummaryRecord.h"

namespace p7410main {

std::string SpecialPagesText(Kzpf::IDataMgr& data, const std::string& hex) {
  std::vector<BYTE> record;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    unsigned value = 0;
    if (std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16).ec != std::errc())
      return "(unreadable: not hexadecimal)";
    record.push_back(static_cast<BYTE>(value));
  }
  std::string why;
  if (Kzpf::ParseSpecialPagesRecord(record.data(), record.size(), &why).empty()) return "(unreadable: " + why + ")";
  // A list of its own, never the sheet's: reading a value changes no list.
  Kzpf::CSP_ListViewDisplayInfo list;
  list.SetRecord(&data, std::move(record));
  std::string text;
  for (const auto& entry : list.Entries()) {
    std::string place;
    switch (entry->GetKind()) {
      case Kzpf::kSPFrontCover: place = "front cover"; break;
      case Kzpf::kSPBackCover: place = "back cover"; break;
      case Kzpf::kSPInsert: {
        const int sheets = entry->GetQuantity();
        place = std::to_string(sheets) + (sheets == 1 ? " sheet " : " sheets ") +
                (entry->GetInsertPage() > 0 ? "after page " + std::to_string(entry->GetInsertPage())
                                            : std::string("before the document"));
        break;
      }
      default: {
        const int first = entry->GetFirstPage(), last = entry->GetLastPage();
        place = first == last ? "page " + std::to_string(first)
                              : "pages " + std::to_string(first) + "-" + std::to_string(last);
        place += ", " + entry->GetDuplexOption();
      }
    }
    std::string paper = entry->GetPaperSize();
    if (paper == "SpecifySize")
      paper += " " + std::to_string(entry->GetCustomWidth()) + " x " + std::to_string(entry->GetCustomLength());
    text += (text.empty() ? "" : "; ") + place + ": " + paper + ", " + entry->GetPaperColor() + ", " +
            entry->GetPaperType();
  }
  return text.empty() ? "none" : text;
}

}  // namespace p7410main
