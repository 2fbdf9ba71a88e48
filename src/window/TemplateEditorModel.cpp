/*
 * Keeps the template being created or edited, a tree of sensor and quantity nodes built from it,
 * and the list of spectrum quantities offered for synchronization, and applies the editor window's
 * actions to them. Nodes hold raw pointers into template_'s sensors and quantities, so
 * finishReading and openTemplate rebuild the tree after changing template_. Checking a node writes
 * through to the quantity's displayData, and changed_ tracks unsaved edits: save clears it and
 * requestClose asks about it.
 */
#include "window/TemplateEditorModel.h"

#include <cmath>

#include "json/Document.h"
#include "json/Writer.h"
#include "model/TLumvarProject.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "templates/IdentifierPattern.h"
#include "templates/TemplateFromProject.h"
#include "templates/TemplateQuestions.h"
#include "templates/TemplateStore.h"
#include "window/WindowDialogs.h"

namespace klio {

TemplateEditorModel::TemplateEditorModel() : template_(std::make_unique<TImportTemplate>()) {}

TemplateEditorModel::~TemplateEditorModel() = default;

// ---- create mode ----

void TemplateEditorModel::startReading(const std::string& filename) {
  driver_.clear();
  driver_.addFile(filename);
  driver_.importFiles();
}

bool TemplateEditorModel::finishReading(WindowDialogs& dialogs) {
  // Reset first, so a rejected sample leaves no synchronization choice.
  syncIndex_ = -1;
  // The sample replaces template_ only once it is known to hold a spectrum; a rejected sample
  // leaves the current template and its tree in place.
  std::unique_ptr<TImportTemplate> sample = templateFromProject(driver_.lumvarProject());
  if (!holdsSpectrum(*sample)) {
    dialogs.showError(kNoSpectraMessage);
    return false;
  }
  template_ = std::move(sample);
  buildTree();
  // For a fresh sample the first spectrum quantity is chosen, replacing whatever buildTree
  // selected.
  if (!syncItems_.empty()) syncIndex_ = 0;
  changed_ = true;
  return true;
}

// ---- edit mode ----

void TemplateEditorModel::openTemplate(const std::string& filename) {
  template_->readFromFile(filename);
  template_->setName(fileStemOf(filename));
  buildTree();
}

// ---- the tree ----

void TemplateEditorModel::buildTree() {
  nodes_.clear();
  syncItems_.clear();
  syncIndex_ = -1;
  for (const auto& s : template_->sensors()) {
    // A sensor node starts unchecked and becomes checked once any of its quantities has
    // displayData set.
    SensorNode node{s.get(), patternDisplayName(s->eId()), false, {}};
    for (const auto& q : template_->quantities()) {
      // Quantities are matched to their sensor by pointer, scanning all quantities for each
      // sensor. Nodes therefore follow the template's sensor order, and within a sensor its
      // quantity order.
      if (q->sensor() != s.get()) continue;
      node.quantities.push_back(QuantityNode{q.get(), q->displayData()});
      if (q->displayData()) node.checked = true;
    }
    nodes_.push_back(std::move(node));
  }
  for (const SyncChoice& choice : syncChoices(*template_)) {
    syncItems_.push_back(SyncItem{choice.text, choice.quantity});
    const TRecordSensor* sensor = choice.quantity->sensor();
    // If several items match, the last one whose sensor identifier equals the template's
    // synchronizer is selected; no match leaves -1.
    if (sensor != nullptr && sensor->eId() == template_->synchronizer())
      syncIndex_ = static_cast<int>(syncItems_.size()) - 1;
  }
}

void TemplateEditorModel::setQuantityChecked(std::size_t sensor, std::size_t quantity, bool checked) {
  QuantityNode& q = nodes_.at(sensor).quantities.at(quantity);
  q.checked = checked;
  q.quantity->setDisplayData(checked);
  // Every sensor's flag is recomputed from its children, so it is true exactly when one of its
  // quantities is checked.
  for (SensorNode& s : nodes_) {
    s.checked = false;
    for (const QuantityNode& child : s.quantities) s.checked = s.checked || child.checked;
  }
  changed_ = true;
}

void TemplateEditorModel::setSensorChecked(std::size_t sensor, bool checked) {
  SensorNode& s = nodes_.at(sensor);
  s.checked = checked;
  for (QuantityNode& q : s.quantities) {
    q.checked = checked;
    q.quantity->setDisplayData(checked);
  }
  changed_ = true;
}

void TemplateEditorModel::chooseSyncQuantity(int index) {
  // An out-of-range index becomes -1, and save then refuses to write.
  syncIndex_ = (index >= 0 && index < static_cast<int>(syncItems_.size())) ? index : -1;
  changed_ = true;
}

std::string TemplateEditorModel::infoText(std::size_t sensor, int quantity) const {
  const SensorNode& s = nodes_.at(sensor);
  const TRecordGeneric* record = s.sensor;
  // Any negative quantity index shows the sensor itself.
  if (quantity >= 0) record = s.quantities.at(static_cast<std::size_t>(quantity)).quantity;
  const std::unique_ptr<json::Document> doc = record->asJSONValue();
  // A null document gives empty text.
  return doc ? json::toPretty(doc->root(), 4) : std::string();
}

// ---- save and close ----

const TemplateEditorModel::QuantityNode* TemplateEditorModel::syncNode() const {
  // Looks up the chosen item's quantity in the tree by pointer, so save reads the tree's checked
  // flag for it; a quantity not in the tree gives null.
  if (syncIndex_ < 0 || syncIndex_ >= static_cast<int>(syncItems_.size())) return nullptr;
  const TRecordTemplateQuantity* wanted = syncItems_[static_cast<std::size_t>(syncIndex_)].quantity;
  for (const SensorNode& s : nodes_)
    for (const QuantityNode& q : s.quantities)
      if (q.quantity == wanted) return &q;
  return nullptr;
}

bool TemplateEditorModel::isValidTemplateName(const std::string& name) { return TemplateStore::isValidName(name); }

bool TemplateEditorModel::save(WindowDialogs& dialogs) {
  // Loops only to ask again after an invalid name; every other path returns.
  for (;;) {
    const QuantityNode* sync = syncNode();
    // The synchronization quantity must exist and be checked before the user is asked for a name.
    if (sync == nullptr || !sync->checked) {
      dialogs.showError(kIncludeSpectrumMessage);
      return false;
    }
    std::string name = template_->name();
    std::string description = template_->description();
    if (!dialogs.askTwoTexts("Template name", "Template name", "Template description", name, description)) return false;
    if (!isValidTemplateName(name)) {
      dialogs.showWarning(kInvalidNameMessage);
      continue;  // asked again with the values the template had before
    }
    // The store asks before overwriting another template; declined, the
    // template keeps its old name, so a second Save asks again.
    const std::string synchronizer = sync->quantity->sensor() != nullptr ? sync->quantity->sensor()->eId() : "";
    QuestionsThroughDialogs questions(dialogs);
    try {
      // A false answer from the store leaves changed_ set, so the edits still count as unsaved.
      if (!TemplateStore().save(*template_, name, description, synchronizer, useRegEx_, questions)) return false;
    } catch (const std::exception& e) {
      // The file could not be written: its message, and the window stays open.
      dialogs.showError(e.what());
      return false;
    }
    lastFileWritten_ = name;
    changed_ = false;
    return true;
  }
}

TemplateEditorModel::CloseResult TemplateEditorModel::requestClose(WindowDialogs& dialogs) {
  // The reading worker uses the driver's project: the editor stays until it ends.
  if (driver_.parseState() != TParseState::psIdle) return CloseResult::StayOpen;
  // Without changes, closing asks nothing and gives Cancel.
  if (!changed_) return CloseResult::Cancel;
  switch (dialogs.askYesNoCancel(kSaveChangesQuestion)) {
    case WindowDialogs::Answer::Yes:
      // Yes gives Ok only when the save succeeds; a save that fails or is declined gives Cancel.
      return save(dialogs) ? CloseResult::Ok : CloseResult::Cancel;
    case WindowDialogs::Answer::No:
      return CloseResult::Cancel;
    case WindowDialogs::Answer::Cancel:
      break;
  }
  // Cancel keeps the editor open.
  return CloseResult::StayOpen;
}

std::string TemplateEditorModel::moveTemplatefileToStore(const std::string& filename) {
  TImportTemplate t;
  t.readFromFile(filename);
  // Written into the store under the template's default file name; passing false keeps the serial
  // numbers as they are.
  t.writeToFile(t.defaultFilename(), false);
  return t.name();
}

TemplateEditorModel::ProgressBar TemplateEditorModel::progressBar(float fraction, int currentPosition) {
  // Example: fraction 0.456 gives 45.6, rounded to 46. A position equal to currentPosition yields
  // no update. The bar is hidden at 0.0001 and below and at 0.9999 and above.
  const int position = static_cast<int>(std::nearbyint(static_cast<double>(fraction) * 100.0));
  return ProgressBar{position != currentPosition ? std::optional<int>(position) : std::nullopt,
                     fraction > 0.0001f && fraction < 0.9999f};
}

}  // namespace klio
