/*
 * Drives every text export that writes one row per measurement. execute opens a SafeOutputFile,
 * writes the head, hands the rows to RowBlocks to be formatted in blocks and written in order,
 * then writes the tail and commits. Derived classes supply the text through the virtual hooks, and
 * writeText converts each piece to the file's encoding on its way out. On a failed write the file
 * is abandoned and an error reported; on termination it is abandoned silently.
 */
#include "export/TextRowExporter.h"

#include <utility>

#include "export/ExportFile.h"
#include "export/RowBlocks.h"
#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"
#include "platform/Codepage.h"
#include "platform/SafeOutputFile.h"

namespace klio {

TextRowExporter::TextRowExporter(TLumvarProject* lumvarProject, TextEncoding encoding, std::string rowSeparator)
    : TExporterGeneric(lumvarProject), encoding_(encoding), rowSeparator_(std::move(rowSeparator)) {}

TextRowExporter::~TextRowExporter() = default;

void TextRowExporter::prepareWorkers(std::size_t) {}

void TextRowExporter::appendTail(std::string&) {}

std::optional<float> TextRowExporter::headProgress() const { return std::nullopt; }

std::optional<float> TextRowExporter::finalProgress() const { return 1.0f; }

float TextRowExporter::rowProgress(std::size_t row, std::size_t count) const {
  // For example, row 250 of 1000 gives 0.25.
  return static_cast<float>(static_cast<double>(row) / static_cast<double>(count));
}

bool TextRowExporter::writeText(SafeOutputFile& file, std::string_view text) const {
  if (text.empty()) return true;
  // Text that is UTF-8 output or already pure ASCII is written unconverted.
  if (encoding_ == TextEncoding::utf8 || isAscii(text)) return file.write(text);
  if (encoding_ == TextEncoding::ascii7) return file.write(toAscii7(text));
  return file.write(utf8ToCp1252(text));
}

void TextRowExporter::execute() {
  // Written beside the target and renamed over it when complete: a failed or
  // interrupted export leaves an older file of that name as it was.
  SafeOutputFile file;
  if (!file.open(filename)) {
    reportError(writingFailedMessage(filename));
    return;
  }
  auto fail = [&] {
    file.abandon();
    reportError(writingFailedMessage(filename));
  };

  std::string text;
  // No error is reported here; any report is the head's own.
  if (!appendHead(text)) {
    file.abandon();
    return;
  }
  if (!writeText(file, text)) return fail();
  if (const std::optional<float> progress = headProgress()) reportProgress(*progress);

  if (!writeRows(file)) return fail();
  // Even with every row written, a terminated run keeps no file.
  if (terminated()) {
    file.abandon();
    return;
  }
  text.clear();
  appendTail(text);
  if (!writeText(file, text)) return fail();
  if (const std::optional<float> progress = finalProgress()) reportProgress(*progress);
  if (!file.commit()) reportError(writingFailedMessage(filename));
}

bool TextRowExporter::writeRows(SafeOutputFile& file) {
  const TLumvarProject* project = lumvarProject();
  // Without a project there are no rows, but the head and tail are still written.
  if (project == nullptr) return true;
  const auto& measurements = project->measurements();
  const std::size_t count = measurements.size();
  const std::vector<std::uint8_t>& exported = exportFlags();
  // prepareWorkers runs before any format call, so each worker's scratch space exists when its
  // first row is formatted.
  const std::size_t workers = RowBlocks::workersFor(count, RowBlocks::kRowsPerBlock, formatWorkers());
  prepareWorkers(workers);

  // Every row is formatted with the separator that goes before it; the first
  // row written drops it.
  auto format = [&](std::string& out, std::size_t begin, std::size_t end, std::size_t worker,
                    const RowBlocks::Flush& flush) {
    for (std::size_t i = begin; i < end; ++i) {
      if (exported[i] == 0) continue;
      const TRecordMeasurement& m = *measurements[i];
      const std::size_t before = out.size();
      out += rowSeparator_;
      if (!appendRow(out, m, worker)) {
        // Truncating back to the earlier size drops both the separator and any partial text of a
        // row that has none.
        out.resize(before);
        continue;
      }
      // Once the buffer reaches kFlushBytes, it is flushed with i + 1 as the next row to format; a
      // false result ends this block.
      if (out.size() >= RowBlocks::kFlushBytes && !flush(i + 1)) return;
    }
  };
  bool written = false;
  auto write = [&](const std::string& out, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      if (isProgressRow(i)) reportProgress(rowProgress(i, count));
    if (out.empty()) return true;
    // Only the first non-empty chunk loses its leading separator: with ",\r\n" as separator,
    // ",\r\n{a},\r\n{b}" is written as "{a},\r\n{b}".
    const std::string_view rows = std::string_view(out).substr(written ? 0 : rowSeparator_.size());
    written = true;
    return writeText(file, rows);
  };
  return RowBlocks::run(count, RowBlocks::kRowsPerBlock, workers, format, write, [&] { return terminated(); });
}

}  // namespace klio
