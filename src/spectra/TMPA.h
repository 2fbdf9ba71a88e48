#pragma once

// A rectangular table of 8-byte floats: named columns, numbered rows and a
// 4-byte status record per row (valid, tagged, reason mask). It has its own
// stream form, which LVB files embed byte for byte.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace klio {

class BinaryStream;

// Status of one row, stored as it stands (4 bytes, packed). The flags are
// 0x00 for false and 0xFF when set true; any non-zero byte reads as true.
struct TTag_Record {
  std::uint8_t valid = 0;
  std::uint8_t tagged = 0;
  std::uint16_t reason = 0;
  bool operator==(const TTag_Record&) const = default;
};

using TMPA_Column = std::vector<double>;
using TMPA_Row = std::vector<double>;
using TMPA_Grid = std::vector<TMPA_Column>;
using TTag_Column = std::vector<TTag_Record>;

class TMPA {
 public:
  // Object version written by serializeToStream.
  static constexpr std::uint16_t kObjectVersion = 4098;        // 8-byte values
  static constexpr std::uint16_t kObjectVersionSingle = 4097;  // 4-byte values
  static constexpr std::uint16_t kObjectVersion1 = 1;          // old text-based form
  // The most columns a stored table may have; a file asking for more is
  // refused before anything is sized from it (tables hold one column per
  // exported quantity and fit result: far fewer in any real file).
  static constexpr std::size_t kMaxColumns = 65535;

  TMPA() = default;
  virtual ~TMPA() = default;
  TMPA(const TMPA&) = default;
  TMPA& operator=(const TMPA&) = default;

  // --- life cycle and files
  const std::string& Filename() const { return filename_; }
  // Clears Filename, copies the names and sizes the table to
  // headers × rowCount; cells inside the old and new size keep their values.
  void Initialize(const std::vector<std::string>& headers, int rowCount);
  // Replaces names and cells (one column per name, all of one length; names
  // are not checked for duplicates); the tags become one cleared entry per row.
  void setGrid(std::vector<std::string> headers, TMPA_Grid grid);
  // The tag array gets count entries: existing ones kept, new ones cleared.
  void resizeTags(int count);
  // Writes serializeToStream into the file Filename (created or truncated).
  virtual void Save();
  void SaveAs(const std::string& newFileName);
  // Reads the file; a version-1 file is rewritten on disk in the current form.
  void LoadFromFile(const std::string& filename);

  virtual void serializeToStream(BinaryStream& stream) const;
  virtual void serializeFromStream(BinaryStream& stream);
  // The stored form of a table that the caller holds in its own way, written
  // as it comes: the names of the headers, then for each of `columns` columns
  // writeColumn(c, stream), which writes the `rows` values of column c
  // (writeDoubles), then the tags, tagOf(r) answering row r's. serializeToStream
  // writes through it.
  using ColumnWriter = std::function<void(std::size_t column, BinaryStream& stream)>;
  using TagSource = std::function<TTag_Record(std::size_t row)>;
  static void serializeTableToStream(BinaryStream& stream, const std::vector<std::string>& headers,
                                     std::int32_t columns, std::int32_t rows, const ColumnWriter& writeColumn,
                                     const TagSource& tagOf);
  // The tag that Tag(row, reason) gives a row without one.
  static TTag_Record taggedRecord(std::uint16_t reason);
  // Reads the old text-based form from position 0 of the stream.
  void readVersion1MPAfile(BinaryStream& stream);

  // --- size and cells
  int cols() const { return static_cast<int>(data_.size()); }
  int rows() const { return data_.empty() ? 0 : static_cast<int>(data_[0].size()); }
  double value(int cl, int rw) const;
  void setValue(int cl, int rw, double value);
  const TMPA_Column& getColumn(int index) const;
  TMPA_Row getRow(int index) const;
  std::vector<std::string>& getHeaders() { return headers_; }
  const std::vector<std::string>& getHeaders() const { return headers_; }
  const TTag_Column& getTags() const { return tags_; }
  // Renames a column; an index at or past cols is ignored.
  void setHeaderText(std::uint16_t col, const std::string& headertext);
  // First column whose name contains headerText, compared in upper case; -1.
  int HeaderToColumnIndex(const std::string& headerText) const;
  // Column whose name equals header without regard to case; -1.
  int findColumn(const std::string& header) const;

  // --- columns
  // Appends a column of -1.0; fails when the name exists. Returns its index.
  virtual int addCol(const std::string& header);
  // addCol for every new name, filled with value; the index of the column
  // named by headers[0], -1 for an empty list.
  int addCols(const std::vector<std::string>& headers, double value);
  // Inserts a column of -1.0 at index; fails when the name exists. Returns -1.
  int InsertCol(int index, const std::string& header);
  void removeCol(int index, int count);

  // --- rows
  // Derived tables that keep data in step with the rows override these. Only
  // DeleteRow (removeRow(index, 1)) and addCols (addCol per new name) call
  // other virtual operations; addRow and addRows do not call each other.
  virtual int InsertRow(int index);
  virtual void appendRow(const TMPA_Row& aRow);
  virtual void pasteRow(int index, const TMPA_Row& aRow);
  virtual void addRow();
  virtual void addRows(int count);
  virtual void DeleteRow(int index);
  virtual void removeRow(int index, int count);
  // Appends the rows of a table with the same column count (tags cleared).
  bool MergeMPA(const TMPA& merger);

  // --- tags and reasons
  bool IsValid(int row) const;
  void SetValid(int row, bool valid);
  void SetAllValid(bool valid);
  bool IsTagged(int row) const;
  void Tag(int row, std::uint16_t reason);
  void SetTag(int row, bool tagged, std::uint16_t reason);
  void ClearTag(int row);
  void InvertTag(int row, std::uint16_t reason);
  void ClearAllTags();
  void SetReason(int row, std::uint16_t reason);
  void ClearReason(int row, std::uint16_t reason);
  std::uint16_t GetReason(int row) const;
  void SetAllReasons(std::uint16_t reason);
  static std::uint16_t IndexToInvalidConstant(int index);
  // log2 of the mask rounded to the nearest integer; -1 for 0.
  static int InvalidConstantToIndex(std::uint16_t mask);

  // --- lookups and statistics
  int lookupValue(int searchCol, double searchValue, bool lessOrEqual, bool searchUp) const;
  int findRowSorted(float searchVal, int searchCol, int firstRw, int lastRw) const;
  TMPA_Row getRowsAsAverage(int index, int count) const;
  // Rows start..start+count-1; a negative count means up to, not including,
  // the last row of the table.
  double getAve(int cl, int start, int count) const;
  double getMin(int cl, int start, int count) const;
  double getMax(int cl, int start, int count) const;
  double getSdv(int cl, int start, int count) const;

  // --- text forms (numbers in the general 15-digit format)
  std::string getHeadersAsCommaText() const;
  std::string getColumnAsCommaText(int index, bool includeColumnHeader) const;
  std::string getRowAsCommaText(int index, bool IncludeRowNumber) const;
  void pasteColumnIntoStrings(std::vector<std::string>& T, int index) const;
  void pasteRowIntoStrings(std::vector<std::string>& T, int index) const;
  // Text files in Windows-1252 with CR LF line ends. ExportToCSV writes a new
  // file beside the target and renames it over the target when complete.
  void ExportToCSV(const std::string& filename, std::uint16_t mpaInvalidMask) const;
  void AppendToCSV(const std::string& filename, std::uint16_t mpaInvalidMask) const;

  // Names joined by ",", quoting names with blanks, control characters,
  // commas or quotes (inner quotes doubled); one empty name gives "".
  static std::string commaText(const std::vector<std::string>& names);

 protected:
  void checkRow(int row, const char* where) const;
  void checkCol(int col, const char* where) const;
  // Row count used when sizing new columns (the tag count without columns).
  std::size_t rowCountForNewColumns() const;
  void growRows(int count);

  std::string filename_;
  std::vector<std::string> headers_;
  TMPA_Grid data_;
  TTag_Column tags_;

 private:
  // The CSV lines of the rows whose reason has no bit of the mask, handed to
  // flush about every 100 kB and once at the end.
  void appendCSVRows(std::uint16_t mpaInvalidMask, const std::function<void(std::string&)>& flush) const;
  // The range start..start+count-1 of getAve and friends, clamped to the table.
  void statRange(int cl, int start, int count, std::size_t& first, std::size_t& end) const;
};

}  // namespace klio
