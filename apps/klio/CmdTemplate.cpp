// klio template list | show | new | import | export | delete: the template
// store on the command line, with the same operations and questions as the
// window's Templates page. Questions are asked on the terminal; --yes answers
// them with Yes; without a terminal they are declined with a message.
// Exit status: 0 done, 1 declined or failed, 2 bad arguments or a template
// or file that does not exist.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "YesNoQuestion.h"
#include "pipeline/SampleTemplate.h"
#include "platform/Error.h"
#include "templates/IdentifierPattern.h"
#include "templates/TemplateFromProject.h"
#include "templates/TemplateQuestions.h"
#include "templates/TemplateStore.h"

namespace klio::cli {
namespace {

// The store's questions on the terminal.
class TerminalQuestions : public TemplateQuestions {
 public:
  // yes is the --yes flag, handed to the YesNoQuestion that asks on the terminal.
  explicit TerminalQuestions(bool yes) : question_(yes) {}

  // Overwrite and delete questions go through the same ask, so --yes and the no-terminal rule
  // apply to both alike.
  bool confirmOverwrite(const std::string& question) override { return ask(question); }
  bool confirmDelete(const std::string& question) override { return ask(question); }

 private:
  // Only an explicit yes gives true. Without a terminal the question is echoed on standard error
  // with the refusal, so a script sees what was declined. A plain no, and any value outside the
  // switch, fall through to false.
  bool ask(const std::string& question) {
    switch (question_.ask(question)) {
      case YesNoQuestion::Answer::yes:
        return true;
      case YesNoQuestion::Answer::noTerminal:
        std::cerr << "klio template: " << question << " No (not a terminal; --yes answers Yes)\n";
        return false;
      case YesNoQuestion::Answer::no:
        break;
    }
    return false;
  }

  YesNoQuestion question_;
};

// One set of fields shared by all subcommands, each binding only its own: name for show, new,
// export and delete; file as the sample for new and the target for export; files for import;
// description, sync and exactSerials for new; yes for new, import, export and delete.
struct TemplateArgs {
  std::string name;
  std::string file;
  std::vector<std::string> files;
  std::string description;
  std::string sync;
  bool exactSerials = false;
  bool yes = false;
};

// Prints "klio template VERB: MESSAGE" on standard error and returns status, so callers can end
// with return fail(...).
int fail(const std::string& verb, const std::string& message, int status) {
  std::cerr << "klio template " << verb << ": " << message << "\n";
  return status;
}

int runList() {
  TemplateStore store;
  const std::vector<std::string> names = store.list();
  for (const std::string& n : names) std::cout << n << "\n";
  // An empty store is not an error: the note goes to standard error and the status stays 0, so
  // standard output holds names only.
  if (names.empty()) std::cerr << "The template store " << store.folder() << " holds no templates.\n";
  return kOk;
}

int runShow(const TemplateArgs& a) {
  TemplateStore store;
  TemplateDetails d;
  try {
    d = store.details(a.name);
  } catch (const Error& e) {
    // A name the store holds but cannot describe gives 1; a name it does not hold gives 2, as for
    // a missing template.
    return fail("show", e.what(), store.contains(a.name) ? kErrorsReported : kAborted);
  }
  // The details are printed before the completeness and validity checks, so a partly read or
  // invalid template still shows what was found.
  std::cout << "Name: " << d.name << "\n"
            << "Description: " << d.description << "\n"
            << "Synchronizer: " << d.shownSynchronizer << "\n"
            << "File: " << store.fileOf(a.name) << "\n";
  for (const TemplateDetails::Sensor& s : d.sensors) {
    std::cout << "  " << s.text() << "\n";
    for (const TemplateDetails::Quantity& q : s.quantities)
      std::cout << "    " << q.label << "\n      Description: " << q.descriptor << "\n      Unit: " << q.unitEx << "\n";
  }
  // Flushed so this output comes out before any failure message on standard error when both reach
  // one terminal.
  std::cout.flush();
  if (!d.readCompletely)
    return fail("show", "the file " + store.fileOf(a.name) + " could not be read completely.", kErrorsReported);
  if (!d.valid)
    return fail("show", "Invalid template " + a.name + ": it needs a synchronizer, a sensor and a quantity.",
                kErrorsReported);
  return kOk;
}

// The spectrum quantity named by --sync: its "Synchronize on" text, either
// with the sensor's identifier as the sample holds it or as its all-serials
// pattern shows ("SPECTRO_0000.Spectrum").
const SyncChoice* findSyncChoice(const std::vector<SyncChoice>& choices, const std::string& wanted) {
  // The first choice matching either form wins.
  for (const SyncChoice& c : choices) {
    const std::string shownPattern =
        patternDisplayName(serialPattern(c.quantity->sensor()->eId())) + "." + c.quantity->qLabel();
    if (c.text == wanted || shownPattern == wanted) return &c;
  }
  return nullptr;
}

// The name and the sample file are checked before anything is read; these argument faults give 2,
// a sample without spectra gives 1.
int runNew(const TemplateArgs& a) {
  if (!TemplateStore::isValidName(a.name)) return fail("new", "Please enter a valid template name", kAborted);
  std::error_code ec;
  if (!std::filesystem::exists(a.file, ec)) return fail("new", "File " + a.file + " does not exist", kAborted);
  if (!std::filesystem::is_regular_file(a.file, ec)) return fail("new", a.file + " is not a regular file", kAborted);

  std::unique_ptr<TImportTemplate> tmpl = readSampleTemplate(a.file);
  if (!holdsSpectrum(*tmpl)) return fail("new", kNoSpectraInSample, kErrorsReported);
  const std::vector<SyncChoice> choices = syncChoices(*tmpl);
  // The default is the first choice; it is only taken after holdsSpectrum has passed.
  const SyncChoice* chosen = &choices.front();
  if (!a.sync.empty()) {
    chosen = findSyncChoice(choices, a.sync);
    if (chosen == nullptr) {
      std::string known;
      // Lists every choice's text, separated by ", ", for the error message.
      for (const SyncChoice& c : choices) known += (known.empty() ? "" : ", ") + c.text;
      return fail("new", "--sync " + a.sync + " names no spectrum quantity of the sample; it has: " + known, kAborted);
    }
  }

  TemplateStore store;
  TerminalQuestions questions(a.yes);
  try {
    // Saved with the chosen sensor's identifier as synchronizer; !exactSerials asks for the
    // all-serials form. A false return means the overwrite question was declined, so the stored
    // template is untouched and the status is 1.
    if (!store.save(*tmpl, a.name, a.description, chosen->quantity->sensor()->eId(), !a.exactSerials, questions))
      return fail("new", "template " + a.name + " not written; the stored one was kept.", kErrorsReported);
  } catch (const Error& e) {
    return fail("new", e.what(), kErrorsReported);
  }
  std::size_t quantities = 0;
  // Only quantities attached to a sensor are counted.
  for (const auto& q : tmpl->quantities()) quantities += q->sensor() != nullptr ? 1 : 0;
  // The summary shows the synchronizer as stored: the exact identifier with --exact-serials,
  // otherwise its serial pattern.
  std::cout << "Template " << a.name << " written to " << store.fileOf(a.name) << ": " << tmpl->sensors().size()
            << " sensor(s), " << quantities << " quantities, synchronized on "
            << patternDisplayName(a.exactSerials ? chosen->quantity->sensor()->eId()
                                                 : serialPattern(chosen->quantity->sensor()->eId()))
            << "." << chosen->quantity->qLabel() << ".\n";
  return kOk;
}

int runImport(const TemplateArgs& a) {
  TemplateStore store;
  TerminalQuestions questions(a.yes);
  int rc = kOk;
  // Every file is handled even after one is declined or fails; files already imported stay
  // imported, and any declined or failed file makes the status 1.
  for (const TemplateStore::ImportResult& r : store.importFiles(a.files, questions)) {
    switch (r.outcome) {
      case TemplateStore::ImportResult::Outcome::Imported:
        std::cout << "Imported " << r.file << " as template " << r.name << ".\n";
        break;
      case TemplateStore::ImportResult::Outcome::Declined:
        std::cerr << "klio template import: " << r.file << " not imported; the stored " << r.name << " was kept.\n";
        rc = kErrorsReported;
        break;
      case TemplateStore::ImportResult::Outcome::Failed:
        // The reason is appended after a space only when there is one.
        std::cerr << "klio template import: " << r.file << ": " << r.message << (r.reason.empty() ? "" : " " + r.reason)
                  << "\n";
        rc = kErrorsReported;
        break;
    }
  }
  return rc;
}

int runExport(const TemplateArgs& a) {
  TemplateStore store;
  // A missing template gives 2 before any question is asked; a false from exportTo means
  // overwriting the target was declined.
  if (!store.contains(a.name)) return fail("export", "Template " + a.name + " not found.", kAborted);
  TerminalQuestions questions(a.yes);
  try {
    if (!store.exportTo(a.name, a.file, questions))
      return fail("export", a.file + " was kept; the template was not exported.", kErrorsReported);
  } catch (const Error& e) {
    return fail("export", e.what(), kErrorsReported);
  }
  std::cout << "Exported template " << a.name << " to " << a.file << ".\n";
  return kOk;
}

int runDelete(const TemplateArgs& a) {
  TemplateStore store;
  std::error_code ec;
  // The name is validated before fileOf builds a path from it. symlink_status counts a dangling
  // symbolic link as an existing file, so such an entry can still be deleted.
  if (!TemplateStore::isValidName(a.name) ||
      !std::filesystem::exists(std::filesystem::symlink_status(store.fileOf(a.name), ec)))
    return fail("delete", "Template " + a.name + " not found.", kAborted);
  TerminalQuestions questions(a.yes);
  try {
    if (!store.remove(a.name, questions)) return fail("delete", "template " + a.name + " was kept.", kErrorsReported);
  } catch (const Error& e) {
    return fail("delete", e.what(), kErrorsReported);
  }
  std::cout << "Deleted template " << a.name << ".\n";
  return kOk;
}

const Command templateCommand{
    "template", "List, show, create, import, export and delete the templates of the template store", 40,
    [](CLI::App& sub) -> Command::Runner {
      // Held by a shared pointer so the fields the options write into stay alive inside the
      // returned runner.
      auto a = std::make_shared<TemplateArgs>();
      // Exactly one of the template subcommands must be given.
      sub.require_subcommand(1, 1);
      sub.footer(
          "The template store is $PROGRAMDATA/Lumvar/ (else $XDG_DATA_HOME/Lumvar/, else "
          "~/.local/share/Lumvar/); each template is a NAME.parser file in it.");

      CLI::App* list = sub.add_subcommand("list", "List the names of the stored templates");

      CLI::App* show = sub.add_subcommand("show", "Show a template: its sensors and the quantities it imports");
      show->add_option("NAME", a->name, "Template name")->required();

      CLI::App* create =
          sub.add_subcommand("new", "Make a template from a sample kLIO JSON file: every sensor and quantity selected");
      create->add_option("NAME", a->name, "Template name (the file NAME.parser in the store)")->required();
      create->add_option("SAMPLE-FILE", a->file, "A kLIO JSON file of the campaign")->required();
      create->add_option("--description", a->description, "One line of description");
      create
          ->add_option("--sync", a->sync,
                       "Spectrum to synchronize on, as SENSOR.QUANTITY (default: the first spectrum)")
          ->type_name("SENSOR.QUANTITY");
      create->add_flag("--exact-serials", a->exactSerials,
                       "Store the sensors' serial numbers as they are (default: match all serial numbers)");
      create->add_flag("-y,--yes", a->yes, "Overwrite a stored template of that name without asking");

      CLI::App* import = sub.add_subcommand("import", "Copy template files into the store, unchecked");
      import->add_option("FILE", a->files, "Template files (.parser)")->required();
      import->add_flag("-y,--yes", a->yes, "Overwrite stored templates without asking");

      CLI::App* exportCmd = sub.add_subcommand("export", "Copy a stored template to a file");
      exportCmd->add_option("NAME", a->name, "Template name")->required();
      exportCmd->add_option("FILE", a->file, "Target file")->required();
      exportCmd->add_flag("-y,--yes", a->yes, "Overwrite the target file without asking");

      CLI::App* remove = sub.add_subcommand("delete", "Delete a stored template");
      remove->add_option("NAME", a->name, "Template name")->required();
      remove->add_flag("-y,--yes", a->yes, "Delete without asking");

      // Runs whichever subcommand was parsed; the final 2 is reached only if none was.
      return [=]() -> int {
        if (list->parsed()) return runList();
        if (show->parsed()) return runShow(*a);
        if (create->parsed()) return runNew(*a);
        if (import->parsed()) return runImport(*a);
        if (exportCmd->parsed()) return runExport(*a);
        if (remove->parsed()) return runDelete(*a);
        return kAborted;
      };
    }};

}  // namespace
}  // namespace klio::cli
