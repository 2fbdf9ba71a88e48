/*
 * Keeps a folder of NAME.parser template files and carries out the list, show, delete, export,
 * import and save operations on it. Each operation checks a name with isValidName or a file name
 * with isTemplateFileName before it builds a path in the folder, so a name with a slash or
 * backslash is refused first. Overwrite and delete questions go to the caller's TemplateQuestions,
 * and a declined answer gives false or a Declined result. Other failures throw Error, except in an
 * import, which records a reason for each file and goes on. Copies into or out of the store go
 * through copyOver, which reads at most kMaxFileSize plus one bytes and writes with
 * SafeOutputFile::writeWhole.
 */
#include "templates/TemplateStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/FileIdentity.h"
#include "platform/Paths.h"
#include "platform/SafeOutputFile.h"
#include "templates/IdentifierPattern.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateLoader.h"
#include "templates/TemplateQuestions.h"

namespace klio {

namespace fs = std::filesystem;

namespace {

// Matched case-sensitively by ends_with, so "Ship.PARSER" is not a template file name.
constexpr std::string_view kExtension = ".parser";

// The reason given for an import whose file name fails isTemplateFileName; its character list must
// stay in step with isValidName.
const std::string kImportNameRule =
    "a template file is named NAME.parser (\".parser\" in lower case), NAME not empty and "
    "free of control characters and of \" * / : < > ? \\ |.";

// Follows a link to its target, and any error counts as "not a regular file".
bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Looks at the entry itself, not its target, so a broken link counts as existing: it still brings
// up the overwrite question and can still be deleted.
bool entryExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Why `source` cannot be copied into the store: not a regular file, or larger
// than a template file may be. Looked at before a byte is read, so that a
// device or a huge file is never taken in. Empty when it can.
std::string sourceProblem(const fs::path& source) {
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  // A missing file or a non-file is let through here so that copyOver can report the more specific
  // reason.
  if (ec || !fs::is_regular_file(status)) return {};  // the copy fails and says so
  const std::uintmax_t size = fs::file_size(source, ec);
  // If the size cannot be read, no reason is given; copyOver's bounded read still keeps the file
  // to the limit.
  if (!ec && size > TImportTemplate::kMaxFileSize)
    return "the file is " + std::to_string(size) + " bytes long, more than the " +
           std::to_string(TImportTemplate::kMaxFileSize) + " bytes a template file may hold.";
  return {};
}

// Copies `source` over `target` through a temporary file beside the target,
// renamed over it only when the copy is complete: a failed copy leaves an
// older target as it was. Answers why it failed, empty on success.
std::string copyOver(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // The checks run in this order so that the reason names the first thing wrong: a missing source,
  // then a source that is not a file, then a folder where the target should be.
  if (!fs::exists(source, ec)) return "the file does not exist.";
  if (!fs::is_regular_file(source, ec)) return "it is not a file.";
  if (fs::is_directory(target, ec)) return "a folder of that name is in the way.";
  std::ifstream in(source, std::ios::binary);
  std::string bytes;
  // Never more than a template file may hold, also when the file grew after
  // it was looked at.
  bytes.resize(static_cast<std::size_t>(TImportTemplate::kMaxFileSize) + 1);
  // Asks for one byte more than allowed: a file of exactly kMaxFileSize bytes stops short with
  // gcount equal to the limit, and only a larger file fills the buffer. A short read sets eof and
  // fail but not bad, so it is not an error.
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that never opened reads nothing and is caught here, after the read.
  if (!in.is_open() || in.bad()) return "the file cannot be read.";
  if (static_cast<std::uint64_t>(in.gcount()) > TImportTemplate::kMaxFileSize)
    return "the file grew beyond the " + std::to_string(TImportTemplate::kMaxFileSize) +
           " bytes a template file may hold while it was read.";
  // Shrinks the buffer to the bytes actually read, so the padding is never written.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (!SafeOutputFile::writeWhole(target.string(), bytes)) return "it cannot be written to " + target.string() + ".";
  return {};
}

}  // namespace

// Takes the folder exactly as getTemplateStore returns it, without the trailing-slash and
// create-folder steps of the other constructor.
TemplateStore::TemplateStore() : folder_(TImportTemplate::getTemplateStore()) {}

TemplateStore::TemplateStore(std::string folder) : folder_(std::move(folder)) {
  // "/data/tpl" becomes "/data/tpl/", so fileOf can append the name directly.
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  std::error_code ec;
  // A failure is ignored here and shows up as errors in the later operations.
  fs::create_directories(folder_, ec);
}

// Does no checks of its own; callers validate the name first. For example, "Ship A" gives folder_
// + "Ship A.parser".
std::string TemplateStore::fileOf(const std::string& name) const { return folder_ + name + std::string(kExtension); }

// A name that cannot be a file name (a "/" in it, say) names no template:
// no operation reaches outside the store through it.
bool TemplateStore::contains(const std::string& name) const { return isValidName(name) && isRegularFile(fileOf(name)); }

std::vector<std::string> TemplateStore::list() const {
  std::vector<std::string> names;
  std::error_code ec;
  // Stops at the first iteration error and keeps the names found so far; a missing folder gives an
  // empty list.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string fileName = it->path().filename().string();
    if (!isTemplateFileName(fileName) || !isRegularFile(it->path())) continue;
    // "Ship.parser" gives "Ship".
    names.push_back(fileName.substr(0, fileName.size() - kExtension.size()));
  }
  // In the order of the file names, as the campaign's files are read.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // The extension is added back because it can change the order: "a" sorts before "a-b", but
    // "a-b.parser" comes before "a.parser" because '-' is below '.'.
    return lessInFolderOrder(a + std::string(kExtension), b + std::string(kExtension));
  });
  return names;
}

TemplateDetails TemplateStore::details(const std::string& name) const {
  // Checked before reading, so a name the store cannot list is never opened.
  if (!contains(name)) throw Error("Template " + name + " not found.");
  TImportTemplate tmpl;
  TemplateDetails d;
  // An incomplete read still fills in the details; the flag records that it was incomplete.
  d.readCompletely = tmpl.readFromFile(fileOf(name));
  d.name = tmpl.name();
  d.description = tmpl.description();
  d.synchronizer = tmpl.synchronizer();
  d.shownSynchronizer = patternDisplayName(tmpl.synchronizer());
  d.valid = isValidTemplate(tmpl);
  for (const auto& s : tmpl.sensors()) {
    TemplateDetails::Sensor node;
    node.classID = s->classID();
    node.storedIdentifier = s->eId();
    node.shownIdentifier = patternDisplayName(s->eId());
    for (const auto& q : tmpl.quantities()) {
      // A quantity belongs to this sensor only if its sensor pointer is this one; hidden
      // quantities are skipped.
      if (q->sensor() != s.get() || !q->displayData()) continue;
      // An empty unit label when the quantity has no unit.
      node.quantities.push_back({q->qLabel(), q->descriptor(), q->qUnit() ? q->qUnit()->uLabelEx() : std::string()});
    }
    // A sensor with no shown quantities is left out of the details.
    if (!node.quantities.empty()) d.sensors.push_back(std::move(node));
  }
  return d;
}

bool TemplateStore::remove(const std::string& name, TemplateQuestions& questions) const {
  // Uses entryExists rather than contains, so an entry that is not a regular file, such as a
  // broken link, can still be deleted.
  if (!isValidName(name) || !entryExists(fileOf(name))) throw Error("Template " + name + " not found.");
  if (!questions.confirmDelete("Delete template " + name + "? This action cannot be undone.")) return false;
  std::error_code ec;
  // fs::remove returns false when nothing was removed, for example when the file vanished after
  // the question; that also counts as a failure.
  if (!fs::remove(fileOf(name), ec) || ec) throw Error("Unable to delete template " + name + "!");
  return true;
}

bool TemplateStore::exportTo(const std::string& name, const std::string& target, TemplateQuestions& questions) const {
  if (!contains(name)) throw Error("Template " + name + " not found.");
  // Checked before the overwrite question, so the user is never asked whether to overwrite the
  // template with itself.
  if (sameFile(fileOf(name), target))
    throw Error("Not exported: " + target + " is the stored template " + name + " itself.");
  if (entryExists(target) && !questions.confirmOverwrite(overwriteQuestion(fs::path(target).filename().string())))
    return false;
  // copyOver's reason is dropped here; the user sees only the general message.
  if (!copyOver(fileOf(name), target).empty()) throw Error("Failed to export the template!");
  return true;
}

std::vector<TemplateStore::ImportResult> TemplateStore::importFiles(const std::vector<std::string>& files,
                                                                    TemplateQuestions& questions) const {
  std::vector<ImportResult> results;
  for (const std::string& file : files) {
    ImportResult r;
    r.file = file;
    const std::string fileName = fs::path(file).filename().string();
    // "a.b.parser" gives the name "a.b": only the last extension is removed.
    r.name = fs::path(fileName).stem().string();
    // Once the file name passes isTemplateFileName, this path is the same as fileOf(r.name).
    const fs::path destination = fs::path(folder_) / fileName;
    // Only what the store can list, show and delete enters it; the settings
    // file beside the templates is never replaced.
    std::string problem = isTemplateFileName(fileName) ? sourceProblem(file) : kImportNameRule;
    if (problem.empty() && sameFile(file, destination.string()))
      problem = "the file is the stored template " + r.name + " itself.";
    if (!problem.empty()) {
      r.outcome = ImportResult::Outcome::Failed;
      r.message = "Failed to import the template!";
      r.reason = problem;
    } else if (entryExists(destination) && !questions.confirmOverwrite(overwriteQuestion(fileName))) {
      r.outcome = ImportResult::Outcome::Declined;
    } else {
      r.reason = fileName.empty() ? "it names no file." : copyOver(file, destination);
      if (!r.reason.empty()) {
        r.outcome = ImportResult::Outcome::Failed;
        r.message = "Failed to import the template!";
      }
    }
    results.push_back(std::move(r));
  }
  return results;
}

bool TemplateStore::save(TImportTemplate& tmpl, const std::string& name, const std::string& description,
                         const std::string& synchronizer, bool serialsAsPatterns, TemplateQuestions& questions) const {
  if (!isValidName(name)) throw Error("Please enter a valid template name");
  const std::string target = fileOf(name);
  // Saving under the template's current name overwrites its own file without asking.
  if (name != tmpl.name() && entryExists(target) && !questions.confirmOverwrite(overwriteQuestion(fileNameOf(target))))
    return false;
  // The template is changed only after the question, so a declined save leaves it as it was.
  tmpl.setName(name);
  tmpl.setDescription(description);
  tmpl.setSynchronizer(synchronizer);
  tmpl.writeToFile(target, serialsAsPatterns);
  return true;
}

bool TemplateStore::isTemplateFileName(const std::string& fileName) {
  // The length test rejects ".parser" on its own, whose NAME would be empty.
  return fileName.size() > kExtension.size() && fileName.ends_with(kExtension) &&
         isValidName(fileName.substr(0, fileName.size() - kExtension.size()));
}

bool TemplateStore::isValidName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Rejects control bytes 0 to 31; bytes of 128 and above pass, so UTF-8 names are accepted.
    if (u < 32) return false;
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string TemplateStore::overwriteQuestion(const std::string& fileName) {
  return "The template " + fileName + " already exists. Do you want to overwrite the existing file?";
}

}  // namespace klio
