#pragma once

// The operations on the template store that both front ends offer: list the
// templates, show one, save a new one, import template files into the store,
// export one out of it, delete one. Questions (overwrite, delete) are asked
// through TemplateQuestions; failures are klio::Error with the message text
// the user sees.
//
// A template's name is its file name in the store without ".parser". Every
// regular file of the store folder named NAME.parser with a valid NAME
// (isTemplateFileName) is a template: exactly the files that the list shows
// and that show, export and delete open.

#include <string>
#include <vector>

#include "templates/TemplateDetails.h"

namespace klio {

class TImportTemplate;
class TemplateQuestions;

class TemplateStore {
 public:
  // The store at TImportTemplate::getTemplateStore().
  TemplateStore();
  // The store in this folder (created when missing; a failure to create it
  // shows in the operations).
  explicit TemplateStore(std::string folder);

  // The folder with a trailing "/".
  const std::string& folder() const { return folder_; }
  // folder() + name + ".parser".
  std::string fileOf(const std::string& name) const;
  // True when `name` is a valid name (isValidName) of a file in the store.
  bool contains(const std::string& name) const;

  // The template names in the folder order of their file names
  // (lessInFolderOrder: letter case ignored, ties by bytes), as the input
  // files of a campaign are read.
  std::vector<std::string> list() const;

  // The details of the stored template `name`. Throws "Template <name> not
  // found." when the store has no such file, and the reader's error when the
  // file cannot be read.
  TemplateDetails details(const std::string& name) const;

  // Deletes the template after asking "Delete template <name>? This action
  // cannot be undone.". False when declined. Throws "Template <name> not
  // found." and "Unable to delete template <name>!".
  bool remove(const std::string& name, TemplateQuestions& questions) const;

  // Copies the stored template to `target`; asks "The template <file name>
  // already exists. Do you want to overwrite the existing file?" when target
  // exists. False when declined. Throws "Template <name> not found.",
  // "Failed to export the template!", and, before anything is asked or
  // written, an error for a target that is the stored file itself.
  bool exportTo(const std::string& name, const std::string& target, TemplateQuestions& questions) const;

  // What became of one file of an import.
  struct ImportResult {
    enum class Outcome { Imported, Declined, Failed };
    std::string file;
    std::string name;  // the template name it has (or would have) in the store
    Outcome outcome = Outcome::Imported;
    std::string message;  // "Failed to import the template!" when Failed
    std::string reason;   // why it failed ("the file cannot be read."), when Failed
  };
  // Copies each file as it is, its content unchecked, into the store under
  // its own file name, asking the overwrite question for a file that is
  // already there. A file whose name is not a template file name
  // (isTemplateFileName) or that is larger than TImportTemplate::kMaxFileSize
  // is refused (Failed, its reason saying why) before it is read, and so
  // is the stored file itself (also through a link). A
  // failed or declined file does not stop the others.
  std::vector<ImportResult> importFiles(const std::vector<std::string>& files, TemplateQuestions& questions) const;

  // Saves a new or edited template under `name`: the template takes the name
  // and description, its synchronizer becomes `synchronizer`, and it is
  // written to fileOf(name), with serial numbers as all-serials patterns when
  // serialsAsPatterns is set. When the name differs from the template's
  // previous name and the file exists, the overwrite question is asked first.
  // False when declined (the template is unchanged). Throws "Please enter a
  // valid template name" for a name that cannot be a file name, and the
  // writer's error.
  bool save(TImportTemplate& tmpl, const std::string& name, const std::string& description,
            const std::string& synchronizer, bool serialsAsPatterns, TemplateQuestions& questions) const;

  // Not empty, and none of the characters 0 to 31 and " * / : < > ? \ |.
  static bool isValidName(const std::string& name);
  // NAME.parser (the extension in lower case) with a valid NAME.
  static bool isTemplateFileName(const std::string& fileName);
  // The overwrite question for a file name without its folder.
  static std::string overwriteQuestion(const std::string& fileName);

 private:
  std::string folder_;
};

}  // namespace klio
