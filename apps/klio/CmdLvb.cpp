// klio lvb FILE [--table-csv OUT] [--json] [--rows N]: shows what an LVB file
// holds, part by part, as text (with the gains of the first N rows) or as one
// JSON object; optionally writes its table as CSV.
// Exit status 0 when every part was read, 1 when a part could not be read
// (or the CSV could not be written), 2 for bad arguments or a missing file
// (or one that is not a regular file).
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Command.h"
#include "platform/Error.h"
#include "platform/FileIdentity.h"
#include "inspect/LvbSummary.h"

namespace klio::cli {
namespace {

int runLvb(const std::string& file, const std::string& tableCsv, bool asJson, int gainRows) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (std::filesystem::is_directory(status)) {
    std::cerr << "klio lvb: " << file << " is a folder, not an LVB file\n";
    return kAborted;
  }
  if (!std::filesystem::exists(status)) {
    std::cerr << "klio lvb: File " << file << " does not exist\n";
    return kAborted;
  }
  // A device, FIFO or socket: reading it could block or never end.
  if (!std::filesystem::is_regular_file(status)) {
    std::cerr << "klio lvb: " << file << " is not a regular file\n";
    return kAborted;
  }
  if (!tableCsv.empty() && sameFile(file, tableCsv)) {
    std::cerr << "klio lvb: cannot write " << tableCsv << ": it is the LVB file " << file << " itself\n";
    return kAborted;
  }
  LvbInspection inspection;
  try {
    inspection = inspectLvbFile(file);
  } catch (const Error& e) {
    std::cerr << "klio lvb: " << e.what() << "\n";
    return kAborted;
  }
  // Not even the table, the first part, could be read: the file is no LVB
  // file at all (a CSV, a campaign file, ...), and a list of unreadable parts
  // would only hide that.
  if (!inspection.partRead(LvbPart::Table)) {
    std::cerr << "klio lvb: " << file << " is not an LVB file (" << inspection.error << ")\n";
    return kErrorsReported;
  }

  if (asJson) {
    std::cout << lvbSummaryJson(inspection) << "\n";
  } else {
    std::cout << "File: " << file << "\n" << lvbSummaryText(inspection, gainRows);
  }
  std::cout.flush();

  int rc = kOk;
  if (!inspection.complete()) {
    std::cerr << "klio lvb: " << file << ": " << lvbFailureText(inspection) << "\n";
    rc = kErrorsReported;
  }
  if (!tableCsv.empty()) {
    if (!inspection.partRead(LvbPart::Table)) {
      std::cerr << "klio lvb: the table could not be read, " << tableCsv << " not written\n";
      return kErrorsReported;
    }
    try {
      inspection.lvb->ExportToCSV(tableCsv, 0);
    } catch (const Error& e) {
      std::cerr << "klio lvb: " << e.what() << "\n";
      return kErrorsReported;
    }
  }
  return rc;
}

const Command lvbCommand{"lvb", "Show what an LVB file holds; optionally write its table as CSV", 30,
                         [](CLI::App& sub) -> Command::Runner {
                           auto file = std::make_shared<std::string>();
                           auto tableCsv = std::make_shared<std::string>();
                           auto asJson = std::make_shared<bool>(false);
                           auto gainRows = std::make_shared<int>(10);
                           sub.add_option("FILE", *file, "LVB file")->required();
                           sub.add_option("--table-csv", *tableCsv, "Write the table to this CSV file");
                           sub.add_flag("--json", *asJson, "Print the summary as one JSON object");
                           sub.add_option("--rows", *gainRows, "Rows listed with their gain in the text summary")
                               ->check(CLI::NonNegativeNumber)
                               ->capture_default_str();
                           return [=] { return runLvb(*file, *tableCsv, *asJson, *gainRows); };
                         }};

}  // namespace
}  // namespace klio::cli
