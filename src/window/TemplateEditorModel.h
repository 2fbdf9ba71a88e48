#pragma once

// The template editor without widgets: the template being built or edited,
// its two-level check tree (sensors and their quantities), the list of
// spectrum quantities to synchronize on, and the rules of checking, saving,
// naming and closing. The editor window shows `nodes()` and `syncItems()`
// and forwards the user's actions here.
//
// Create mode: startReading() reads a sample file with the model's own
// driver in the background; when the driver is idle again the window calls
// finishReading(). Edit mode: openTemplate().

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/TKLIOParser.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateFromProject.h"

namespace klio {

class TLumvarProject;
class WindowDialogs;

class TemplateEditorModel {
 public:
  struct QuantityNode {
    TRecordTemplateQuantity* quantity;
    bool checked;
  };
  struct SensorNode {
    TRecordSensor* sensor;
    std::string text;  // the identifier as patternDisplayName shows it
    bool checked;      // exactly when a quantity node is checked
    std::vector<QuantityNode> quantities;
  };
  struct SyncItem {
    std::string text;  // sensor node text + "." + quantity label
    TRecordTemplateQuantity* quantity;
  };
  enum class CloseResult { Ok, Cancel, StayOpen };

  static constexpr const char* kCaption = "Template creator";
  static constexpr const char* kNoSpectraMessage = kNoSpectraInSample;
  static constexpr const char* kIncludeSpectrumMessage = kSpectrumNotSelected;
  static constexpr const char* kInvalidNameMessage = "Please enter a valid template name";
  static constexpr const char* kSaveChangesQuestion = "Save changes made to the template?";

  TemplateEditorModel();
  ~TemplateEditorModel();

  TImportTemplate& importTemplate() { return *template_; }
  TKLIOParser& driver() { return driver_; }
  const std::vector<SensorNode>& nodes() const { return nodes_; }
  const std::vector<SyncItem>& syncItems() const { return syncItems_; }
  int syncIndex() const { return syncIndex_; }
  bool changed() const { return changed_; }
  const std::string& lastFileWritten() const { return lastFileWritten_; }
  // "Match all serial numbers".
  bool useRegEx() const { return useRegEx_; }
  void setUseRegEx(bool v) { useRegEx_ = v; }

  // ---- create mode ----
  // Empties the driver, adds the file as its only one and starts the import
  // (in the background unless the driver waits for its threads).
  void startReading(const std::string& filename);
  // The import has ended: when the sample holds no spectrum (holdsSpectrum)
  // shows the error and answers false (the editor ends with Cancel);
  // otherwise the template becomes a copy of every sensor and quantity (all
  // checked), the tree is built, the first spectrum quantity selected and
  // `changed` set.
  bool finishReading(WindowDialogs& dialogs);

  // ---- edit mode ----
  // Reads the template from the file (throws what readFromFile throws), names
  // it after the file name without folder and extension, builds the tree.
  void openTemplate(const std::string& filename);

  // ---- the tree ----
  void buildTree();
  // The user ticks a quantity node (its displayData follows; sensors are
  // recomputed) or a sensor node (all its quantities follow).
  void setQuantityChecked(std::size_t sensor, std::size_t quantity, bool checked);
  void setSensorChecked(std::size_t sensor, bool checked);
  // A choice in the synchronization list (-1: none).
  void chooseSyncQuantity(int index);
  // The JSON form of a node's sensor (quantity -1) or quantity, indented by 4.
  std::string infoText(std::size_t sensor, int quantity) const;

  // ---- save and close ----
  // Save: true when the template was written (the editor ends with OK).
  bool save(WindowDialogs& dialogs);
  // Closing: asks about unsaved changes; StayOpen while the sample file is
  // still being read.
  CloseResult requestClose(WindowDialogs& dialogs);

  // Not empty, no character below 32 and none of " * / : < > ? \ |.
  static bool isValidTemplateName(const std::string& name);
  // Reads a template from the file and writes it into the store under its
  // default file name with serial numbers as they are; answers its name.
  static std::string moveTemplatefileToStore(const std::string& filename);

  // The progress bar of the import panel: the position to set, only when it
  // differs from the bar's current one, and whether the bar is shown.
  struct ProgressBar {
    std::optional<int> newPosition;
    bool visible;
  };
  static ProgressBar progressBar(float fraction, int currentPosition);

 private:
  const QuantityNode* syncNode() const;

  TKLIOParser driver_;
  std::unique_ptr<TImportTemplate> template_;
  std::vector<SensorNode> nodes_;
  std::vector<SyncItem> syncItems_;
  int syncIndex_ = -1;
  bool changed_ = false;
  bool useRegEx_ = true;
  std::string lastFileWritten_;
};

}  // namespace klio
