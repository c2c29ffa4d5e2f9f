// One special page of a job: a front or back cover, an insert (sheets put
// between the document's pages) or an exception (a page range printed on
// another paper). An entry holds its paper and its options as the option
// keywords of the special-pages features, so that it can be stored in the
// special-pages record, shown in the list view and tested by the rules.
// Sizes are tenths of a millimetre.
#pragma once

#include <memory>
#include <string>

namespace Kzpf {

class IDataMgr;

enum SPElementKind : int {
  kSPFrontCover = 1,
  kSPBackCover = 2,
  kSPInsert = 3,
  kSPException = 4,
};

// The list-view item state of a selected entry.
constexpr int kSPSelected = 2;

// What an operation answers for a field its kind does not have: an empty
// text, -1 for a number, nothing done for a setter.
class CSPElement {
 public:
  CSPElement(std::string paperSize, std::string paperColor, std::string paperType, std::string units,
             int customLength, int customWidth, int kind, int state);
  virtual ~CSPElement() = default;

  virtual int GetKind() const { return kind_; }
  virtual std::string GetCoverOption() const { return {}; }
  virtual std::string GetPaperSize() const { return paperSize_; }
  virtual std::string GetPaperColor() const { return paperColor_; }
  virtual std::string GetPaperType() const { return paperType_; }
  virtual std::string GetPrintingOption() const { return {}; }
  virtual std::string GetInsertOption() const { return {}; }
  virtual std::string GetDuplexOption() const { return {}; }
  virtual std::string GetTray8Inserter() const { return {}; }
  virtual int GetCustomLength() const { return customLength_; }
  virtual int GetCustomWidth() const { return customWidth_; }
  virtual std::string GetUnits() const { return units_; }
  virtual int GetQuantity() const { return -1; }
  virtual int GetInsertPage() const { return -1; }
  virtual int GetFirstPage() const { return -1; }
  virtual int GetLastPage() const { return -1; }
  // The three columns of the list view: where the page goes, what it is,
  // and its paper. Two entries on the same paper give the same paper text
  // (exceptions are merged by it).
  virtual std::u16string GetPositionText(IDataMgr* dm) const;
  virtual std::u16string GetKindText(IDataMgr* dm) const;
  virtual std::u16string GetPaperText(IDataMgr* dm) const;
  virtual int GetState() const { return state_; }
  virtual void SetState(int state) { state_ = state; }
  virtual void SetFirstPage(int) {}
  virtual void SetLastPage(int) {}
  virtual void SetInsertPage(int) {}
  virtual void SetQuantity(int) {}
  virtual void SetPaperSize(const std::string& value) { paperSize_ = value; }
  virtual void SetPaperColor(const std::string& value) { paperColor_ = value; }
  virtual void SetPaperType(const std::string& value) { paperType_ = value; }
  virtual void SetDuplexOption(const std::string&) {}
  virtual void SetPrintingOption(const std::string&) {}
  virtual void SetInsertOption(const std::string&) {}
  virtual void SetTray8Inserter(const std::string&) {}
  virtual void SetCustomLength(int value) { customLength_ = value; }
  virtual void SetCustomWidth(int value) { customWidth_ = value; }
  // Whether `other` describes another special page; the state never counts.
  virtual bool IsDifferent(const CSPElement* other) const;
  // A copy of every field, kind and state included.
  virtual std::unique_ptr<CSPElement> Clone() const = 0;

  bool IsSelected() const { return GetState() == kSPSelected; }
  bool IsCover() const { return GetKind() == kSPFrontCover || GetKind() == kSPBackCover; }

 protected:
  // The fields every kind compares.
  bool SamePaper(const CSPElement& other) const;

 private:
  std::string paperSize_;
  std::string paperColor_;
  std::string paperType_;
  std::string units_;
  int customLength_;
  int customWidth_;
  int kind_;
  int state_;
};

class CSP_CoverElement : public CSPElement {
 public:
  CSP_CoverElement(std::string coverOption, std::string paperSize, std::string paperColor, std::string paperType,
                   std::string printingOption, std::string tray8Inserter, std::string units, int customLength,
                   int customWidth, int kind, int state);

  std::string GetCoverOption() const override { return coverOption_; }
  std::string GetPrintingOption() const override { return printingOption_; }
  std::string GetTray8Inserter() const override { return tray8Inserter_; }
  std::u16string GetPositionText(IDataMgr* dm) const override;
  std::u16string GetKindText(IDataMgr* dm) const override;
  std::u16string GetPaperText(IDataMgr* dm) const override;
  void SetPrintingOption(const std::string& value) override { printingOption_ = value; }
  void SetTray8Inserter(const std::string& value) override { tray8Inserter_ = value; }
  bool IsDifferent(const CSPElement* other) const override;
  std::unique_ptr<CSPElement> Clone() const override;
  virtual void SetCoverOption(const std::string& value) { coverOption_ = value; }

 private:
  std::string coverOption_;
  std::string printingOption_;
  std::string tray8Inserter_;
};

class CSP_InsertElement : public CSPElement {
 public:
  CSP_InsertElement(std::string insertOption, std::string paperSize, std::string paperColor, std::string paperType,
                    std::string tray8Inserter, std::string units, int quantity, int page, int customLength,
                    int customWidth, int state);

  std::string GetInsertOption() const override { return insertOption_; }
  std::string GetTray8Inserter() const override { return tray8Inserter_; }
  int GetQuantity() const override { return quantity_; }
  int GetInsertPage() const override { return page_; }
  int GetFirstPage() const override { return page_; }
  std::u16string GetPositionText(IDataMgr* dm) const override;
  std::u16string GetKindText(IDataMgr* dm) const override;
  std::u16string GetPaperText(IDataMgr* dm) const override;
  void SetInsertPage(int page) override { page_ = page; }
  void SetQuantity(int quantity) override { quantity_ = quantity; }
  void SetInsertOption(const std::string& value) override { insertOption_ = value; }
  void SetTray8Inserter(const std::string& value) override { tray8Inserter_ = value; }
  bool IsDifferent(const CSPElement* other) const override;
  std::unique_ptr<CSPElement> Clone() const override;

 private:
  std::string insertOption_;
  std::string tray8Inserter_;
  int quantity_;
  int page_;
};

class CSP_ExceptionElement : public CSPElement {
 public:
  CSP_ExceptionElement(std::string paperSize, std::string paperColor, std::string paperType, std::string units,
                       int customLength, int customWidth, std::string duplexOption, int firstPage, int lastPage,
                       int state);

  std::string GetDuplexOption() const override { return duplexOption_; }
  int GetFirstPage() const override { return firstPage_; }
  int GetLastPage() const override { return lastPage_; }
  std::u16string GetPositionText(IDataMgr* dm) const override;
  std::u16string GetKindText(IDataMgr* dm) const override;
  std::u16string GetPaperText(IDataMgr* dm) const override;
  void SetFirstPage(int page) override { firstPage_ = page; }
  void SetLastPage(int page) override { lastPage_ = page; }
  void SetDuplexOption(const std::string& value) override { duplexOption_ = value; }
  bool IsDifferent(const CSPElement* other) const override;
  std::unique_ptr<CSPElement> Clone() const override;

 private:
  std::string duplexOption_;
  int firstPage_;
  int lastPage_;
};

// The text of a custom size in the entry's units ("210.0 x 297.0 mm",
// "8.27 x 11.69 Inches", "595 x 842 Points"), the decimal point being the
// user's ("DecimalComma"); empty for units it does not know.
std::u16string FormatCustomSize(int width, int length, const std::string& units, IDataMgr* dm);
// " (n)" after the paper type of tab paper: the sequence number between the
// description's brackets; empty for other paper types.
std::u16string FormatTabSuffix(const CSPElement& entry, IDataMgr* dm);

}  // namespace Kzpf
