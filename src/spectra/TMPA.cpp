/*
 * Holds a table of double values stored column by column (data_[column][row]), with one name per
 * column and a separate array of 4-byte tag records (valid, tagged, reason) per row, and reads and
 * writes it as a binary stream. The stream form is a version word, the CP1252 column names each
 * ended by CR LF, column and row counts, every column's values, then the tag records; an older
 * text-based version 1 form is read and converted by rewriting the stream it came from. The tag
 * array is sized apart from the columns, so row operations keep the two lengths in step themselves
 * and tag lookups check against the tag array. Cell access, statistics, lookups and comma-text and
 * CSV output build on the same column-major grid.
 */
#include "spectra/TMPA.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

#include "platform/Codepage.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/SafeOutputFile.h"
#include "spectra/BinaryStream.h"
#include "spectra/CommaText.h"

namespace klio {

namespace {

// Byte written for a true flag in a tag record; readers treat any non-zero byte as true.
constexpr std::uint8_t kTrue = 0xFF;

// Only a to z change; every other byte, including CP1252 and UTF-8 bytes, is kept, so name
// comparisons ignore case for ASCII letters only.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperAscii(c);
  return out;
}

// Case-insensitive equality for ASCII letters: "Cosmics" matches "COSMICS", but not "Cosmics "
// (lengths differ).
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

// Lines of a text split at CR LF, CR or LF; a final line break does not start
// another line. At most maxLines lines are returned: a file's text cannot
// make more names or values than the table can have.
std::vector<std::string> splitLines(std::string_view text, std::size_t maxLines = SIZE_MAX) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  const std::size_t n = text.size();
  // Example: "a\r\nb\n" gives "a" and "b"; "a\n\nb" gives "a", "" and "b"; a text of just "\n"
  // gives one empty line.
  while (start < n && lines.size() < maxLines) {
    std::size_t i = start;
    while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF counts as one break; a lone CR or LF ends a line by itself.
    if (i < n) i += (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  return lines;
}

// A decimal number with "." as separator, surrounding blanks allowed.
bool parseDecimal(std::string_view text, double& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // The plus sign is removed here because std::from_chars accepts a leading minus but not a plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // from_chars always uses "." whatever the locale; the end-pointer test refuses trailing text
  // such as "1.5x".
  const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Turns a failed allocation of a table's storage into an Error naming the method.
[[noreturn]] void memoryOverflow(const char* where) { throw Error(std::string("Memory overflow in TMPA.") + where); }

// A column count read from a stream, refused above kMaxColumns.
void checkColumnCount(std::int64_t count, const char* what) {
  // Only the upper bound is tested here.
  if (count > static_cast<std::int64_t>(TMPA::kMaxColumns)) {
    throw Error(std::string("Too many columns in ") + what + ": " + std::to_string(count) + ", at most " +
                std::to_string(TMPA::kMaxColumns));
  }
}

// Raised by getAve when its row range is empty.
[[noreturn]] void divisionByZero() { throw Error("Floating point division by zero"); }

}  // namespace

// ---------------------------------------------------------------- life cycle

void TMPA::Initialize(const std::vector<std::string>& headers, int rowCount) {
  // Existing columns keep the values of rows that stay; only new cells are 0.0, and the tag array
  // keeps its existing records in the same way.
  filename_.clear();
  headers_ = headers;
  const std::size_t r = static_cast<std::size_t>(std::max(rowCount, 0));
  data_.resize(headers.size());
  for (auto& column : data_) column.resize(r, 0.0);
  tags_.resize(r);
}

void TMPA::setGrid(std::vector<std::string> headers, TMPA_Grid grid) {
  // Every header needs its column and every column the same length; e.g. 3 headers and 3 columns
  // of 10 values give a 10-row table.
  if (grid.size() != headers.size()) throw Error("Column count mismatch in TMPA.setGrid");
  const std::size_t r = grid.empty() ? 0 : grid.front().size();
  for (const auto& column : grid)
    if (column.size() != r) throw Error("Row count mismatch in TMPA.setGrid");
  headers_ = std::move(headers);
  data_ = std::move(grid);
  // Every row gets a default tag record, whatever tags the table held before.
  tags_.assign(r, TTag_Record{});
}

// Changes only the tag array; the columns keep their length.
void TMPA::resizeTags(int count) { tags_.resize(static_cast<std::size_t>(std::max(count, 0))); }

void TMPA::Save() {
  BinaryStream stream;
  // serializeToStream is virtual, so a derived table saves its own, longer form here.
  serializeToStream(stream);
  stream.saveToFile(filename_);
}

void TMPA::SaveAs(const std::string& newFileName) {
  filename_ = newFileName;
  Save();
}

void TMPA::LoadFromFile(const std::string& filename) {
  // The version 1 test is made before reading, since reading a version 1 table replaces the
  // stream's contents with the current form, which is then written back over the file.
  filename_ = filename;
  BinaryStream stream = BinaryStream::fromFile(filename);
  const bool version1 = stream.size() >= 2 && stream.data()[0] == 1 && stream.data()[1] == 0;
  serializeFromStream(stream);
  // A version-1 file has been converted in the stream; store the new form.
  if (version1) stream.saveToFile(filename);
}

// ---------------------------------------------------------------- stream forms

void TMPA::serializeToStream(BinaryStream& stream) const {
  const std::size_t c = data_.size();
  const std::int32_t r = rows();
  const std::size_t cells = c * static_cast<std::size_t>(r);
  // Only a capacity hint: 14 fixed bytes, about 32 per column name, 8 per cell and 4 per tag; 3
  // columns by 10 rows reserve 14 + 96 + 240 + 40 = 390 bytes.
  stream.reserve(stream.position() + 14 + 32 * c + cells * 8 + static_cast<std::size_t>(r) * 4);
  serializeTableToStream(
      stream, headers_, cols(), r,
      [this](std::size_t column, BinaryStream& s) { s.writeDoubles(data_[column].data(), data_[column].size()); },
      // Exactly rows tag records, whatever the tag array holds beyond them.
      [this](std::size_t row) { return row < tags_.size() ? tags_[row] : TTag_Record{}; });
}

// Takes the headers, counts and callbacks instead of the members so that a writer can stream a
// table it does not hold. The reader expects exactly rows values per column, so each writeColumn
// call must write that many doubles.
void TMPA::serializeTableToStream(BinaryStream& stream, const std::vector<std::string>& headers, std::int32_t columns,
                                  std::int32_t rows, const ColumnWriter& writeColumn, const TagSource& tagOf) {
  std::string names;
  for (const auto& h : headers) {
    // Names are stored in CP1252; serializeFromStream converts them back to UTF-8.
    names += utf8ToCp1252(h);
    names += "\r\n";
  }
  stream.writeWord(kObjectVersion);
  stream.writeByteString(names);
  stream.writeInteger(columns);
  stream.writeInteger(rows);
  for (std::int32_t c = 0; c < columns; ++c) writeColumn(static_cast<std::size_t>(c), stream);
  // Four bytes a row, a block of rows at a time.
  constexpr std::size_t kBlock = 4096;
  std::vector<std::uint8_t> tagBytes;
  const auto n = static_cast<std::size_t>(std::max(rows, 0));
  // Blocks of 4096 rows keep the buffer at 16 KiB whatever the row count.
  for (std::size_t from = 0; from < n; from += kBlock) {
    const std::size_t to = std::min(n, from + kBlock);
    tagBytes.assign((to - from) * 4, 0);
    for (std::size_t i = from; i < to; ++i) {
      const TTag_Record t = tagOf(i);
      std::uint8_t* out = tagBytes.data() + 4 * (i - from);
      out[0] = t.valid;
      out[1] = t.tagged;
      // Reason stored low byte first: reason 0x0104 is written as 04 01.
      out[2] = static_cast<std::uint8_t>(t.reason & 0xFF);
      out[3] = static_cast<std::uint8_t>(t.reason >> 8);
    }
    stream.writeBytes(tagBytes.data(), tagBytes.size());
  }
}

// Only tagged and reason are set; valid keeps the record's default.
TTag_Record TMPA::taggedRecord(std::uint16_t reason) {
  TTag_Record t;
  t.tagged = kTrue;
  t.reason = reason;
  return t;
}

void TMPA::serializeFromStream(BinaryStream& stream) {
  std::uint16_t version;
  try {
    version = stream.readWord();
  } catch (const Error&) {
    // A stream shorter than one word ends here; filename_ is empty for a table that was not loaded
    // from a file.
    throw Error("cannot read objectversion of MPA file: " + filename_);
  }

  // The version 1 reader seeks to the start of the stream itself. After conversion the stream
  // holds only this table's current form, so anything that followed the table in the stream is
  // gone.
  if (version == kObjectVersion1) {
    readVersion1MPAfile(stream);
    // Convert in place: the stream now holds the current form of the table.
    stream.clear();
    TMPA::serializeToStream(stream);
    stream.seek(0);
    // Reading the rewritten form back puts the converted table through the same checks as any
    // current file.
    TMPA::serializeFromStream(stream);
    return;
  }

  const std::string names = stream.readByteString("the column names of the table");
  const std::int32_t c = stream.readInteger("the column count of the table");
  const std::int32_t r = stream.readInteger("the row count of the table");
  // Refused before any allocation depends on the count.
  checkColumnCount(c, "the table");
  std::vector<std::string> headers;
  // At most kMaxColumns names are kept, however many lines the name block has.
  for (auto& line : splitLines(names, kMaxColumns)) headers.push_back(cp1252ToUtf8(line));
  // Any version other than version 1 and the single form is read as 8-byte doubles.
  const std::size_t valueSize = version == kObjectVersionSingle ? sizeof(float) : sizeof(double);
  // Rows are checked first, with one column's share of bytes per row (4 per row, the tag size,
  // when there are no columns); e.g. 3 columns and 10 rows of doubles check 10 rows of 8 bytes,
  // then 3 columns of 80 bytes.
  const std::size_t nRows = stream.checkedCount(r, c > 0 ? valueSize : 4, "the rows of the table");
  std::size_t nCols;
  if (nRows > 0) {
    nCols = stream.checkedCount(c, nRows * valueSize, "the columns of the table");
  } else {
    // Without rows the columns take no bytes: each needs a name instead.
    if (c < 0 || static_cast<std::size_t>(c) > headers.size()) {
      // With no rows, a count of 5 columns but 2 names fails here.
      throw Error(std::string(BinaryStream::kReadError) + " reading the columns of the table: " + std::to_string(c) +
                  " columns but " + std::to_string(headers.size()) + " names");
    }
    nCols = static_cast<std::size_t>(c);
  }

  TMPA_Grid grid;
  TTag_Column tags;
  try {
    // Built in locals, so a failure up to the final assignments leaves the table as it was.
    grid.assign(nCols, TMPA_Column(nRows, 0.0));
    tags.assign(nRows, TTag_Record{});
  } catch (const std::bad_alloc&) {
    memoryOverflow("serializeFromStream");
  }

  if (version == kObjectVersionSingle) {
    // One float buffer is reused for every column; values are widened to double on copy.
    std::vector<float> buffer(nRows);
    for (auto& column : grid) {
      stream.readSingles(buffer.data(), nRows, "the values of the table");
      std::copy(buffer.begin(), buffer.end(), column.begin());
    }
  } else {
    for (auto& column : grid) stream.readDoubles(column.data(), nRows, "the values of the table");
  }

  // The tag part is optional: with 0 rows the test passes and nothing is skipped.
  if (stream.bytesLeft() / 4 >= nRows) {
    const std::uint8_t* p = stream.data() + stream.position();
    for (std::size_t i = 0; i < nRows; ++i, p += 4) {
      // Reason rebuilt low byte first, matching serializeTableToStream.
      tags[i] = TTag_Record{p[0], p[1], static_cast<std::uint16_t>(p[2] | (p[3] << 8))};
    }
    stream.skip(nRows * 4);
  } else {
    // No (complete) tag part: every row valid, untagged, no reason.
    for (auto& t : tags) t = TTag_Record{kTrue, 0, 0};
    // Moving to the end means any bytes after an incomplete tag part are never read by later
    // readers of this stream.
    stream.seek(stream.size());
  }

  // Keep one name per column even when a damaged name block disagrees.
  headers.resize(nCols);
  // Members change only here, after every read succeeded.
  headers_ = std::move(headers);
  data_ = std::move(grid);
  tags_ = std::move(tags);
}

void TMPA::readVersion1MPAfile(BinaryStream& stream) {
  // Header layout: version word, 2 skipped bytes, three lengths, rows + 1, columns + 1, a fourth
  // length; 2 + 2 + 6 × 4 = 28 bytes.
  stream.seek(0);
  const std::uint16_t version = stream.readWord("the version of the version 1 table");
  if (version != kObjectVersion1) throw Error("This is not a version 1 MPA file");
  stream.skip(2, "the version 1 table header");
  const std::int32_t l1 = stream.readInteger("the version 1 table header");
  const std::int32_t l2 = stream.readInteger("the version 1 table header");
  const std::int32_t l3 = stream.readInteger("the version 1 table header");
  const std::int32_t rowsPlus1 = stream.readInteger("the version 1 table header");
  const std::int32_t colsPlus1 = stream.readInteger("the version 1 table header");
  const std::int32_t l4 = stream.readInteger("the version 1 table header");

  std::int64_t skipTotal = 0;
  // Each skipped block length and their sum are checked against the stream before jumping past the
  // header and the four blocks.
  for (std::int32_t l : {l1, l2, l3, l4}) {
    stream.checkAvailable(l, 1, "the skipped blocks of the version 1 table");
    skipTotal += l;
  }
  stream.checkAvailable(skipTotal, 1, "the skipped blocks of the version 1 table");
  stream.seek(28 + static_cast<std::size_t>(skipTotal));

  // Every row record takes at least 5 bytes, every cell at least one byte of
  // text (its line break) in a file written by the old writer.
  const std::size_t nRows =
      stream.checkedCount(static_cast<std::int64_t>(rowsPlus1) - 1, 5, "the rows of the version 1 table");
  // Counts are stored one too high: a stored 4 means 3 columns.
  const std::int64_t c = static_cast<std::int64_t>(colsPlus1) - 1;
  checkColumnCount(c, "the version 1 table");
  stream.checkAvailable(c, 1, "the columns of the version 1 table");
  const std::size_t nCols = static_cast<std::size_t>(c);
  // Each cell takes at least one byte, so columns × rows bytes must be left before the grid is
  // allocated.
  if (nRows > 0) stream.checkAvailable(c, nRows, "the cells of the version 1 table");

  TMPA_Grid grid;
  TTag_Column tags;
  try {
    grid.assign(nCols, TMPA_Column(nRows, 0.0));
    tags.assign(nRows, TTag_Record{});
  } catch (const std::bad_alloc&) {
    memoryOverflow("readVersion1MPAfile");
  }

  // Name record: length, one unused byte, the text; the first line is not a name.
  const std::int32_t nameLength = stream.readInteger("the names of the version 1 table");
  stream.skip(1, "the names of the version 1 table");
  const std::size_t nameBytes = stream.checkedCount(nameLength, 1, "the names of the version 1 table");
  std::string nameText(nameBytes, '\0');
  stream.readBytes(nameText.data(), nameBytes);
  // The first line is dropped below; e.g. "x\r\nA\r\nB" with 2 columns gives the names A and B. At
  // most nCols + 1 lines are split off.
  std::vector<std::string> lines = splitLines(nameText, nCols + 1);
  std::vector<std::string> headers;
  for (std::size_t i = 1; i < lines.size(); ++i) headers.push_back(cp1252ToUtf8(lines[i]));

  // 1e38 as a float, widened, so it equals a float 1e38 read back; given to cells that are absent
  // or do not parse.
  const double missing = static_cast<double>(1e38f);
  for (std::size_t r = 0; r < nRows; ++r) {
    // Each row record: length, a flag byte, then text whose first line is skipped, so column col
    // takes line col + 1.
    const std::int32_t n = stream.readInteger("a row of the version 1 table");
    const std::uint8_t flag = stream.readByte("a row of the version 1 table");
    const std::size_t bytes = stream.checkedCount(n, 1, "a row of the version 1 table");
    std::string text(bytes, '\0');
    stream.readBytes(text.data(), bytes);
    const std::vector<std::string> values = splitLines(text, nCols + 1);
    for (std::size_t col = 0; col < nCols; ++col) {
      double v;
      if (col + 1 < values.size() && parseDecimal(values[col + 1], v)) {
        grid[col][r] = v;
      } else {
        grid[col][r] = missing;
      }
    }
    // Every converted row is valid with reason 0; a non-zero flag byte makes it tagged.
    tags[r] = TTag_Record{kTrue, static_cast<std::uint8_t>(flag != 0 ? kTrue : 0), 0};
  }

  headers.resize(nCols);
  headers_ = std::move(headers);
  data_ = std::move(grid);
  tags_ = std::move(tags);
}

// ---------------------------------------------------------------- cells

void TMPA::checkRow(int row, const char* where) const {
  // Bounds are checked against rows(), not against the tag array.
  if (row < 0 || row >= rows()) throw Error(std::string("Index out of range error in TMPA.") + where);
}

void TMPA::checkCol(int col, const char* where) const {
  if (col < 0 || col >= cols()) throw Error(std::string("Index out of range error in TMPA.") + where);
}

// Arguments are column first, then row, as in setValue.
double TMPA::value(int cl, int rw) const {
  if (cl < 0 || cl >= cols() || rw < 0 || rw >= rows()) throw Error("Index out of range error in TMPA.value");
  return data_[static_cast<std::size_t>(cl)][static_cast<std::size_t>(rw)];
}

void TMPA::setValue(int cl, int rw, double value) {
  if (cl < 0 || cl >= cols() || rw < 0 || rw >= rows()) {
    // The message also gives the table's column and row counts; snprintf cuts it at 199
    // characters.
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "Index out of range error in TMPA.setValue, \rcol, row = (%d %d) and cl = %d, rw = %d ", cols(),
                  rows(), cl, rw);
    throw Error(buf);
  }
  data_[static_cast<std::size_t>(cl)][static_cast<std::size_t>(rw)] = value;
}

const TMPA_Column& TMPA::getColumn(int index) const {
  checkCol(index, "getColumn");
  return data_[static_cast<std::size_t>(index)];
}

TMPA_Row TMPA::getRow(int index) const {
  checkRow(index, "getRow");
  TMPA_Row row;
  row.reserve(data_.size());
  for (const auto& column : data_) row.push_back(column[static_cast<std::size_t>(index)]);
  return row;
}

void TMPA::setHeaderText(std::uint16_t col, const std::string& headertext) {
  // An index past the last header is ignored without error.
  if (col < headers_.size()) headers_[col] = headertext;
}

// Returns the first header that contains the text, ignoring ASCII case: "Cosmics" finds "COSMICS
// corr". An empty text matches the first column.
int TMPA::HeaderToColumnIndex(const std::string& headerText) const {
  const std::string needle = upperAscii(headerText);
  for (std::size_t i = 0; i < headers_.size(); ++i) {
    if (upperAscii(headers_[i]).find(needle) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

int TMPA::findColumn(const std::string& header) const {
  // Exact name, ASCII case ignored; addCol, addCols and InsertCol use this to refuse duplicates.
  for (std::size_t i = 0; i < headers_.size(); ++i) {
    if (sameName(headers_[i], header)) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------- columns

std::size_t TMPA::rowCountForNewColumns() const { return data_.empty() ? tags_.size() : data_[0].size(); }

int TMPA::addCol(const std::string& header) {
  if (findColumn(header) >= 0) throw Error("A column with name " + header + " already exists");
  // A new column is filled with -1.0 and takes its length from the first column, or from the tag
  // array when there are no columns; tags are not changed.
  data_.emplace_back(rowCountForNewColumns(), -1.0);
  headers_.push_back(header);
  return cols() - 1;
}

// Names already present are skipped and keep their values; new columns are filled with value.
// addCol is virtual, so a derived table's override runs for each new name.
int TMPA::addCols(const std::vector<std::string>& headers, double value) {
  for (const auto& h : headers) {
    if (findColumn(h) >= 0) continue;
    const int c = addCol(h);
    auto& column = data_[static_cast<std::size_t>(c)];
    std::fill(column.begin(), column.end(), value);
  }
  // Returns the column of the first header whether it was just added or already there; -1 for an
  // empty list.
  return headers.empty() ? -1 : findColumn(headers.front());
}

int TMPA::InsertCol(int index, const std::string& header) {
  if (findColumn(header) >= 0) throw Error("A column with name " + header + " already exists");
  // Index clamped to 0..cols(): a negative index inserts first, one past the end appends.
  const std::size_t at = static_cast<std::size_t>(std::clamp(index, 0, cols()));
  data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(at), TMPA_Column(rowCountForNewColumns(), -1.0));
  headers_.insert(headers_.begin() + static_cast<std::ptrdiff_t>(std::min(at, headers_.size())), header);
  return -1;
}

void TMPA::removeCol(int index, int count) {
  // An out-of-range index or a non-positive count changes nothing; the count is clipped to the
  // last column, so index 2 count 5 on 4 columns removes columns 2 and 3.
  if (index < 0 || count <= 0 || index >= cols()) return;
  const std::size_t first = static_cast<std::size_t>(index);
  const std::size_t last = std::min(first + static_cast<std::size_t>(count), data_.size());
  data_.erase(data_.begin() + static_cast<std::ptrdiff_t>(first), data_.begin() + static_cast<std::ptrdiff_t>(last));
  if (first < headers_.size()) {
    headers_.erase(headers_.begin() + static_cast<std::ptrdiff_t>(first),
                   headers_.begin() + static_cast<std::ptrdiff_t>(std::min(last, headers_.size())));
  }
}

// ---------------------------------------------------------------- rows

int TMPA::InsertRow(int index) {
  // Index clamped to 0..rows(), so an index past the end appends the row.
  const std::size_t at = static_cast<std::size_t>(std::clamp(index, 0, rows()));
  for (auto& column : data_) column.insert(column.begin() + static_cast<std::ptrdiff_t>(at), 0.0);
  // The tag array only grows at its end; existing records stay where they are.
  tags_.emplace_back();
  return 0;
}

void TMPA::appendRow(const TMPA_Row& aRow) {
  // Missing cells become 0.0 and extra values are ignored; the new row gets a default tag.
  for (std::size_t c = 0; c < data_.size(); ++c) data_[c].push_back(c < aRow.size() ? aRow[c] : 0.0);
  tags_.emplace_back();
}

void TMPA::pasteRow(int index, const TMPA_Row& aRow) {
  // Overwrites values only, padding with 0.0 as appendRow does; the row's tag is kept.
  checkRow(index, "pasteRow");
  for (std::size_t c = 0; c < data_.size(); ++c) {
    data_[c][static_cast<std::size_t>(index)] = c < aRow.size() ? aRow[c] : 0.0;
  }
}

void TMPA::addRow() { growRows(1); }

void TMPA::addRows(int count) { growRows(count); }

void TMPA::growRows(int count) {
  // A count of zero or less changes nothing; new cells are 0.0 and new tags default.
  if (count <= 0) return;
  const std::size_t n = static_cast<std::size_t>(count);
  for (auto& column : data_) column.resize(column.size() + n, 0.0);
  tags_.resize(tags_.size() + n);
}

void TMPA::DeleteRow(int index) { removeRow(index, 1); }

void TMPA::removeRow(int index, int count) {
  // Without columns the tag array gives the row count, so a table of tags alone still shrinks. The
  // count is clipped: 10 rows, index 8, count 5 removes rows 8 and 9.
  const int total = data_.empty() ? static_cast<int>(tags_.size()) : rows();
  if (index < 0 || count <= 0 || index >= total) return;
  const std::size_t first = static_cast<std::size_t>(index);
  const std::size_t n = std::min(static_cast<std::size_t>(count), static_cast<std::size_t>(total) - first);
  for (auto& column : data_) {
    column.erase(column.begin() + static_cast<std::ptrdiff_t>(first),
                 column.begin() + static_cast<std::ptrdiff_t>(first + n));
  }
  if (first < tags_.size()) {
    tags_.erase(tags_.begin() + static_cast<std::ptrdiff_t>(first),
                tags_.begin() + static_cast<std::ptrdiff_t>(std::min(first + n, tags_.size())));
  }
}

bool TMPA::MergeMPA(const TMPA& merger) {
  // Only the column counts must match; names are not compared. On a mismatch nothing changes and
  // false is returned.
  if (merger.cols() != cols()) return false;
  const std::size_t n = static_cast<std::size_t>(merger.rows());
  for (std::size_t c = 0; c < data_.size(); ++c) {
    data_[c].insert(data_[c].end(), merger.data_[c].begin(), merger.data_[c].end());
  }
  // Appended rows get default tags; the merged table's tags are not copied.
  tags_.resize(tags_.size() + n);
  return true;
}

// ---------------------------------------------------------------- tags

namespace {
TTag_Record& tagAt(TTag_Column& tags, int row) {
  // Bounds are those of the tag array, which can differ from rows().
  if (row < 0 || static_cast<std::size_t>(row) >= tags.size()) throw Error("Index out of range error in TMPA tags");
  return tags[static_cast<std::size_t>(row)];
}
// The const overload reuses the other one; nothing is modified through it.
const TTag_Record& tagAt(const TTag_Column& tags, int row) { return tagAt(const_cast<TTag_Column&>(tags), row); }
}  // namespace

bool TMPA::IsValid(int row) const { return tagAt(tags_, row).valid != 0; }
void TMPA::SetValid(int row, bool valid) { tagAt(tags_, row).valid = valid ? kTrue : 0; }
void TMPA::SetAllValid(bool valid) {
  for (auto& t : tags_) t.valid = valid ? kTrue : 0;
}
bool TMPA::IsTagged(int row) const { return tagAt(tags_, row).tagged != 0; }
// Replaces the reason, unlike SetReason, which adds bits to it.
void TMPA::Tag(int row, std::uint16_t reason) {
  auto& t = tagAt(tags_, row);
  const TTag_Record tagged = taggedRecord(reason);
  t.tagged = tagged.tagged;
  t.reason = tagged.reason;
}
void TMPA::SetTag(int row, bool tagged, std::uint16_t reason) {
  auto& t = tagAt(tags_, row);
  t.tagged = tagged ? kTrue : 0;
  t.reason = reason;
}
void TMPA::ClearTag(int row) { tagAt(tags_, row).tagged = 0; }
// Clearing a tag keeps the row's reason bits.
void TMPA::InvertTag(int row, std::uint16_t reason) {
  if (IsTagged(row)) {
    ClearTag(row);
  } else {
    Tag(row, reason);
  }
}
void TMPA::ClearAllTags() {
  for (auto& t : tags_) t.tagged = 0;
}
// Bits are combined: reason 1 then SetReason(4) gives 5; ClearReason(4) then gives 1 again.
void TMPA::SetReason(int row, std::uint16_t reason) { tagAt(tags_, row).reason |= reason; }
void TMPA::ClearReason(int row, std::uint16_t reason) {
  tagAt(tags_, row).reason &= static_cast<std::uint16_t>(~reason);
}
std::uint16_t TMPA::GetReason(int row) const { return tagAt(tags_, row).reason; }
void TMPA::SetAllReasons(std::uint16_t reason) {
  for (auto& t : tags_) t.reason = reason;
}

std::uint16_t TMPA::IndexToInvalidConstant(int index) {
  // Only the low four bits of index count: 2 and 18 both give 4.
  return static_cast<std::uint16_t>(1u << (static_cast<unsigned>(index) & 15u));
}

int TMPA::InvalidConstantToIndex(std::uint16_t mask) {
  // Exact for one-bit masks (4 gives 2); other masks round log2, so 6 gives 3.
  if (mask == 0) return -1;
  return static_cast<int>(std::lround(std::log2(static_cast<double>(mask))));
}

// ---------------------------------------------------------------- lookups

int TMPA::lookupValue(int searchCol, double searchValue, bool lessOrEqual, bool searchUp) const {
  const auto& column = getColumn(searchCol);
  const int n = static_cast<int>(column.size());
  auto passes = [&](int r) {
    const double cell = column[static_cast<std::size_t>(r)];
    return lessOrEqual ? cell <= searchValue : cell >= searchValue;
  };
  // An empty column gives row 0.
  if (n == 0) return 0;
  // Upward: the last row of the leading run that passes, or 0 when row 0 fails; for values 1, 2,
  // 3, 4 and 2.5 with lessOrEqual, rows 0 and 1 pass and 1 is returned.
  if (searchUp) {
    int r = 0;
    while (r < n && passes(r)) ++r;
    return std::max(r - 1, 0);
  }
  // Downward: the first row of the trailing run that passes; for 4, 3, 2, 1 and 2.5 with
  // lessOrEqual it gives 2, and n when the last row fails.
  int r = n - 1;
  while (r > 0 && passes(r)) --r;
  return r + 1;
}

int TMPA::findRowSorted(float searchVal, int searchCol, int firstRw, int lastRw) const {
  // Binary search for an exact match in an ascending column, within firstRw..lastRw clipped to the
  // column; -1 when not found.
  const auto& column = getColumn(searchCol);
  // The float is widened before comparing, so a cell of 0.1 (double) is not found by 0.1f.
  const double v = searchVal;
  int low = std::max(firstRw, 0);
  int high = std::min(lastRw, static_cast<int>(column.size()) - 1);
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const double cell = column[static_cast<std::size_t>(middle)];
    if (cell == v) return middle;
    if (v > cell) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

TMPA_Row TMPA::getRowsAsAverage(int index, int count) const {
  checkRow(index, "getRowsAsAverage");
  const std::size_t first = static_cast<std::size_t>(index);
  const std::size_t end =
      std::min(first + static_cast<std::size_t>(std::max(count, 0)), static_cast<std::size_t>(rows()));
  // The sums are divided by count (1 when count is 1 or less); the summed range is clipped to the
  // table's end.
  const double divisor = count > 1 ? static_cast<double>(count) : 1.0;
  TMPA_Row row(data_.size(), 0.0);
  for (std::size_t c = 0; c < data_.size(); ++c) {
    // Column 0 is taken from the first row, not averaged.
    if (c == 0) {
      row[0] = data_[0][first];
      continue;
    }
    double sum = 0.0;
    for (std::size_t r = first; r < end; ++r) sum += data_[c][r];
    row[c] = sum / divisor;
  }
  return row;
}

void TMPA::statRange(int cl, int start, int count, std::size_t& first, std::size_t& end) const {
  checkCol(cl, "statistics");
  const int n = rows();
  // A negative count is replaced by rows() - 1 - start.
  if (count < 0) count = n - 1 - start;
  const int s = std::clamp(start, 0, n);
  // Both ends are clamped into 0..rows() and the end never falls before the start.
  const int e = std::clamp(start + std::max(count, 0), s, n);
  first = static_cast<std::size_t>(s);
  end = static_cast<std::size_t>(e);
}

double TMPA::getAve(int cl, int start, int count) const {
  std::size_t first, end;
  statRange(cl, start, count, first, end);
  // An empty range throws instead of returning NaN.
  if (end == first) divisionByZero();
  const auto& column = data_[static_cast<std::size_t>(cl)];
  double sum = 0.0;
  for (std::size_t r = first; r < end; ++r) sum += column[r];
  return sum / static_cast<double>(end - first);
}

double TMPA::getMin(int cl, int start, int count) const {
  std::size_t first, end;
  statRange(cl, start, count, first, end);
  const auto& column = data_[static_cast<std::size_t>(cl)];
  // An empty range gives 1e38.
  double m = 1e38;
  for (std::size_t r = first; r < end; ++r) m = std::min(m, column[r]);
  return m;
}

double TMPA::getMax(int cl, int start, int count) const {
  std::size_t first, end;
  statRange(cl, start, count, first, end);
  const auto& column = data_[static_cast<std::size_t>(cl)];
  // Starts at 0, so an empty range gives 0 and the result is never below 0.
  double m = 0.0;
  for (std::size_t r = first; r < end; ++r) m = std::max(m, column[r]);
  return m;
}

double TMPA::getSdv(int cl, int start, int count) const {
  std::size_t first, end;
  statRange(cl, start, count, first, end);
  // Sample standard deviation (divisor n - 1); fewer than two values give -1.
  if (end - first < 2) return -1.0;
  const double ave = getAve(cl, start, count);
  const auto& column = data_[static_cast<std::size_t>(cl)];
  double sum = 0.0;
  for (std::size_t r = first; r < end; ++r) sum += (column[r] - ave) * (column[r] - ave);
  return std::sqrt(sum / static_cast<double>(end - first - 1));
}

// ---------------------------------------------------------------- text forms

std::string TMPA::commaText(const std::vector<std::string>& names) { return toCommaText(names); }

// Quoting of the names is left to toCommaText.
std::string TMPA::getHeadersAsCommaText() const { return commaText(headers_); }

std::string TMPA::getColumnAsCommaText(int index, bool includeColumnHeader) const {
  const auto& column = getColumn(index);
  std::string out;
  // The header is written as it stands, followed by the values through formatGeneralTable.
  if (includeColumnHeader) out += headers_[static_cast<std::size_t>(index)] + ",";
  for (std::size_t r = 0; r < column.size(); ++r) {
    if (r > 0) out += ',';
    out += formatGeneralTable(column[r]);
  }
  return out;
}

std::string TMPA::getRowAsCommaText(int index, bool IncludeRowNumber) const {
  checkRow(index, "getRowAsCommaText");
  std::string out;
  // The row number is the 0-based index.
  if (IncludeRowNumber) out += std::to_string(index) + ",";
  for (std::size_t c = 0; c < data_.size(); ++c) {
    if (c > 0) out += ',';
    out += formatGeneralTable(data_[c][static_cast<std::size_t>(index)]);
  }
  return out;
}

void TMPA::pasteColumnIntoStrings(std::vector<std::string>& T, int index) const {
  const auto& column = getColumn(index);
  // T is replaced: the column's header, then one string per value.
  T.clear();
  T.push_back(headers_[static_cast<std::size_t>(index)]);
  for (double v : column) T.push_back(formatGeneralTable(v));
}

void TMPA::pasteRowIntoStrings(std::vector<std::string>& T, int index) const {
  checkRow(index, "pasteRowIntoStrings");
  T.clear();
  // T starts with the row's 0-based index, then one string per column.
  T.push_back(std::to_string(index));
  for (const auto& column : data_) T.push_back(formatGeneralTable(column[static_cast<std::size_t>(index)]));
}

void TMPA::appendCSVRows(std::uint16_t mpaInvalidMask, const std::function<void(std::string&)>& flush) const {
  std::string text;
  const int n = rows();
  for (int r = 0; r < n; ++r) {
    // Rows past the tag array count as reason 0 and are kept.
    const std::uint16_t reason =
        static_cast<std::size_t>(r) < tags_.size() ? tags_[static_cast<std::size_t>(r)].reason : 0;
    // A row is left out when its reason shares any bit with the mask; mask 4 skips the rows tagged
    // for failed stabilization.
    if ((reason & mpaInvalidMask) != 0) continue;
    text += std::to_string(r);
    for (const auto& column : data_) {
      text += ',';
      text += formatGeneralTable(column[static_cast<std::size_t>(r)]);
    }
    text += "\r\n";
    // Text is handed to flush after about 100000 characters so memory stays bounded; the last
    // flush may pass an empty string.
    if (text.size() > 100000) {
      flush(text);
      text.clear();
    }
  }
  flush(text);
}

void TMPA::AppendToCSV(const std::string& filename, std::uint16_t mpaInvalidMask) const {
  // Only appends: the file must exist and no header line is written.
  if (!std::filesystem::exists(filename)) throw Error("File " + filename + " does not exist");
  // Binary mode keeps the CR LF line ends as they are written.
  std::ofstream out(filename, std::ios::binary | std::ios::app);
  if (!out) throw Error("Writing to file " + filename + " failed.");
  appendCSVRows(mpaInvalidMask, [&out](std::string& text) { out << text; });
  out.flush();
  if (!out) throw Error("Writing to file " + filename + " failed.");
}

void TMPA::ExportToCSV(const std::string& filename, std::uint16_t mpaInvalidMask) const {
  // Written beside the target and renamed over it when complete: a failure
  // leaves an older file of that name as it was.
  SafeOutputFile file;
  bool ok = file.open(filename);
  // Headers are converted to CP1252, like the names in the stream form.
  std::string header = utf8ToCp1252(getHeadersAsCommaText()) + "\r\n";
  ok = ok && file.write(header);
  // Once a write fails, ok stays false and later writes are skipped; the commit is not attempted.
  if (ok) appendCSVRows(mpaInvalidMask, [&](std::string& text) { ok = ok && file.write(text); });
  if (!ok || !file.commit()) throw Error("Writing to file " + filename + " failed.");
}

}  // namespace klio
