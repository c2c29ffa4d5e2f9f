// The P7410's features as a printer shows them: for each, a document
// printed through the installed queue (both plug-ins, the shipped
// description) and its job rendered by an independent PCL XL interpreter,
// GhostPDL's gpcl6 (a peer built outside the tree, never part of it). What
// the rendered pages showed is written below as facts: where the ink lies
// on the paper, how many pages, which paper and tray the pages ask for.
//
// Each row has two kinds of facts: what the job says (its PJL header, the
// ticket ahead of it, the pages' media and sources), read back without an
// interpreter and checked everywhere, and what the rendered pages show.
// gpcl6 is taken from $QV_GPCL6, else from where the build found it, else
// from PATH; without it only the rendered facts are skipped, and the test
// says so. QV_PRINT_TABLE_KEEP names a folder to keep the rendered pages in
// (PGM, one folder a row).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DxdSingleton.h"
#include "FavoriteStore.h"
#include "PageScript.h"
#include "PclXlReader.h"
#include "PrintHost.h"
#include "SettingsListing.h"
#include "SettingsSession.h"
#include "installed_p7410.h"
#include "print_host_fixture.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

#ifndef KZPRINT_GPCL6
#define KZPRINT_GPCL6 ""
#endif

namespace {

namespace fs = std::filesystem;
using kzprinttest::ReadFile;
using kzprinttest::WholeDriverPrintTest;

fs::path FindGpcl6() {
  std::error_code ec;
  if (const char* set = std::getenv("QV_GPCL6"); set != nullptr && *set != 0) return set;
  if (fs::path built = KZPRINT_GPCL6; !built.empty() && fs::is_regular_file(built, ec)) return built;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      const fs::path candidate = fs::path(folder) / "gpcl6";
      if (!folder.empty() && fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return {};
}

constexpr int kDpi = 100;
double Mm(int pixels) { return pixels * 25.4 / kDpi; }
int Px(double mm) { return static_cast<int>(std::lround(mm * kDpi / 25.4)); }

// One rendered page: 8-bit grey, 0 black.
struct Gray {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  double WidthMm() const { return Mm(width); }
  double HeightMm() const { return Mm(height); }
};

// A binary PGM (P5, maxval 255) as gpcl6's pgmraw device writes it.
bool ReadPgm(const fs::path& file, Gray* out) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P5") return false;
  int values[3] = {};
  for (int& value : values) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    in >> value;
  }
  in.get();
  if (!in || values[2] != 255 || values[0] <= 0 || values[1] <= 0) return false;
  out->width = values[0], out->height = values[1];
  out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
  in.read(reinterpret_cast<char*>(out->pixels.data()), static_cast<std::streamsize>(out->pixels.size()));
  return static_cast<size_t>(in.gcount()) == out->pixels.size();
}

// A rectangle on the paper in millimetres; empty where no ink was found.
struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool empty = true;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
  double CentreX() const { return (left + right) / 2; }
  double CentreY() const { return (top + bottom) / 2; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  if (b.empty) return out << "(no ink)";
  return out << "(" << b.left << ", " << b.top << ") to (" << b.right << ", " << b.bottom << ") mm";
}

// The ink (darker than mid grey) inside `region` of the page.
Box InkIn(const Gray& page, double left, double top, double right, double bottom) {
  Box box;
  const int x0 = std::max(0, Px(left)), y0 = std::max(0, Px(top));
  const int x1 = std::min(page.width, Px(right)), y1 = std::min(page.height, Px(bottom));
  int minX = x1, minY = y1, maxX = -1, maxY = -1;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = page.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(page.width);
    for (int x = x0; x < x1; ++x) {
      if (row[x] >= 128) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return box;
  box.empty = false;
  box.left = Mm(minX), box.top = Mm(minY), box.right = Mm(maxX + 1), box.bottom = Mm(maxY + 1);
  return box;
}

// What a printer made of one job: the rendered pages and the job read back.
struct Printed {
  std::vector<Gray> pages;
  kzrtest::PxlJob job;
  std::string bytes;
  std::string error;
  // The BeginPage attributes of every page, by attribute id; -1 where absent.
  std::vector<double> PageAttribute(uint16_t id) const {
    std::vector<double> values;
    for (const kzrtest::PxlOperator& op : job.operators)
      if (op.code == 0x43) values.push_back(op.Attribute(id) != nullptr ? op.Attribute(id)->Number(0) : -1);
    return values;
  }
  bool HasLine(const std::string& line) const {
    for (const std::string& l : job.pjlHeader)
      if (l == line) return true;
    return false;
  }
};

Printed RenderJob(const fs::path& gpcl6, const fs::path& job, const fs::path& folder) {
  Printed out;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  const std::string command = "'" + gpcl6.string() + "' -dNOPAUSE -dBATCH -dSAFER -q -sDEVICE=pgmraw -r" +
                              std::to_string(kDpi) + " -sOutputFile='" + (folder / "page-%03d.pgm").string() +
                              "' '" + job.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    out.error = "gpcl6 did not start";
    return out;
  }
  std::string said;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) said.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) {
    out.error = "gpcl6 ended with " + std::to_string(status) + ": " + said;
    return out;
  }
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof(name), "page-%03d.pgm", n);
    if (!fs::exists(folder / name, ec)) break;
    Gray page;
    if (!ReadPgm(folder / name, &page)) {
      out.error = std::string("unreadable ") + name;
      return out;
    }
    out.pages.push_back(std::move(page));
  }
  return out;
}

// The document every row prints: page k holds a black box 10 x k mm wide and
// 10 mm high at (40 mm, 50 mm), and every page a 4 mm mark at (8 mm, 8 mm),
// just inside the printer's printable area.
// `drawing` is drawn on every page after them.
std::string Document(const std::string& settings, int pages, const std::string& drawing = {}) {
  std::string script = "document \"Table\"\nset PaperSize A4\n" + settings;
  for (int k = 1; k <= pages; ++k) {
    script += "page\nrectangle 40 50 " + std::to_string(10 * k) + " 10 fill 100\n";
    script += "rectangle 8 8 4 4 fill 100\n" + drawing;
  }
  return script;
}

// The box of page k on an upright page of its own, as every row starts from.
constexpr double kBoxLeft = 40, kBoxTop = 50, kBoxHeight = 10;
// The printable area's corner on A4 (the paper's unprintable margin).
constexpr double kCorner = 4.2;
constexpr double kA4Width = 210, kA4Height = 297;
// PCL XL's media sizes and sources as the job asks for them.
constexpr double kA4Media = 2, kA5Media = 16, kAutoSource = 1;
// A millimetre or so: a pixel at 100 dpi is 0.25 mm, and thin
// anti-aliased edges stay just short of mid grey.
constexpr double kNear = 0.8;

class PrintTableTest : public WholeDriverPrintTest {
 protected:
  void SetUp() override {
    gpcl6_ = FindGpcl6();
    WholeDriverPrintTest::SetUp();
  }
  // The printer's properties as its owner sets them (the installed
  // options), stored with the queue; empty when they are stored.
  std::string SetQueue(const std::vector<p7410main::SettingChange>& changes) {
    HANDLE printer = nullptr;
    std::u16string name = printer_;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.data(), &printer, &access)) return "the queue cannot be opened to change";
    std::string error;
    Kzpf::CDeviceDescription_PlugIn_bin* description = Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
    if (description == nullptr) error = "the queue's description cannot be loaded";
    std::ostringstream shown;
    try {
      if (description != nullptr) p7410main::ChangeQueueSettings(printer, description, changes, shown);
    } catch (const std::exception& e) {
      error = std::string("the printer's properties: ") + e.what();
    }
    ClosePrinter(printer);
    return error;
  }
  // A favorite as a user makes and picks one in the printing preferences:
  // the settings changed, saved as a favorite of their own, the page put
  // back to "Standard", the favorite picked, and OK storing the queue's
  // settings. Empty when it went so.
  std::string SaveAndApplyFavorite(const std::u16string& name,
                                   const std::vector<std::pair<std::string, std::string>>& settings) {
    HANDLE printer = nullptr;
    std::u16string queue = printer_;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(queue.data(), &printer, &access)) return "the queue cannot be opened to change";
    std::string error;
    {
      std::unique_ptr<Kzpf::CDevmodeHandler> handler;
      std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
      std::unique_ptr<Kzpf::CSettingsSession> session;
      kzfwtest::OpenUiSession(printer, Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(printer), handler,
                              core, session);
      if (session == nullptr) error = "no settings session of the queue";
      if (error.empty()) {
        Kzpf::IDataMgr& data = session->Data();
        for (const auto& [feature, option] : settings)
          if (error.empty() && !data.ChangeOptionSilently(feature, option, data.GetCstHandler()))
            error = feature + "=" + option + " refused";
        Kzpf::CUICmd_Favorite store(data);
        if (error.empty() && !store.SaveCurrentSettings(name, u"")) error = "saving: " + store.LastError();
        if (error.empty() && !store.ApplyFavorite(u"Standard")) error = "picking Standard: " + store.LastError();
        if (error.empty() && !store.ApplyFavorite(name)) error = "picking the favorite: " + store.LastError();
        if (error.empty() && qvcoredrv::StoreQueueDevmode(printer, core->Devmode()) != 0)
          error = "the queue's settings were not stored";
      }
      session.reset();
    }
    ClosePrinter(printer);
    return error;
  }
  // The job of one row, rendered when `render` (and gpcl6 is at hand).
  Printed Print(const std::string& name, const std::string& settings, int pages, const std::string& drawing,
                bool render) {
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = u"C:\\table.prn";
    Printed out;
    try {
      kzprint::PrintDocument(kzprint::ParseScript(Document(settings, pages, drawing), name + ".kzp", fs::path()), options);
    } catch (const std::exception& e) {
      out.error = std::string("printing: ") + e.what();
      return out;
    }
    fs::path job = qvplat::ToHostPath(options.outputFile);
    std::vector<uint8_t> bytes = ReadFile(job);
    const std::string all(bytes.begin(), bytes.end());
    // The job proper starts at its first UEL. A ticket ahead of it (the
    // special pages') the printer reads apart; an interpreter of the job's
    // language alone would print it as text.
    if (const size_t uel = all.find("\x1b%-12345X"); uel != std::string::npos && uel != 0) {
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(uel));
      job = root() / "job-proper.prn";
      std::ofstream(job, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }
    // QV_PRINT_TABLE_KEEP names a folder that keeps the rendered pages to
    // look at after the run.
    const char* keep = std::getenv("QV_PRINT_TABLE_KEEP");
    const fs::path folder = keep != nullptr && *keep != 0 ? fs::path(keep) : root();
    if (render) out = RenderJob(gpcl6_, job, folder / name);
    out.job = kzrtest::ReadPxlJob(bytes);
    out.bytes = all;
    if (out.error.empty() && !out.job.ok) out.error = "the job reads back wrong: " + out.job.error;
    return out;
  }
  fs::path gpcl6_;
};

void ExpectNear(const Box& box, double left, double top, double width, double height, double near = kNear) {
  ASSERT_FALSE(box.empty) << "no ink where the box belongs";
  EXPECT_NEAR(box.left, left, near) << box;
  EXPECT_NEAR(box.top, top, near) << box;
  EXPECT_NEAR(box.Width(), width, near) << box;
  EXPECT_NEAR(box.Height(), height, near) << box;
}

// The box of page k where a plain A4 page has it (looked for above
// `bottom`, where nothing else is drawn).
void ExpectPlainBox(const Gray& page, int k, double bottom = kA4Height) {
  ExpectNear(InkIn(page, 20, 20, kA4Width, bottom), kBoxLeft, kBoxTop, 10.0 * k, kBoxHeight);
}

// The sides of a booklet: on each, one page above the fold and one below,
// each at 0.7 of its size and turned a quarter (its x running up the
// sheet), the upper page's left edge and the lower page's right edge on the
// fold.
struct BookletSide {
  size_t side;
  int upper, lower;
};
void ExpectBookletHalves(const Printed& p, const std::vector<BookletSide>& sides) {
  constexpr double kScale = (kA4Width - 2 * kCorner) / (kA4Height - 2 * kCorner);
  for (const BookletSide& s : sides) {
    ASSERT_LT(s.side, p.pages.size());
    for (const bool lower : {false, true}) {
      const int page = lower ? s.lower : s.upper;
      SCOPED_TRACE(testing::Message() << "page " << page << " on side " << s.side + 1);
      const double top = lower ? kA4Height / 2 : 0;
      const Box box = InkIn(p.pages[s.side], 20, top, kA4Width - 20, top + kA4Height / 2);
      // The upper half's page is 140.8 mm long: the lower half's box
      // stands that much below the upper's.
      const double bottom = 123.7 + (lower ? kScale * (kA4Width - 2 * kCorner) : 0);
      ExpectNear(box, kCorner + kScale * (kBoxTop - kCorner), bottom - kScale * 10 * page, kScale * kBoxHeight,
                 kScale * 10 * page, 1.0);
    }
  }
}

// Where page k's box lands when the page is placed at `scale` with its
// printable area's top-left corner at (x, y) mm on the sheet, upright
// (turn 0), turned a quarter (90: its x running up the sheet) or a half
// (180: upside down).
struct Placed {
  size_t side;
  int page;
  double x, y;
};
void ExpectPlaced(const Printed& p, const std::vector<Placed>& pages, int turn, double scale) {
  const double left = kBoxLeft - kCorner, top = kBoxTop - kCorner;
  for (const Placed& at : pages) {
    SCOPED_TRACE(testing::Message() << "page " << at.page << " on side " << at.side + 1);
    ASSERT_LT(at.side, p.pages.size());
    const double w = scale * 10 * at.page, h = scale * kBoxHeight;
    double x = at.x + scale * left, y = at.y + scale * top, across = w, down = h;
    if (turn == 90) x = at.x + scale * top, y = at.y - scale * left - w, across = h, down = w;
    if (turn == 180) x = at.x - scale * left - w, y = at.y - scale * top - h;
    ExpectNear(InkIn(p.pages[at.side], x - 3, y - 3, x + across + 3, y + down + 3), x, y, across, down, 1.0);
  }
}

// Count of `part` in `text`.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A poster tile's crop marks on its own printable area: at the four corners
// and the middles of the edges.
void ExpectCropMarks(const Gray& tile) {
  const double xs[] = {kCorner, kA4Width / 2, kA4Width - kCorner};
  const double ys[] = {kCorner, kA4Height / 2, kA4Height - kCorner};
  for (double x : xs) {
    for (double y : ys) {
      if (x == kA4Width / 2 && y == kA4Height / 2) continue;
      EXPECT_FALSE(InkIn(tile, x - 3, y - 3, x + 3, y + 3).empty) << "no mark at " << x << ", " << y;
    }
  }
}

// The cells of a four-up sheet: its printable area in four at half size,
// each page's box in its cell (column and row from the top left).
struct Cell {
  int page, column, row;
};
void ExpectFourUpCells(const Gray& sheet, const std::vector<Cell>& cells) {
  const double cellWidth = (kA4Width - 2 * kCorner) / 2, cellHeight = (kA4Height - 2 * kCorner) / 2;
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << "page " << c.page);
    const double left = kCorner + c.column * cellWidth, top = kCorner + c.row * cellHeight;
    const Box box = InkIn(sheet, left + 8, top + 8, left + cellWidth - 4, top + cellHeight - 4);
    ExpectNear(box, left + (kBoxLeft - kCorner) / 2, top + (kBoxTop - kCorner) / 2, 5.0 * c.page, kBoxHeight / 2,
               1.0);
  }
}

// The ticket the printer reads ahead of the job (empty when there is none).
std::string Ticket(const Printed& p) {
  const size_t ticket = p.bytes.find("<?xml"), job = p.bytes.find("\x1b%-12345X");
  if (ticket == std::string::npos || job == std::string::npos || ticket > job) return {};
  return p.bytes.substr(ticket, job - ticket);
}

// A ticket's element as the writer lays it out: `name` with its syntax and
// value on one line.
std::string Leaf(const std::string& name, const std::string& syntax, const std::string& value) {
  return "<" + name + " syntax=\"" + syntax + "\">" + value + "</" + name + ">";
}

void ExpectHas(const std::string& text, const std::string& part) {
  EXPECT_NE(text.find(part), std::string::npos) << "no " << part << " in\n" << text;
}

// The media collection of a special page on A4 of one type and colour.
void ExpectA4Media(const std::string& media, const std::string& type, const std::string& colour) {
  ExpectHas(media, Leaf("media-type", "keyword", type));
  ExpectHas(media, Leaf("media-color", "keyword", colour));
  ExpectHas(media, Leaf("x-dimension", "integer", "21000"));
  ExpectHas(media, Leaf("y-dimension", "integer", "29700"));
}

// PCL XL's media sources as the pages ask for them.
constexpr double kTray1Source = 4, kTray2Source = 5, kMultiPurposeSource = 3, kTray3Source = 7;

struct Row {
  const char* name;
  std::string settings;
  int pages;
  // What the job says: its header, ticket and page attributes.
  std::function<void(const Printed&)> job;
  // What the rendered pages show.
  std::function<void(const Printed&)> rendered;
  std::string drawing = {};  // drawn on every page besides the box and the mark
  // The printer's properties the row needs, set before it prints.
  std::vector<p7410main::SettingChange> queue = {};
  // A favorite the user saves with these settings and picks before the
  // row prints (with the queue's settings).
  std::vector<std::pair<std::string, std::string>> favorite = {};
};

void ExpectSource(const Printed& p, double source) {
  EXPECT_EQ(p.PageAttribute(0x26), std::vector<double>(static_cast<size_t>(p.job.pages), source));  // MediaSource
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"plain", "", 4,
       [](const Printed& p) {
         EXPECT_EQ(p.job.pages, 4);
         EXPECT_EQ(p.PageAttribute(0x25), std::vector<double>(4, kA4Media));   // MediaSize
         EXPECT_EQ(p.PageAttribute(0x26), std::vector<double>(4, kAutoSource)); // MediaSource
         EXPECT_TRUE(p.HasLine("@PJL SET ECONOMODE=OFF"));
         EXPECT_EQ(p.bytes.find("@AJK"), std::string::npos);  // the printer's own density
         EXPECT_TRUE(Ticket(p).empty());
       },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 4u);
         for (size_t k = 0; k < 4; ++k) {
           SCOPED_TRACE(testing::Message() << "page " << k + 1);
           EXPECT_NEAR(p.pages[k].WidthMm(), kA4Width, kNear);
           EXPECT_NEAR(p.pages[k].HeightMm(), kA4Height, kNear);
           ExpectPlainBox(p.pages[k], static_cast<int>(k) + 1);
           ExpectNear(InkIn(p.pages[k], 0, 0, 20, 20), 8, 8, 4, 4);
         }
       }},
      {"tray 1", "set InputBin Tray1\n", 1, [](const Printed& p) { ExpectSource(p, kTray1Source); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectPlainBox(p.pages[0], 1);
       }},
      {"tray 2", "set InputBin Tray2\n", 1, [](const Printed& p) { ExpectSource(p, kTray2Source); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectPlainBox(p.pages[0], 1);
       }},
      {"multi-purpose tray", "set InputBin Bypass\n", 2, [](const Printed& p) { ExpectSource(p, kMultiPurposeSource); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 2u);
         ExpectPlainBox(p.pages[1], 2);
       }},
      // Once the owner installs Tray 3 in the printer's properties.
      {"tray 3", "set InputBin Tray3\n", 1, [](const Printed& p) { ExpectSource(p, kTray3Source); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectPlainBox(p.pages[0], 1);
       },
       "", {{"TrayComposition", "3Tray"}}},
      {"toner save", "set TonerSave On\n", 1, [](const Printed& p) { EXPECT_TRUE(p.HasLine("@PJL SET ECONOMODE=ON")); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectPlainBox(p.pages[0], 1);
       }},
      // What the predefined "Two-Sided" favorite sets.
      {"two-sided", "set Duplex DuplexLongEdge\n", 3,
       [](const Printed& p) {
         // The job header asks the duplex unit to turn the sheets on their
         // long edge; the pages go as they are, the printer puts them on
         // the fronts and backs.
         EXPECT_TRUE(p.HasLine("@PJL SET DUPLEX=ON"));
         EXPECT_TRUE(p.HasLine("@PJL SET BINDING=LONGEDGE"));
         EXPECT_EQ(p.job.pages, 3);
       },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 3u);
         for (size_t k = 0; k < 3; ++k) ExpectPlainBox(p.pages[k], static_cast<int>(k) + 1);
       }},
      {"density", "set AdjustColorBalance On\nset LowDensity_Black -1\nset HighDensity_Black 2\n", 1,
       [](const Printed& p) {
         // The black toner's three levels, -3 to 3 sent as 0 to 6; no
         // colour's.
         EXPECT_TRUE(p.HasLine("@PJL SET JOBATTR=\"@AJKH=5\""));
         EXPECT_TRUE(p.HasLine("@PJL SET JOBATTR=\"@AJKM=3\""));
         EXPECT_TRUE(p.HasLine("@PJL SET JOBATTR=\"@AJKL=2\""));
         EXPECT_EQ(p.bytes.find("@AJC"), std::string::npos);
       },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectPlainBox(p.pages[0], 1);
       }},
      {"secure print", "set JobType SecurePrint\nset SecurePrintUserID alice\nset SecurePrintPasscode 4321\n", 2,
       [](const Printed& p) {
         // The printer keeps the job for the user; the passcode travels
         // encoded, never as typed.
         EXPECT_TRUE(p.HasLine("@PJL SET HOLD=STORE"));
         EXPECT_TRUE(p.HasLine("@PJL SET HOLDTYPE=SECURE"));
         EXPECT_TRUE(p.HasLine("@PJL SET USERNAME=\"alice\""));
         bool key = false;
         for (const std::string& l : p.job.pjlHeader) key |= l.rfind("@PJL SET HOLDKEY=\"", 0) == 0;
         EXPECT_TRUE(key);
         EXPECT_EQ(p.bytes.find("4321"), std::string::npos);
       },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 2u);
         ExpectPlainBox(p.pages[1], 2);
       }},
      {"sample print", "set JobType SamplePrint\nset SecurePrintUserID alice\nset RetrieveDocName Report\n", 2,
       [](const Printed& p) {
         // The printer prints one copy to proof and holds the rest, listed
         // under the user and the name typed in the dialog.
         EXPECT_TRUE(p.HasLine("@PJL SET HOLD=PROOF"));
         EXPECT_TRUE(p.HasLine("@PJL SET USERNAME=\"alice\""));
         EXPECT_TRUE(p.HasLine("@PJL SET JOBNAME=\"Report\""));
       },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 2u);
         ExpectPlainBox(p.pages[1], 2);
       }},
      {"accounting with an entered name",
       "set AccountingSystem Standard\nset SpecifyJobOwnerName_User EnterName\nset JobOwnerName_User alice\n"
       "set JobOwnerNamePassword_User 8642\n",
       1,
       [](const Printed& p) {
         // The job is counted to the name entered; its password travels
         // encoded, never as typed.
         EXPECT_TRUE(p.HasLine("@PJL SET JOBATTR=\"@JOAU=@alice\""));
         bool password = false;
         for (const std::string& l : p.job.pjlHeader) password |= l.rfind("@PJL SET JOBATTR=\"@JOAP=", 0) == 0;
         EXPECT_TRUE(password);
         EXPECT_EQ(p.bytes.find("8642"), std::string::npos);
       },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectPlainBox(p.pages[0], 1);
       }},
      {"accounting off",
       "set AccountingSystem None\nset SpecifyJobOwnerName_User EnterName\nset JobOwnerName_User alice\n"
       "set JobOwnerNamePassword_User 8642\n",
       1,
       [](const Printed& p) {
         // Neither owner nor password reaches a printer that counts nothing.
         EXPECT_EQ(p.bytes.find("@JOAU="), std::string::npos);
         EXPECT_EQ(p.bytes.find("@JOAP="), std::string::npos);
         EXPECT_EQ(p.bytes.find("8642"), std::string::npos);
       },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectPlainBox(p.pages[0], 1);
       }},
      {"four up", "set MultipleUp 4Up\nset ImageOrder Regular_Vert\nset DrawOutlines On\n", 4,
       [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         // One sheet, its printable area in four cells at half size, the
         // pages down the first column and then the second, each cell
         // framed.
         ASSERT_EQ(p.pages.size(), 1u);
         const Gray& sheet = p.pages[0];
         const double cellWidth = (kA4Width - 2 * kCorner) / 2, cellHeight = (kA4Height - 2 * kCorner) / 2;
         ExpectFourUpCells(sheet, {{1, 0, 0}, {2, 0, 1}, {3, 1, 0}, {4, 1, 1}});
         // The frames' lines: three across and three down, on the cells'
         // edges.
         for (int k = 0; k < 3; ++k) {
           const double x = kCorner + k * cellWidth, y = kCorner + k * cellHeight;
           const Box down = InkIn(sheet, x - 2, 60, x + 2, 100);
           ASSERT_FALSE(down.empty) << "the frame's line down at " << x << " mm";
           EXPECT_NEAR(down.CentreX(), x, 0.6) << down;
           const Box across = InkIn(sheet, 60, y - 2, 90, y + 2);
           ASSERT_FALSE(across.empty) << "the frame's line across at " << y << " mm";
           EXPECT_NEAR(across.CentreY(), y, 0.6) << across;
         }
       }},
      {"four up without borders", "set MultipleUp 4Up\nset ImageOrder Regular_Vert\n", 4,
       [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         // The same cells, no frame between them.
         ASSERT_EQ(p.pages.size(), 1u);
         const double x = kA4Width / 2, y = kA4Height / 2;
         EXPECT_TRUE(InkIn(p.pages[0], x - 2, 60, x + 2, 100).empty);
         EXPECT_TRUE(InkIn(p.pages[0], 60, y - 2, 90, y + 2).empty);
       }},
      // "Converse" reads from the right: the pages down the right-hand
      // column first ("Top to Bottom from Right").
      {"four up from the right-hand column", "set MultipleUp 4Up\nset ImageOrder Converse_Vert\n", 4,
       [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectFourUpCells(p.pages[0], {{1, 1, 0}, {2, 1, 1}, {3, 0, 0}, {4, 0, 1}});
       }},
      {"zoom", "set ApplicationZoom On\nset SpecifyZoomValue 50\n", 1, [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         // Half size about the printable area's corner.
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectNear(InkIn(p.pages[0], 15, 15, kA4Width, kA4Height), kCorner + (kBoxLeft - kCorner) / 2,
                    kCorner + (kBoxTop - kCorner) / 2, 5, 5);
       }},
      {"fit to A5", "set OutputPaperSize A5\n", 1,
       [](const Printed& p) { EXPECT_EQ(p.PageAttribute(0x25), std::vector<double>{kA5Media}); },
       [](const Printed& p) {
         // The A4 page on an A5 sheet, its printable area fitted to the
         // sheet's (138.6 mm of 201.6 mm: 0.69) about the printable corner.
         ASSERT_EQ(p.pages.size(), 1u);
         EXPECT_NEAR(p.pages[0].WidthMm(), 148, kNear);
         EXPECT_NEAR(p.pages[0].HeightMm(), 210, kNear);
         constexpr double kFit = (148 - 2 * kCorner) / (kA4Width - 2 * kCorner);
         ExpectNear(InkIn(p.pages[0], 15, 15, 148, 210), kCorner + kFit * (kBoxLeft - kCorner),
                    kCorner + kFit * (kBoxTop - kCorner), 10 * kFit, 10 * kFit, 1.0);
       }},
      {"rotated", "set RotateBy180 On\n", 1, [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectNear(InkIn(p.pages[0], 20, 20, kA4Width - 20, kA4Height - 20), kA4Width - kBoxLeft - 10,
                    kA4Height - kBoxTop - kBoxHeight, 10, kBoxHeight);
       }},
      {"margins",
       "set SpecifyMargins On\nset Margins_Left 300\nset Margins_Top 300\nset Margins_Right 100\n"
       "set Margins_Bottom 100\nset HFUserNameToPrint On\nset HFUserNamePosition LeftTop\n"
       "set HFPageNumberToPrint On\nset HFPageNumberPosition Bottom\n",
       1, [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         // The drawing keeps its place on the paper; the header and footer
         // stand on the user's margins: the user's name at their top left
         // corner (30, 30) mm, the page number centred above the 10 mm
         // bottom margin between the 30 mm left and 10 mm right ones.
         ASSERT_EQ(p.pages.size(), 1u);
         const Gray& page = p.pages[0];
         ExpectNear(InkIn(page, 35, 45, kA4Width - 30, 90), kBoxLeft, kBoxTop, 10, kBoxHeight);
         const Box user = InkIn(page, 25, 25, 100, 37);
         ASSERT_FALSE(user.empty);
         EXPECT_NEAR(user.left, 30, 0.6) << user;
         EXPECT_GE(user.top, 30 - 0.3) << user;
         const Box number = InkIn(page, 60, kA4Height - 25, kA4Width - 30, kA4Height);
         ASSERT_FALSE(number.empty);
         EXPECT_NEAR(number.CentreX(), (30 + kA4Width - 10) / 2, 1.0) << number;
         EXPECT_LE(number.bottom, kA4Height - 10 + 0.3) << number;
         EXPECT_GT(number.bottom, kA4Height - 16) << number;
       }},
      {"custom paper", "set PaperSize SpecifySize\nset CustomPageWidth 1500\nset CustomPageLength 2000\n", 1,
       [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         EXPECT_NEAR(p.pages[0].WidthMm(), 150, kNear);
         EXPECT_NEAR(p.pages[0].HeightMm(), 200, kNear);
         ExpectNear(InkIn(p.pages[0], 20, 20, 150, 200), kBoxLeft, kBoxTop, 10, kBoxHeight);
       }},
      {"header and footer",
       "set HFUserNameToPrint On\nset HFUserNamePosition LeftTop\nset HFPageNumberToPrint On\n"
       "set HFPageNumberPosition Bottom\n",
       2, [](const Printed& p) { EXPECT_EQ(p.job.pages, 2); },
       [](const Printed& p) {
         // As the header and footer dialog shows them: on the printable
         // area's edges, not in the margin the printer cannot print.
         ASSERT_EQ(p.pages.size(), 2u);
         for (const Gray& page : p.pages) {
           const Box user = InkIn(page, 0, 0, 60, 7);
           ASSERT_FALSE(user.empty);
           EXPECT_NEAR(user.left, kCorner, 0.6) << user;
           EXPECT_GE(user.top, kCorner - 0.3) << user;
           const Box number = InkIn(page, 60, kA4Height - 12, kA4Width - 60, kA4Height);
           ASSERT_FALSE(number.empty);
           EXPECT_NEAR(number.CentreX(), kA4Width / 2, 1.0) << number;
           EXPECT_LE(number.bottom, kA4Height - kCorner + 0.3) << number;
         }
       }},
      {"watermark text",
       "set wmName Draft\nset wmText DRAFT\nset wmType Text\nset wmColor 0\nset wmDensity 100\nset wmAngle 0\n"
       "set wmPosition Center\n",
       1, [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         const Box mark = InkIn(p.pages[0], 20, 100, kA4Width - 20, kA4Height - 100);
         ASSERT_FALSE(mark.empty);
         // Centred on the printable area (whose centre is the paper's).
         EXPECT_NEAR(mark.CentreX(), kA4Width / 2, 1.5) << mark;
         EXPECT_NEAR(mark.CentreY(), kA4Height / 2, 3.0) << mark;
         ExpectPlainBox(p.pages[0], 1, 90);
       }},
      {"watermark picture",
       "set wmName Picture\nset wmType Bitmap\nset wmBitmap C:\\mark.bmp\nset wmScale 100\nset wmDensity 100\n"
       "set wmPosition Center\n",
       1, [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         // The 400 x 200 pixel picture at its 3780 pixels a metre (105.8 x
         // 52.9 mm), centred on the printable area.
         ASSERT_EQ(p.pages.size(), 1u);
         const Box mark = InkIn(p.pages[0], 20, 100, kA4Width - 20, kA4Height - 60);
         ASSERT_FALSE(mark.empty);
         EXPECT_NEAR(mark.Width(), 105.8, 1.0) << mark;
         EXPECT_NEAR(mark.Height(), 52.9, 1.0) << mark;
         EXPECT_NEAR(mark.CentreX(), kA4Width / 2, 1.0) << mark;
         EXPECT_NEAR(mark.CentreY(), kA4Height / 2, 1.0) << mark;
         ExpectPlainBox(p.pages[0], 1, 90);
       }},
      {"booklet", "set PageLayout Booklet\nset BookletLayout On\nset Divide NoSubsets\n", 4,
       [](const Printed& p) {
         // Both sides of one sheet, turned on the short edge; printed whole.
         // Each side tells the printer its pages are turned a quarter.
         EXPECT_EQ(p.job.pages, 2);
         EXPECT_TRUE(p.HasLine("@PJL SET BINDING=SHORTEDGE"));
         EXPECT_EQ(p.bytes.find("@BKDN="), std::string::npos);
         EXPECT_EQ(Count(p.bytes, "KZDD=03"), 2);
       },
       [](const Printed& p) {
         // On the front page 1 above the fold and page 4 below it, on the
         // back page 3 above and page 2 below; each page at 0.7 of its
         // size, turned a quarter (its x running up the sheet), page 1's
         // left edge and page 4's right edge on the fold.
         ASSERT_EQ(p.pages.size(), 2u);
         ExpectBookletHalves(p, {{0, 1, 4}, {1, 3, 2}});
       }},
      {"landscape booklet", "set Orientation Landscape\nset PageLayout Booklet\nset BookletLayout On\n", 4,
       [](const Printed& p) {
         // The pages told the printer turned by a half.
         EXPECT_EQ(p.job.pages, 2);
         EXPECT_EQ(Count(p.bytes, "KZDD=02"), 2);
       },
       [](const Printed& p) {
         // The sides of a booklet bound at the pages' top edge: page 1
         // above the fold and page 4 below it, on the back page 3 above and
         // page 2 below; each landscape page at 0.70 of its size across the
         // sheet's width, turned by a half, its top edge on the fold
         // (the upper page's printable corner at the fold, the lower's
         // 140.8 mm below it).
         constexpr double kScale = (kA4Width - 2 * kCorner) / (kA4Height - 2 * kCorner);
         constexpr double kRight = kA4Width - kCorner, kFold = kA4Height / 2;
         constexpr double kLower = kFold + kScale * (kA4Width - 2 * kCorner);
         ASSERT_EQ(p.pages.size(), 2u);
         ExpectPlaced(p, {{0, 1, kRight, kFold}, {0, 4, kRight, kLower}, {1, 3, kRight, kFold}, {1, 2, kRight, kLower}},
                      180, kScale);
       }},
      {"booklet of two pages a sheet",
       "set PageLayout Booklet\nset BookletLayout On\nset MultipleUp 2Up\nset DrawOutlines On\n", 8,
       [](const Printed& p) {
         EXPECT_EQ(p.job.pages, 2);
         EXPECT_EQ(Count(p.bytes, "KZDD=02"), 2);
       },
       [](const Printed& p) {
         // Each booklet page (a half turned a quarter) holds two pages as a
         // two-up sheet does (turned a quarter in it): on the flat sheet
         // they stand turned by a half, each at half its size filling its
         // framed cell, its printable corner at the cell's lower right. The
         // front holds the first booklet page (1, 2) and the last (7, 8),
         // the back the third (5, 6) and the second (3, 4).
         constexpr double kRight = kA4Width - kCorner, kMiddle = kA4Width / 2;
         constexpr double kFold = kA4Height / 2, kBottom = kA4Height - kCorner;
         ASSERT_EQ(p.pages.size(), 2u);
         ExpectPlaced(p,
                      {{0, 1, kRight, kFold}, {0, 2, kMiddle, kFold}, {0, 7, kRight, kBottom}, {0, 8, kMiddle, kBottom},
                       {1, 5, kRight, kFold}, {1, 6, kMiddle, kFold}, {1, 3, kRight, kBottom}, {1, 4, kMiddle, kBottom}},
                      180, 0.5);
         // The frames: on the fold and down the middle of each half.
         for (const double top : {20.0, kFold + 20}) {
           const Box down = InkIn(p.pages[0], kMiddle - 2, top, kMiddle + 2, top + 100);
           ASSERT_FALSE(down.empty) << "no frame down the middle";
           EXPECT_NEAR(down.CentreX(), kMiddle, 0.6) << down;
         }
         const Box fold = InkIn(p.pages[0], 60, kFold - 2, 90, kFold + 2);
         ASSERT_FALSE(fold.empty) << "no frame on the fold";
         EXPECT_NEAR(fold.CentreY(), kFold, 0.6) << fold;
       }},
      {"landscape booklet of two pages a sheet",
       "set Orientation Landscape\nset PageLayout Booklet\nset BookletLayout On\nset MultipleUp 2Up\n", 8,
       [](const Printed& p) {
         EXPECT_EQ(p.job.pages, 2);
         EXPECT_EQ(Count(p.bytes, "KZDD=03"), 2);
       },
       [](const Printed& p) {
         // Each booklet page holds two landscape pages side by side, each
         // turned a quarter at half its size in its cell, its printable
         // corner at the cell's lower left.
         constexpr double kMiddle = kA4Width / 2, kFold = kA4Height / 2, kBottom = kA4Height - kCorner;
         ASSERT_EQ(p.pages.size(), 2u);
         ExpectPlaced(p,
                      {{0, 1, kCorner, kFold}, {0, 2, kMiddle, kFold}, {0, 7, kCorner, kBottom}, {0, 8, kMiddle, kBottom},
                       {1, 5, kCorner, kFold}, {1, 6, kMiddle, kFold}, {1, 3, kCorner, kBottom}, {1, 4, kMiddle, kBottom}},
                      90, 0.5);
       }},
      {"booklet in subsets", "set PageLayout Booklet\nset BookletLayout On\nset Divide CustomSubsets\nset SheetsPerSubsets 1\n",
       8,
       [](const Printed& p) {
         // Two booklets of one sheet each, the printer told the subset.
         EXPECT_EQ(p.job.pages, 4);
         EXPECT_TRUE(p.HasLine("@PJL SET JOBATTR=\"@BKDN=1\""));
       },
       [](const Printed& p) {
         // Pages 1 to 4 folded into the first sheet, 5 to 8 into the
         // second, each as a booklet of its own (whole, pages 8 and 1 would
         // share the first side).
         ASSERT_EQ(p.pages.size(), 4u);
         ExpectBookletHalves(p, {{0, 1, 4}, {1, 3, 2}, {2, 5, 8}, {3, 7, 6}});
       }},
      {"poster", "set PageLayout Poster\nset PosterMode 2x2\nset PosterCropMarks On\n", 1,
       [](const Printed& p) {
         EXPECT_EQ(p.job.pages, 4);
         EXPECT_TRUE(p.HasLine("@PJL SET JOBATTR=\"@NLPP=P4\""));
       },
       [](const Printed& p) {
         // One page on four sheets at twice its size: the box on the first
         // (top left) tile, 20 mm square, twice as far from the printable
         // corner. Every tile carries the twelve crop marks on its own
         // printable area: at the four corners and the middles of the
         // edges.
         ASSERT_EQ(p.pages.size(), 4u);
         ExpectNear(InkIn(p.pages[0], 40, 40, kA4Width - 15, kA4Height - 15), kCorner + 2 * (kBoxLeft - kCorner),
                    kCorner + 2 * (kBoxTop - kCorner), 20, 20, 1.0);
         for (size_t k = 1; k < 4; ++k)
           EXPECT_TRUE(InkIn(p.pages[k], 40, 40, kA4Width - 40, kA4Height - 40).empty) << "tile " << k + 1;
         for (size_t k = 0; k < 4; ++k) {
           SCOPED_TRACE(testing::Message() << "tile " << k + 1);
           ExpectCropMarks(p.pages[k]);
         }
       }},
      // The rules print a poster one-sided: its tiles are sheets laid side by
      // side, not backs of each other. Two-sided printing asked for before
      // the poster goes off with it.
      {"poster asked two-sided", "set Duplex DuplexLongEdge\nset PageLayout Poster\nset PosterMode 2x2\n", 1,
       [](const Printed& p) {
         EXPECT_TRUE(p.HasLine("@PJL SET DUPLEX=OFF"));
         EXPECT_FALSE(p.HasLine("@PJL SET DUPLEX=ON"));
         EXPECT_EQ(p.job.pages, 4);
       },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 4u);
         ExpectNear(InkIn(p.pages[0], 40, 40, kA4Width - 15, kA4Height - 15), kCorner + 2 * (kBoxLeft - kCorner),
                    kCorner + 2 * (kBoxTop - kCorner), 20, 20, 1.0);
       }},
      // A header and footer would stand on each tile's own edges (four page
      // numbers on one poster, two of them in its middle): the rules take
      // them off with the poster.
      {"poster with a header and a footer",
       "set HFUserNameToPrint On\nset HFUserNamePosition LeftTop\nset HFPageNumberToPrint On\n"
       "set HFPageNumberPosition Bottom\nset PageLayout Poster\nset PosterMode 2x2\n",
       1, [](const Printed& p) { EXPECT_EQ(p.job.pages, 4); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 4u);
         for (size_t k = 0; k < 4; ++k) {
           SCOPED_TRACE(testing::Message() << "tile " << k + 1);
           // No page number at the foot of the tile, no user name at its top
           // left (tile 1 holds the page's mark, twice its size, lower down).
           EXPECT_TRUE(InkIn(p.pages[k], 60, kA4Height - 12, kA4Width - 60, kA4Height).empty) << "a footer";
           EXPECT_TRUE(InkIn(p.pages[k], 0, 0, 60, 7).empty) << "a header";
         }
       }},
      // A poster is one page: its watermark is drawn once across the tiles,
      // twice its size over the poster's middle, where each tile has a corner.
      {"poster with a watermark",
       "set wmName Draft\nset wmText DRAFT\nset wmType Text\nset wmColor 0\nset wmDensity 100\nset wmAngle 0\n"
       "set wmPosition Center\nset PageLayout Poster\nset PosterMode 2x2\n",
       1, [](const Printed& p) { EXPECT_EQ(p.job.pages, 4); },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 4u);
         for (size_t k = 0; k < 4; ++k) {
           SCOPED_TRACE(testing::Message() << "tile " << k + 1);
           const Gray& tile = p.pages[k];
           const double x = k % 2 == 0 ? kA4Width - 20 : 0, y = k / 2 == 0 ? kA4Height - 20 : 0;
           EXPECT_FALSE(InkIn(tile, x, y, x + 20, y + 20).empty) << "no watermark at the poster's middle";
           EXPECT_TRUE(InkIn(tile, 60, kA4Height / 2 - 20, kA4Width - 60, kA4Height / 2 + 20).empty)
               << "a watermark of the tile's own";
         }
       }},
      {"landscape poster", "set Orientation Landscape\nset PageLayout Poster\nset PosterMode 2x2\nset PosterCropMarks On\n",
       1, [](const Printed& p) { EXPECT_EQ(p.job.pages, 4); },
       [](const Printed& p) {
         // The landscape page at twice its size over four lying sheets, as
         // it lies on one: the first tile shows its top left corner, turned
         // a quarter. The crop marks stand on each sheet's printable area.
         ASSERT_EQ(p.pages.size(), 4u);
         ExpectPlaced(p, {{0, 1, kCorner, kA4Height - kCorner}}, 90, 2);
         for (size_t k = 0; k < 4; ++k) {
           SCOPED_TRACE(testing::Message() << "tile " << k + 1);
           ExpectCropMarks(p.pages[k]);
         }
       }},
      {"poster without crop marks", "set PageLayout Poster\nset PosterMode 2x2\n", 1,
       [](const Printed& p) { EXPECT_EQ(p.job.pages, 4); },
       [](const Printed& p) {
         // Nothing at the middles of the tiles' edges, where the marks stand.
         ASSERT_EQ(p.pages.size(), 4u);
         for (size_t k = 0; k < 4; ++k) {
           SCOPED_TRACE(testing::Message() << "tile " << k + 1);
           EXPECT_TRUE(InkIn(p.pages[k], kA4Width / 2 - 3, kCorner - 3, kA4Width / 2 + 3, kCorner + 3).empty);
           EXPECT_TRUE(InkIn(p.pages[k], kCorner - 3, kA4Height / 2 - 3, kCorner + 3, kA4Height / 2 + 3).empty);
         }
       }},
      {"poster of one column and two rows", "set PageLayout Poster\nset PosterMode 1x2\n", 1,
       [](const Printed& p) {
         // The pages tell the printer they are turned.
         EXPECT_EQ(p.PageAttribute(0x25), std::vector<double>(2, kA4Media));
         EXPECT_NE(p.bytes.find("KZDD=03"), std::string::npos);
       },
       [](const Printed& p) {
         // The page turned a quarter over two upright A4 sheets side by side,
         // its top along their left edge, at 1.397 of its size (its 288.6 mm
         // printable length over the two sheets' 403.2 mm): the box (10 mm,
         // 35.8 mm from the printable corner's left and 45.8 mm from its top)
         // and the mark on the first sheet, nothing on the second.
         constexpr double kScale = 2 * (kA4Width - 2 * kCorner) / (kA4Height - 2 * kCorner);
         constexpr double kAcross = kA4Width - 2 * kCorner;  // the page's printable width, turned downwards
         ASSERT_EQ(p.pages.size(), 2u);
         ExpectNear(InkIn(p.pages[0], 40, 150, kA4Width, 255), kCorner + kScale * (kBoxTop - kCorner),
                    kCorner + kScale * (kAcross - (kBoxLeft - kCorner) - 10), 10 * kScale, 10 * kScale, 1.0);
         ExpectNear(InkIn(p.pages[0], 0, 255, 40, kA4Height), kCorner + kScale * (8 - kCorner),
                    kCorner + kScale * (kAcross - (8 - kCorner) - 4), 4 * kScale, 4 * kScale, 1.0);
         EXPECT_TRUE(InkIn(p.pages[1], 0, 0, kA4Width, kA4Height).empty);
       }},
      {"landscape poster of one column and two rows",
       "set Orientation Landscape\nset PageLayout Poster\nset PosterMode 1x2\nset PosterCropMarks On\n", 1,
       [](const Printed& p) {
         // Unturned on the sheets.
         EXPECT_EQ(p.job.pages, 2);
         EXPECT_TRUE(p.HasLine("@PJL SET JOBATTR=\"@NLPP=P2\""));
         EXPECT_EQ(Count(p.bytes, "KZDD=01"), 2);
       },
       [](const Printed& p) {
         // The landscape page as it is over two upright sheets side by
         // side, at 1.397 of its size (its 288.6 mm printable width over
         // the two sheets' 403.2 mm): the box on the first sheet, the box
         // drawn at (250 mm, 150 mm) on the second; each sheet with its
         // crop marks.
         constexpr double kScale = 2 * (kA4Width - 2 * kCorner) / (kA4Height - 2 * kCorner);
         ASSERT_EQ(p.pages.size(), 2u);
         ExpectPlaced(p, {{0, 1, kCorner, kCorner}}, 0, kScale);
         ExpectNear(InkIn(p.pages[1], 100, 150, kA4Width - 20, 260),
                    kCorner + kScale * (250 - kCorner) - (kA4Width - 2 * kCorner), kCorner + kScale * (150 - kCorner),
                    10 * kScale, 10 * kScale, 1.0);
         for (size_t k = 0; k < 2; ++k) {
           SCOPED_TRACE(testing::Message() << "sheet " << k + 1);
           ExpectCropMarks(p.pages[k]);
         }
       },
       "rectangle 250 150 10 10 fill 100\n"},
      {"long page on a strip of three sheets",
       "set PaperSize SpecifySize\nset CustomPageWidth 1000\nset CustomPageLength 3550\nset OutputPaperSize A4\n"
       "set PageLayout Poster\nset PosterMode 1x3\n",
       1,
       [](const Printed& p) {
         EXPECT_EQ(p.PageAttribute(0x25), std::vector<double>(3, kA4Media));
         EXPECT_TRUE(p.HasLine("@PJL SET JOBATTR=\"@NLPP=P3\""));
       },
       [](const Printed& p) {
         // A strip one sheet wide is for a page as long: the 100 x 355 mm
         // page fitted to the sheet's width (2.20 of its size), running on
         // down the three sheets: the box on the first, the box drawn at
         // 330 mm on the third (an A4 page on a strip keeps its size, on
         // the first sheet).
         constexpr double kScale = (kA4Width - 2 * kCorner) / (100 - 2 * kCorner);
         ASSERT_EQ(p.pages.size(), 3u);
         ExpectPlaced(p, {{0, 1, kCorner, kCorner}}, 0, kScale);
         EXPECT_TRUE(InkIn(p.pages[1], 0, 0, kA4Width, kA4Height).empty);
         ExpectNear(InkIn(p.pages[2], 40, 100, kA4Width, 200), kCorner + kScale * (kBoxLeft - kCorner),
                    kCorner + kScale * (330 - kCorner) - 2 * (kA4Height - 2 * kCorner), 10 * kScale, 10 * kScale, 1.2);
       },
       "rectangle 40 330 10 10 fill 100\n"},
      {"special pages",
       // One sheet of A4 white plain paper inserted after page 2.
       "set SpecialPagesSummary 01000000031100090001010000010002000000000000\n", 3,
       [](const Printed& p) {
         // The printer takes the inserted sheet from the ticket ahead of the
         // job: where it goes, how many, and the paper it is.
         const std::string text = Ticket(p);
         ASSERT_FALSE(text.empty()) << "no ticket ahead of the job";
         ExpectHas(text, ">2</insert-after-page-number>");
         ExpectHas(text, ">1</insert-count>");
         ExpectA4Media(text, "stationery", "white");
         EXPECT_EQ(p.job.pages, 3);
       },
       [](const Printed& p) {
         // The job's own pages print as they would without it.
         ASSERT_EQ(p.pages.size(), 3u);
         for (size_t k = 0; k < 3; ++k) ExpectPlainBox(p.pages[k], static_cast<int>(k) + 1);
       }},
      {"covers",
       // A blank front cover of thick blue A4, a back cover of plain
       // yellow A4.
       "set SpecialPagesSummary 01000000010E010900020200000000000000020E02090003010000000000000000\n", 2,
       [](const Printed& p) {
         const std::string text = Ticket(p);
         ASSERT_FALSE(text.empty()) << "no ticket ahead of the job";
         const size_t front = text.find("<cover-front"), back = text.find("<cover-back");
         ASSERT_NE(front, std::string::npos) << text;
         ASSERT_NE(back, std::string::npos) << text;
         ASSERT_LT(front, back) << text;
         const std::string frontCover = text.substr(front, back - front), backCover = text.substr(back);
         ExpectHas(frontCover, Leaf("cover-type", "keyword", "print-none"));
         ExpectA4Media(frontCover, "stationery-heavyweight", "blue");
         ExpectHas(backCover, Leaf("cover-type", "keyword", "print-none"));
         ExpectA4Media(backCover, "stationery", "yellow");
         EXPECT_EQ(p.job.pages, 2);
       },
       [](const Printed& p) {
         // The covers come from the printer's trays; the document's pages
         // print between them as they are.
         ASSERT_EQ(p.pages.size(), 2u);
         for (size_t k = 0; k < 2; ++k) ExpectPlainBox(p.pages[k], static_cast<int>(k) + 1);
       }},
      {"paper colour", "set PaperColor Blue\n", 1,
       [](const Printed& p) {
         EXPECT_TRUE(p.HasLine("@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_COLOUR \"Blue\";"));
       },
       [](const Printed& p) {
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectPlainBox(p.pages[0], 1);
       }},
      {"fill past the paper edge", "", 1, [](const Printed& p) { EXPECT_EQ(p.job.pages, 1); },
       [](const Printed& p) {
         // A box from 10 mm left of the paper to 20 mm into it, and one
         // wholly beyond its right edge: as on a printer, ink only within
         // the printable area.
         ASSERT_EQ(p.pages.size(), 1u);
         ExpectNear(InkIn(p.pages[0], 0, 95, kA4Width, 115), kCorner, 100, 20 - kCorner, 10);
         ExpectPlainBox(p.pages[0], 1, 90);
       },
       "rectangle -10 100 30 10 fill 100\nrectangle 220 100 30 10 fill 100\n"},
      // Last: the favorite stays the queue's settings.
      {"favorite applied", "", 2,
       [](const Printed& p) {
         // The favorite's toner save and two pages a sheet; its other
         // settings the defaults "Standard" has.
         EXPECT_TRUE(p.HasLine("@PJL SET ECONOMODE=ON"));
         EXPECT_TRUE(p.HasLine("@PJL SET JOBATTR=\"@NLPP=N2\""));
         EXPECT_TRUE(p.HasLine("@PJL SET DUPLEX=OFF"));
         EXPECT_EQ(p.job.pages, 1);
       },
       [](const Printed& p) {
         // Both pages on the sheet's halves, turned a quarter (their x
         // running up the sheet) at 0.70 of their size (the page's 288.6 mm
         // printable length along the half's 201.6 mm): page 1 on the lower
         // half, page 2 on the upper, their boxes 7 mm across and 7 and 14 mm
         // up the sheet.
         constexpr double kScale = (kA4Width - 2 * kCorner) / (kA4Height - 2 * kCorner);
         ASSERT_EQ(p.pages.size(), 1u);
         const Box upper = InkIn(p.pages[0], 20, 20, kA4Width, kA4Height / 2 - 5);
         const Box lower = InkIn(p.pages[0], 20, kA4Height / 2 + 5, kA4Width, kA4Height);
         ASSERT_FALSE(upper.empty);
         ASSERT_FALSE(lower.empty);
         EXPECT_NEAR(upper.Width(), kScale * kBoxHeight, 1.0) << upper;
         EXPECT_NEAR(upper.Height(), kScale * 20, 1.0) << upper;
         EXPECT_NEAR(lower.Width(), kScale * kBoxHeight, 1.0) << lower;
         EXPECT_NEAR(lower.Height(), kScale * 10, 1.0) << lower;
         EXPECT_NEAR(upper.left, lower.left, 0.3) << upper << " " << lower;
       },
       "", {}, {{"TonerSave", "On"}, {"MultipleUp", "2Up"}}},
  };
  return rows;
}

// What every job says, read back without an interpreter.
TEST_F(PrintTableTest, EachFeatureReachesTheJobAsThePrinterReadsIt) {
  kzprinttest::WriteGreyPicture(qvplat::ToHostPath(u"C:\\mark.bmp"), 400, 200, 0x40);
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    if (!row.queue.empty()) ASSERT_EQ(SetQueue(row.queue), "");
    if (!row.favorite.empty()) ASSERT_EQ(SaveAndApplyFavorite(u"Draft", row.favorite), "");
    const Printed printed = Print(row.name, row.settings, row.pages, row.drawing, false);
    ASSERT_TRUE(printed.error.empty()) << printed.error;
    row.job(printed);
  }
}

// What the printer prints of every job, rendered by gpcl6.
TEST_F(PrintTableTest, EachFeaturePrintsWhereAPrinterShowsIt) {
  if (gpcl6_.empty())
    GTEST_SKIP() << "GhostPDL's gpcl6 (the PCL XL interpreter the table is rendered with) is not found: "
                    "set QV_GPCL6 to it, or put it on PATH; the jobs' own facts are checked all the same";
  kzprinttest::WriteGreyPicture(qvplat::ToHostPath(u"C:\\mark.bmp"), 400, 200, 0x40);
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    if (!row.queue.empty()) ASSERT_EQ(SetQueue(row.queue), "");
    if (!row.favorite.empty()) ASSERT_EQ(SaveAndApplyFavorite(u"Draft", row.favorite), "");
    const Printed printed = Print(row.name, row.settings, row.pages, row.drawing, true);
    ASSERT_TRUE(printed.error.empty()) << printed.error;
    row.rendered(printed);
  }
}

}  // namespace

