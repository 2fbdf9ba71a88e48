/*
 * Builds the template editor dialog, forwards the user's actions to TemplateEditorModel and shows
 * the model's state back. In create mode, prepareCreateMode starts reading the sample file.
 * Progress events from the reading worker pass through relay_ to onProgress. The driver's change
 * to psIdle calls onReadingEnded, which either ends the dialog or builds the tree. In edit mode
 * the template is read and the tree is built at once. updatingTree_ keeps the window's own
 * check-state changes from reaching the model, and closing_ lets the save, Esc and close paths end
 * the dialog only once.
 */
#include "ui/Tform_template.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/MainThreadDispatcher.h"
#include "window/WindowDialogs.h"
#include "ui/WidgetHelpers.h"

namespace klio {

namespace {

// Tree item data: the sensor index, and the quantity index (-1 for a sensor).
constexpr int kSensorRole = Qt::UserRole;
// A sensor item stores -1 here; showInfo and onItemChanged read both roles to find the model node
// behind an item.
constexpr int kQuantityRole = Qt::UserRole + 1;

}  // namespace

Tform_template::Tform_template(MainThreadDispatcher& dispatcher, WindowDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), relay_(dispatcher) {
  setObjectName(QStringLiteral("form_template"));
  setWindowTitle(QString::fromLatin1(TemplateEditorModel::kCaption));
  setFixedSize(584, 373);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  panel_importFromFile_ = named(new QWidget(this), "panel_importFromFile");
  auto* panelRow = new QHBoxLayout(panel_importFromFile_);
  panelRow->setContentsMargins(0, 0, 0, 0);
  panelRow->addWidget(new QLabel(QStringLiteral("Parsing selected JSON file..."), panel_importFromFile_));
  pb_parser_ = named(new QProgressBar(panel_importFromFile_), "pb_parser");
  pb_parser_->setRange(0, 100);
  panelRow->addWidget(pb_parser_, 1);
  layout->addWidget(panel_importFromFile_);
  // Shown only while a sample file is being read in create mode.
  panel_importFromFile_->setVisible(false);

  auto* columns = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  left->addWidget(new QLabel(QStringLiteral("Select data to include"), this));
  tv_template_ = named(new QTreeWidget(this), "tv_template");
  tv_template_->setHeaderHidden(true);
  left->addWidget(tv_template_, 1);
  columns->addLayout(left, 1);
  auto* right = new QVBoxLayout();
  right->addWidget(new QLabel(QStringLiteral("Info on sensors and datafields"), this));
  memo_info_ = named(new QPlainTextEdit(this), "memo_info");
  memo_info_->setReadOnly(true);
  memo_info_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_info_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_info_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  right->addWidget(memo_info_, 1);
  columns->addLayout(right, 1);
  layout->addLayout(columns, 1);

  auto* bottom = new QHBoxLayout();
  bottom->addWidget(new QLabel(QStringLiteral("Synchronize on"), this));
  cb_syncQuantity_ = named(new QComboBox(this), "cb_syncQuantity");
  // As wide as its longest entry where the row has room, the room left
  // otherwise; the whole text of each entry is also its tooltip.
  cb_syncQuantity_->setMinimumWidth(180);
  cb_syncQuantity_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  bottom->addWidget(cb_syncQuantity_, 1);
  cb_useRegEx_ = named(new QCheckBox(QStringLiteral(" Match all serial numbers"), this), "cb_useRegEx");
  cb_useRegEx_->setChecked(true);
  bottom->addWidget(cb_useRegEx_);
  btn_save_ = named(new QPushButton(QStringLiteral("Save"), this), "btn_save");
  bottom->addWidget(btn_save_);
  layout->addLayout(bottom);
  // Cancel answers the Esc key (QDialog::reject); it sits outside the visible area.
  btn_cancel_ = named(new QPushButton(QStringLiteral("Cancel"), this), "btn_cancel");
  btn_cancel_->setGeometry(-200, -200, 75, 25);

  connect(btn_save_, &QPushButton::clicked, this, &Tform_template::save);
  connect(btn_cancel_, &QPushButton::clicked, this, &Tform_template::reject);
  connect(tv_template_, &QTreeWidget::itemChanged, this, &Tform_template::onItemChanged);
  connect(tv_template_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { showInfo(current); });
  connect(tv_template_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { showInfo(item); });
  // activated fires only on a user's choice, not on the setCurrentIndex calls in buildTree and
  // onReadingEnded, so the model hears only real choices.
  connect(cb_syncQuantity_, &QComboBox::activated, this, [this](int index) { model_.chooseSyncQuantity(index); });
  // Keeps the tooltip equal to the shown text, which may be cut off when the box is narrower than
  // its entry.
  connect(cb_syncQuantity_, &QComboBox::currentTextChanged, cb_syncQuantity_, &QWidget::setToolTip);
  connect(cb_useRegEx_, &QCheckBox::toggled, this, [this](bool on) { model_.setUseRegEx(on); });

  // The reading worker's progress arrives on its own thread; it is shown from
  // the main thread. The end of the reading arrives on the main thread.
  model_.driver().setDispatcher(&dispatcher);
  // Only the change into psIdle is acted on; the other state changes are ignored.
  model_.driver().setEvents({
      .onProgress = [this](void*, float fraction) { relay_.run([this, fraction] { onProgress(fraction); }); },
      .onStateChange =
          [this](void*, TParseState, TParseState newState) {
            if (newState == TParseState::psIdle) onReadingEnded();
          },
  });
}

Tform_template::~Tform_template() {
  // Waits for a progress event being raised on the reading thread.
  model_.driver().clearEvents();
}

void Tform_template::prepareCreateMode(const std::string& filename) {
  // Reset first because onProgress passes the bar's current value to progressBar, so a value left
  // from an earlier reading would carry over.
  pb_parser_->setValue(0);
  panel_importFromFile_->setVisible(true);
  model_.startReading(filename);
}

void Tform_template::prepareEditMode(const std::string& filename) {
  panel_importFromFile_->setVisible(false);
  model_.openTemplate(filename);
  buildTree();
}

int Tform_template::openInCreateMode(const std::string& filename) {
  prepareCreateMode(filename);
  // A reading that ended before the loop started has ended the window already.
  if (closing_) return result();
  return exec();
}

int Tform_template::openInEditMode(const std::string& filename) {
  prepareEditMode(filename);
  return exec();
}

void Tform_template::onProgress(float fraction) {
  // The model decides from the fraction and the current position whether the bar moves and whether
  // it is visible; without a new position the value is left as it is.
  const auto bar = TemplateEditorModel::progressBar(fraction, pb_parser_->value());
  if (bar.newPosition) pb_parser_->setValue(*bar.newPosition);
  pb_parser_->setVisible(bar.visible);
}

void Tform_template::onReadingEnded() {
  // Clears the sync choice; buildTree sets it again from model_.syncIndex() when the reading
  // succeeds.
  cb_syncQuantity_->setCurrentIndex(-1);
  if (!model_.finishReading(dialogs_)) {
    // Set before done() so a close event that follows is accepted without asking the model again.
    closing_ = true;
    done(QDialog::Rejected);
    return;
  }
  buildTree();
  panel_importFromFile_->setVisible(false);
}

void Tform_template::buildTree() {
  // setCheckState on new items emits itemChanged; without this flag onItemChanged would pass every
  // initial state to the model as a user change.
  updatingTree_ = true;
  tv_template_->clear();
  cb_syncQuantity_->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
  const auto& nodes = model_.nodes();
  for (std::size_t s = 0; s < nodes.size(); ++s) {
    // Example: the second sensor (s = 1) stores sensor 1, quantity -1; its third quantity stores
    // sensor 1, quantity 2.
    auto* sensorItem = new QTreeWidgetItem(tv_template_, QStringList(q(nodes[s].text)));
    sensorItem->setIcon(0, icon);
    sensorItem->setData(0, kSensorRole, static_cast<int>(s));
    sensorItem->setData(0, kQuantityRole, -1);
    sensorItem->setFlags(sensorItem->flags() | Qt::ItemIsUserCheckable);
    sensorItem->setCheckState(0, nodes[s].checked ? Qt::Checked : Qt::Unchecked);
    for (std::size_t i = 0; i < nodes[s].quantities.size(); ++i) {
      const auto& node = nodes[s].quantities[i];
      auto* item = new QTreeWidgetItem(sensorItem, QStringList(q(node.quantity->qLabel())));
      item->setData(0, kSensorRole, static_cast<int>(s));
      item->setData(0, kQuantityRole, static_cast<int>(i));
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, node.checked ? Qt::Checked : Qt::Unchecked);
    }
    sensorItem->setExpanded(true);
  }
  for (const auto& item : model_.syncItems()) {
    cb_syncQuantity_->addItem(q(item.text));
    cb_syncQuantity_->setItemData(cb_syncQuantity_->count() - 1, q(item.text), Qt::ToolTipRole);
  }
  // A syncIndex of -1 leaves no entry selected.
  cb_syncQuantity_->setCurrentIndex(model_.syncIndex());
  // Making the first sensor current fires currentItemChanged, so the memo shows its info at once.
  if (tv_template_->topLevelItemCount() > 0) tv_template_->setCurrentItem(tv_template_->topLevelItem(0));
  updatingTree_ = false;
}

void Tform_template::showInfo(QTreeWidgetItem* item) {
  memo_info_->clear();
  if (item == nullptr) return;
  // A quantity role of -1 asks the model for the sensor's own info.
  memo_info_->setPlainText(q(model_.infoText(static_cast<std::size_t>(item->data(0, kSensorRole).toInt()),
                                             item->data(0, kQuantityRole).toInt())));
}

void Tform_template::onItemChanged(QTreeWidgetItem* item) {
  // Changes made by buildTree or by the refresh below are skipped, as are calls without an item.
  if (updatingTree_ || item == nullptr) return;
  const auto sensor = static_cast<std::size_t>(item->data(0, kSensorRole).toInt());
  const int quantity = item->data(0, kQuantityRole).toInt();
  const bool checked = item->checkState(0) == Qt::Checked;
  // The model may change other check states in answer (for example a sensor's quantities), so the
  // whole tree is refreshed below instead of this item only.
  if (quantity < 0)
    model_.setSensorChecked(sensor, checked);
  else
    model_.setQuantityChecked(sensor, static_cast<std::size_t>(quantity), checked);
  // The tree follows the model.
  updatingTree_ = true;
  const auto& nodes = model_.nodes();
  // Bounded by both the tree's and the model's counts, so a tree with more or fewer items than the
  // model is never indexed past its end.
  for (int s = 0; s < tv_template_->topLevelItemCount() && s < static_cast<int>(nodes.size()); ++s) {
    QTreeWidgetItem* sensorItem = tv_template_->topLevelItem(s);
    sensorItem->setCheckState(0, nodes[static_cast<std::size_t>(s)].checked ? Qt::Checked : Qt::Unchecked);
    const auto& quantities = nodes[static_cast<std::size_t>(s)].quantities;
    for (int i = 0; i < sensorItem->childCount() && i < static_cast<int>(quantities.size()); ++i)
      sensorItem->child(i)->setCheckState(
          0, quantities[static_cast<std::size_t>(i)].checked ? Qt::Checked : Qt::Unchecked);
  }
  updatingTree_ = false;
}

void Tform_template::save() {
  // On false the dialog stays open with its state unchanged.
  if (model_.save(dialogs_)) {
    closing_ = true;
    done(QDialog::Accepted);
  }
}

bool Tform_template::tryClose() {
  // done() has already been called, so the model is not asked again.
  if (closing_) return true;
  // Ok ends the dialog as Accepted, Cancel as Rejected; StayOpen leaves it open and returns false.
  switch (model_.requestClose(dialogs_)) {
    case TemplateEditorModel::CloseResult::Ok:
      closing_ = true;
      done(QDialog::Accepted);
      return true;
    case TemplateEditorModel::CloseResult::Cancel:
      closing_ = true;
      done(QDialog::Rejected);
      return true;
    case TemplateEditorModel::CloseResult::StayOpen:
      break;
  }
  return false;
}

// Replaces QDialog's own reject, so Esc and the hidden Cancel button go through the close rules;
// tryClose calls done() itself when the dialog may close.
void Tform_template::reject() { tryClose(); }

void Tform_template::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open when the model answers StayOpen.
  if (closing_ || tryClose())
    event->accept();
  else
    event->ignore();
}

}  // namespace klio
