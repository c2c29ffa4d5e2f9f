// Driver INF files read as lines of text, whether they are stored as 8-bit
// text or as UTF-16 with a byte-order mark; each line comes back narrow,
// without its line end. Beside it, the key and value the INF reader splits
// a line into.
#pragma once

#include <windows.h>

#include <string>

namespace qvrinst {

class CTextFileReader {
 public:
  enum Encoding { kEightBit = 0, kUtf16 = 1 };
  enum ByteOrder { kNoOrder = 0, kLittleEndian = 10, kBigEndian = 11 };

  CTextFileReader() = default;
  virtual ~CTextFileReader();
  CTextFileReader(const CTextFileReader&) = delete;
  CTextFileReader& operator=(const CTextFileReader&) = delete;

  // Nonzero when the file is open (others denied writing); 0 otherwise, with
  // the cause in *error when given. A reader already open stays as it is.
  int Open(const std::string& path, DWORD* error = nullptr);
  // Before the first line (past a UTF-16 file's byte-order mark).
  void Rewind();
  // 1 and the next line; 0 at the end (the line empty). A UTF-16 line is
  // given in the OEM code page; one that cannot be converted gives 0.
  int ReadLine(std::string* line);
  void Close();

  Encoding encoding() const { return encoding_; }
  ByteOrder byteOrder() const { return order_; }

 private:
  bool Fill();  // more bytes into buffer_; false at the end or on failure
  int ReadEightBitLine(std::string* line);
  int ReadUtf16Line(std::string* line);

  HANDLE file_ = INVALID_HANDLE_VALUE;
  Encoding encoding_ = kEightBit;
  ByteOrder order_ = kNoOrder;
  std::string buffer_;  // read ahead, not yet handed out
  size_t at_ = 0;
};

class CInfKeyValue {
 public:
  CInfKeyValue() = default;
  CInfKeyValue(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  virtual ~CInfKeyValue() = default;
  CInfKeyValue(const CInfKeyValue&) = default;
  CInfKeyValue& operator=(const CInfKeyValue&) = default;

  std::string key, value;
};

}  // namespace qvrinst
