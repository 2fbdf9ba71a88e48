/*
 * The main window of the parser: five stacked pages (input, options, templates, progress, about)
 * above a row of Back, About, Parse and Close. The constructor builds the pages first, then
 * registers stored properties that find controls by object name, so every name in the
 * stored-property table must be given while building. Settings load on the first show and are
 * saved in the destructor. Parse hands the options read from the controls to `TParseRun`, which
 * calls back into this window as its view (memo, progress, dialogs). Each change gathers the
 * controls and run state into `MainWindowState`, lets `klio::updateControls` decide what is shown
 * and enabled, and applies the result; after a parse the Quick look window is made on demand.
 */
#include "ui/Tform_main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "klio/Version.h"
#include "window/MainStoredProperty.h"
#include "window/ParseRunItems.h"
#include "templates/TemplateStore.h"
#include "ui/ElidedLabel.h"
#include "model/TLumvarProject.h"
#include "ui/QtDialogs.h"
#include "ui/QuickLookWindow.h"
#include "ui/Tform_template.h"
#include "ui/WidgetHelpers.h"

namespace klio {

namespace {

// The program's logo: a rounded tile with a spectrum curve and its name.
QPixmap drawLogo(int size) {
  // Transparent fill, so the corners outside the rounded tile stay see-through.
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient tile(0, 0, 0, size);
  tile.setColorAt(0, QColor(28, 78, 128));
  tile.setColorAt(1, QColor(12, 38, 70));
  p.setBrush(tile);
  p.setPen(Qt::NoPen);
  // Inset by 2 px with a corner radius of size/8, e.g. 16 px for the 128 px logo.
  p.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), size / 8.0, size / 8.0);

  // A falling continuum with three peaks, as a spectrum looks.
  QPainterPath curve;
  const double left = size * 0.12;
  const double right = size * 0.88;
  const double base = size * 0.70;
  // Sixty-one points over x from 0 to 1; at x = 0.30 the continuum gives about 0.21 and the first
  // peak 0.30, the others almost nothing, so y ≈ 0.51, which at size 128 puts the point near 36 px
  // above the base line.
  for (int i = 0; i <= 60; ++i) {
    const double x = i / 60.0;
    auto peak = [x](double at, double height) { return height * std::exp(-(x - at) * (x - at) / 0.0012); };
    const double y = 0.55 * std::exp(-3.2 * x) + peak(0.30, 0.30) + peak(0.55, 0.22) + peak(0.80, 0.16);
    const QPointF point(left + x * (right - left), base - y * size * 0.55);
    if (i == 0)
      curve.moveTo(point);
    else
      curve.lineTo(point);
  }
  p.setPen(QPen(QColor(255, 196, 64), size / 32.0));
  p.setBrush(Qt::NoBrush);
  p.drawPath(curve);
  p.setPen(QPen(QColor(200, 220, 240), size / 64.0));
  p.drawLine(QPointF(left, base), QPointF(right, base));

  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(size / 5);
  p.setFont(font);
  p.setPen(Qt::white);
  // The name fills the band below the base line, 30% of the tile's height, in a bold face a fifth
  // of the tile high.
  p.drawText(QRectF(0, base, size, size - base), Qt::AlignCenter, QStringLiteral("kLIO"));
  return pixmap;
}

// A control of the window by the object name the stored-property table gave
// it when it was made.
template <class W>
W* controlNamed(QWidget& window, const char* name) {
  // `findChild` searches all descendants, so a control inside a page or group box is found; a name
  // missing from the window throws, which stops the constructor.
  W* widget = window.findChild<W*>(QString::fromLatin1(name));
  if (widget == nullptr) throw std::logic_error(std::string("The window has no control named ") + name);
  return widget;
}

}  // namespace

// `dialogs_` refers to the caller's dialogs or, when none are given, to the `QtDialogs` this
// window makes for itself.
Tform_main::Tform_main(MainThreadDispatcher& dispatcher, WindowDialogs* dialogs, QWidget* parent)
    : QWidget(parent),
      dispatcher_(dispatcher),
      ownDialogs_(dialogs == nullptr ? std::make_unique<QtDialogs>(this) : nullptr),
      dialogs_(dialogs != nullptr ? *dialogs : *ownDialogs_),
      fileVersion_(kFileVersion),
      properties_(kMainFormName),
      settings_(&properties_),
      templates_(dialogs_, *this) {
  setObjectName(QString::fromLatin1(kMainFormName));
  setWindowTitle(q(klio::windowTitle(fileVersion_)));
  // Fixed size: the pages' layouts are made for this window size.
  setFixedSize(632, 421);

  auto* layout = new QVBoxLayout(this);
  pages_ = named(new QStackedWidget(this), "pc_main");
  layout->addWidget(pages_, 1);
  // The order must match `MainPage`'s values, since `showPage` and `page` cast between the enum
  // and the stack index.
  const char* pageNames[] = {"ts_input", "ts_options", "ts_templates", "ts_progress", "ts_about"};
  QWidget* pageWidgets[5];
  for (int i = 0; i < 5; ++i) {
    pageWidgets[i] = named(new QWidget(pages_), pageNames[i]);
    pages_->addWidget(pageWidgets[i]);
  }
  buildInputPage(pageWidgets[0]);
  buildOptionsPage(pageWidgets[1]);
  buildTemplatesPage(pageWidgets[2]);
  buildProgressPage(pageWidgets[3]);
  buildAboutPage(pageWidgets[4]);

  // Back and About share the left place, Parse and Close the right one.
  auto* row = new QHBoxLayout();
  btn_back_ = named(new QPushButton(QStringLiteral("Back"), this), "btn_back");
  btn_about_ = named(new QPushButton(QStringLiteral("About"), this), "btn_about");
  btn_parse_ = named(new QPushButton(QStringLiteral("Parse"), this), "btn_parse");
  btn_close_ = named(new QPushButton(QStringLiteral("Close"), this), "btn_close");
  // Why Parse is greyed out, beside it.
  label_parseHint_ = named(new QLabel(this), "label_parseHint");
  label_parseHint_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(btn_back_);
  row->addWidget(btn_about_);
  row->addStretch(1);
  row->addWidget(label_parseHint_);
  row->addWidget(btn_parse_);
  row->addWidget(btn_close_);
  layout->addLayout(row);
  connect(btn_back_, &QPushButton::clicked, this, &Tform_main::back);
  connect(btn_about_, &QPushButton::clicked, this, &Tform_main::about);
  connect(btn_parse_, &QPushButton::clicked, this, &Tform_main::parse);
  connect(btn_close_, &QPushButton::clicked, this, &QWidget::close);
  showPage(MainPage::Input);

  driver_.setDispatcher(&dispatcher_);
  // The driver gets its dispatcher before the run that uses both is made.
  run_ = std::make_unique<TParseRun>(driver_, *this, dispatcher_);

  // Stored properties are registered after all controls exist, since the table's entries are found
  // by object name; loading waits for the first show.
  settings_.setRaiseExceptions(false);
  settings_.setStoreTarget(TStoreTarget::stIniFile);
  // Loading the list before filling the widgets gives the combo and list their names and indexes.
  settings_.setIniFile(settingsFilePath());  // creates the store folder
  registerStoredProperties();
  settings_.setStoredProps(mainStoredProperties());

  templates_.loadTemplateList();
  syncTemplateWidgets();

  // Centred on the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

Tform_main::~Tform_main() {
  try {
    // Settings are read from the controls, which still exist here, and before the run is released.
    settings_.saveSettings();
  } catch (const std::exception&) {
    // Preferences that cannot be written are lost; closing goes on.
  }
  // The run goes first, before the remaining members are destroyed.
  run_.reset();
}

// ---- pages ----

void Tform_main::buildInputPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);

  auto* files = new QGroupBox(QStringLiteral(" Files to import "), page);
  auto* filesRow = new QHBoxLayout(files);
  btn_add_ = named(new QPushButton(QStringLiteral("Select folder ..."), files), "btn_add");
  // A long folder is elided in the middle, the whole path in the tooltip.
  label_selectedFolder_ =
      named(new ElidedLabel(QStringLiteral("No files have been selected."), files), "label_selectedFolder");
  label_fileCount_ = named(new QLabel(files), "label_fileCount");
  auto* folderColumn = new QVBoxLayout();
  folderColumn->setSpacing(0);
  folderColumn->addWidget(label_selectedFolder_);
  folderColumn->addWidget(label_fileCount_);
  filesRow->addWidget(btn_add_);
  filesRow->addLayout(folderColumn, 1);
  layout->addWidget(files);

  auto* middle = new QHBoxLayout();
  auto* output = new QGroupBox(QStringLiteral(" Output format"), page);
  auto* outputColumn = new QVBoxLayout(output);
  cb_outputLVB_ =
      named(new QCheckBox(QStringLiteral(" Lumvar LVB project file"), output), objectNameOf(MainControl::outputLVB));
  cb_outputCSV_ = named(new QCheckBox(QStringLiteral(" CSV file"), output), objectNameOf(MainControl::outputCSV));
  cb_outputLVJ_ =
      named(new QCheckBox(QStringLiteral(" LVJ file (JSON)"), output), objectNameOf(MainControl::outputLVJ));
  // These checked defaults stay when no settings can be loaded.
  cb_outputCSV_->setChecked(true);
  outputColumn->addWidget(cb_outputLVB_);
  outputColumn->addWidget(cb_outputCSV_);
  outputColumn->addWidget(cb_outputLVJ_);
  outputColumn->addStretch(1);
  middle->addWidget(output);

  auto* tmpl = new QGroupBox(QStringLiteral(" Template "), page);
  auto* tmplColumn = new QVBoxLayout(tmpl);
  auto* cacheRow = new QHBoxLayout();
  rb_templateCache_ = named(new QRadioButton(QString(), tmpl), objectNameOf(MainControl::templateCache));
  cb_template_ = named(new QComboBox(tmpl), objectNameOf(MainControl::templateCombo));
  cb_template_->setMinimumWidth(180);
  cacheRow->addWidget(rb_templateCache_);
  cacheRow->addWidget(cb_template_, 1);
  tmplColumn->addLayout(cacheRow);
  rb_templateAuto_ =
      named(new QRadioButton(QStringLiteral(" Automatic"), tmpl), objectNameOf(MainControl::templateAuto));
  rb_templateAuto_->setChecked(true);
  tmplColumn->addWidget(rb_templateAuto_);
  // The group makes the two radio buttons exclusive, so checking one unchecks the other.
  auto* group = new QButtonGroup(tmpl);
  group->addButton(rb_templateCache_);
  group->addButton(rb_templateAuto_);
  btn_manageTemplates_ = named(new QPushButton(QStringLiteral("Manage templates"), tmpl), "btn_manageTemplates");
  tmplColumn->addWidget(btn_manageTemplates_, 0, Qt::AlignLeft);
  tmplColumn->addStretch(1);
  middle->addWidget(tmpl, 1);
  layout->addLayout(middle);

  auto* prefs = new QGroupBox(QStringLiteral(" Preferences "), page);
  auto* prefsRow = new QHBoxLayout(prefs);
  label_preferences_ = named(new QLabel(prefs), "label_preferences");
  label_preferences_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  btn_preferences_ = named(new QPushButton(QStringLiteral("Change preferences"), prefs), "btn_preferences");
  prefsRow->addWidget(label_preferences_, 1);
  prefsRow->addWidget(btn_preferences_, 0, Qt::AlignBottom);
  layout->addWidget(prefs, 1);

  connect(btn_add_, &QPushButton::clicked, this, &Tform_main::selectFolder);
  for (QCheckBox* box : {cb_outputLVB_, cb_outputCSV_, cb_outputLVJ_})
    connect(box, &QCheckBox::toggled, this, [this] { updateControls(); });
  for (QRadioButton* radio : {rb_templateCache_, rb_templateAuto_})
    connect(radio, &QRadioButton::toggled, this, [this] { updateControls(); });
  connect(cb_template_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // `syncTemplateWidgets` clears and refills the combo; the guard keeps those index changes from
    // reaching the template management.
    if (syncing_) return;
    templates_.setComboIndex(index);
    // An emptied combo (-1) keeps the note about a missing template; a real choice clears it.
    if (index >= 0) missingTemplate_.clear();
    updateControls();
  });
  // Choosing the mode again makes the note about a missing template moot.
  connect(rb_templateCache_, &QRadioButton::clicked, this, [this] {
    missingTemplate_.clear();
    updateControls();
  });
  connect(btn_manageTemplates_, &QPushButton::clicked, this, &Tform_main::manageTemplates);
  connect(btn_preferences_, &QPushButton::clicked, this, &Tform_main::showPreferences);
}

void Tform_main::buildOptionsPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* general = new QGroupBox(QStringLiteral(" General "), page);
  auto* generalColumn = new QVBoxLayout(general);
  cb_skipPaused_ =
      named(new QCheckBox(QStringLiteral(" Skip paused records"), general), objectNameOf(MainControl::skipPaused));
  cb_skipPaused_->setChecked(true);
  cb_ignoreErrors_ = named(new QCheckBox(QStringLiteral(" Ignore records that cannot be processed"), general),
                           objectNameOf(MainControl::ignoreErrors));
  generalColumn->addWidget(cb_skipPaused_);
  generalColumn->addWidget(cb_ignoreErrors_);
  layout->addWidget(general);

  auto* csv = new QGroupBox(QStringLiteral(" CSV export "), page);
  auto* csvColumn = new QVBoxLayout(csv);
  auto* grid = new QHBoxLayout();
  auto* delimiterColumn = new QVBoxLayout();
  delimiterColumn->addWidget(new QLabel(QStringLiteral("Delimiter in CSV export"), csv));
  cb_delimiter_ = named(new QComboBox(csv), objectNameOf(MainControl::delimiter));
  for (const auto& item : delimiterItems()) cb_delimiter_->addItem(q(item));
  cb_delimiter_->setCurrentIndex(0);
  delimiterColumn->addWidget(cb_delimiter_);
  auto* lengthColumn = new QVBoxLayout();
  lengthColumn->addWidget(new QLabel(QStringLiteral("CSV spectrum length"), csv));
  cb_csvSpectrumLength_ = named(new QComboBox(csv), objectNameOf(MainControl::csvSpectrumLength));
  for (const auto& item : spectrumLengthItems()) cb_csvSpectrumLength_->addItem(q(item));
  cb_csvSpectrumLength_->setCurrentIndex(0);
  lengthColumn->addWidget(cb_csvSpectrumLength_);
  grid->addLayout(delimiterColumn);
  grid->addLayout(lengthColumn);
  grid->addStretch(1);
  csvColumn->addLayout(grid);
  cb_roundCSVSpectrumChannels_ = named(new QCheckBox(QStringLiteral(" Always round spectrum channels"), csv),
                                       objectNameOf(MainControl::roundCSVSpectrumChannels));
  cb_roundCSVSpectrumChannels_->setChecked(true);
  csvColumn->addWidget(cb_roundCSVSpectrumChannels_);
  layout->addWidget(csv);

  // The exports for the tools of the field, written after the others, as
  // `klio parse --geojson --kml --gdf --xyz` writes them.
  auto* additional = new QGroupBox(QString::fromLatin1(kAdditionalOutputsCaption), page);
  auto* additionalGrid = new QGridLayout(additional);
  // Each entry pairs the member to fill with its stored control and caption; with place/2 and
  // place%2, GeoJSON and KML form the first row of the grid, GDF and XYZ the second.
  const std::pair<QCheckBox**, std::pair<MainControl, const char*>> boxes[] = {
      {&cb_outputGeoJSON_, {MainControl::outputGeoJSON, kGeoJsonCaption}},
      {&cb_outputKML_, {MainControl::outputKML, kKmlCaption}},
      {&cb_outputGDF_, {MainControl::outputGDF, kGdfCaption}},
      {&cb_outputXYZ_, {MainControl::outputXYZ, kXyzCaption}},
  };
  int place = 0;
  for (const auto& [member, control] : boxes) {
    *member = named(new QCheckBox(QString::fromLatin1(control.second), additional), objectNameOf(control.first));
    additionalGrid->addWidget(*member, place / 2, place % 2);
    connect(*member, &QCheckBox::toggled, this, [this] { updateControls(); });
    ++place;
  }
  layout->addWidget(additional);
  layout->addStretch(1);
}

void Tform_main::buildTemplatesPage(QWidget* page) {
  auto* layout = new QHBoxLayout(page);
  auto* left = new QVBoxLayout();
  auto* buttons = new QHBoxLayout();
  btn_newTemplate_ = named(new QPushButton(QStringLiteral("New"), page), "btn_newTemplate");
  btn_importTemplate_ = named(new QPushButton(QStringLiteral("Import"), page), "btn_importTemplate");
  btn_exportTemplate_ = named(new QPushButton(QStringLiteral("Export"), page), "btn_exportTemplate");
  btn_editTemplate_ = named(new QPushButton(QStringLiteral("Edit"), page), "btn_editTemplate");
  btn_deleteTemplate_ = named(new QPushButton(QStringLiteral("Delete"), page), "btn_deleteTemplate");
  for (QPushButton* b :
       {btn_newTemplate_, btn_importTemplate_, btn_exportTemplate_, btn_editTemplate_, btn_deleteTemplate_}) {
    b->setMinimumWidth(40);
    buttons->addWidget(b);
  }
  left->addLayout(buttons);
  lb_templates_ = named(new QListWidget(page), "lb_templates");
  left->addWidget(lb_templates_, 1);
  layout->addLayout(left, 1);

  panel_templateDetails_ = named(new QWidget(page), "panel_templateDetails");
  auto* details = new QVBoxLayout(panel_templateDetails_);
  details->setContentsMargins(0, 0, 0, 0);
  label_templateTitle_ = named(new QLabel(panel_templateDetails_), "label_templateTitle");
  QFont bold = label_templateTitle_->font();
  bold.setBold(true);
  label_templateTitle_->setFont(bold);
  label_templateDesc_ = named(new QLabel(panel_templateDetails_), "label_templateDesc");
  label_templateDesc_->setWordWrap(true);
  tv_templateDetails_ = named(new QTreeWidget(panel_templateDetails_), "tv_templateDetails");
  tv_templateDetails_->setHeaderHidden(true);
  // Long texts are not cut: the column is as wide as its widest text, and
  // the tree scrolls sideways; every item's tooltip is its text.
  tv_templateDetails_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tv_templateDetails_->header()->setStretchLastSection(false);
  tv_templateDetails_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  details->addWidget(label_templateTitle_);
  details->addWidget(label_templateDesc_);
  details->addWidget(tv_templateDetails_, 1);
  layout->addWidget(panel_templateDetails_, 1);
  // Hidden until `fillTemplateDetails` finds details to show.
  panel_templateDetails_->setVisible(false);

  connect(lb_templates_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (syncing_) return;
    templates_.selectInList(row);
    fillTemplateDetails();
    updateControls();
  });
  // Each action goes through `templateAction`, which refreshes the list, combo and buttons
  // afterwards.
  connect(btn_newTemplate_, &QPushButton::clicked, this, [this] { templateAction(&TemplateManagement::newTemplate); });
  connect(btn_importTemplate_, &QPushButton::clicked, this,
          [this] { templateAction(&TemplateManagement::importTemplates); });
  connect(btn_exportTemplate_, &QPushButton::clicked, this,
          [this] { templateAction(&TemplateManagement::exportTemplate); });
  connect(btn_editTemplate_, &QPushButton::clicked, this,
          [this] { templateAction(&TemplateManagement::editTemplate); });
  connect(btn_deleteTemplate_, &QPushButton::clicked, this,
          [this] { templateAction(&TemplateManagement::deleteTemplate); });
}

void Tform_main::buildProgressPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* frame = new QGroupBox(QStringLiteral(" Parsing "), page);
  auto* column = new QVBoxLayout(frame);
  memo_progress_ = named(new QPlainTextEdit(frame), "memo_progress");
  memo_progress_->setReadOnly(true);
  memo_progress_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  label_parseProgress_ = named(new QLabel(frame), "label_parseProgress");
  pb_parser_ = named(new QProgressBar(frame), "pb_parser");
  pb_parser_->setRange(0, 100);
  pb_parser_->setValue(0);
  // Beyond the parse's own controls: once a parse has ended, its Quick look.
  btn_quickLook_ = named(new QPushButton(QStringLiteral("Quick look"), frame), "btn_quickLook");
  // Shown by `updateControls` only once a parse has ended with measurements.
  btn_quickLook_->setVisible(false);
  connect(btn_quickLook_, &QPushButton::clicked, this, &Tform_main::openQuickLook);
  auto* progressRow = new QHBoxLayout();
  progressRow->addWidget(pb_parser_, 1);
  progressRow->addWidget(btn_quickLook_);
  column->addWidget(memo_progress_, 1);
  column->addWidget(label_parseProgress_);
  column->addLayout(progressRow);
  layout->addWidget(frame);
}

void Tform_main::buildAboutPage(QWidget* page) {
  auto* layout = new QHBoxLayout(page);
  auto* logo = named(new QLabel(page), "image_logo");
  logo->setPixmap(drawLogo(128));
  logo->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  memo_about_ = named(new QPlainTextEdit(page), "memo_about");
  memo_about_->setReadOnly(true);
  QString text;
  for (const auto& line : aboutLines()) text += q(line) + "\n";
  // Removes the newline added after the last line.
  text.chop(1);
  memo_about_->setPlainText(text);
  layout->addWidget(logo);
  layout->addWidget(memo_about_, 1);
}

void Tform_main::registerStoredProperties() {
  // Each table entry adds a getter and a setter under the control's object name and the value's
  // property name; the settings store reads and writes values through these.
  for (const MainStoredProperty& p : mainStoredPropertyTable()) {
    const char* property = propertyNameOf(p.value);
    switch (p.value) {
      case StoredValue::directory:
        properties_.add(
            p.object, property, [this] { return PropertyValue(folderPickerDirectory_); },
            [this](const PropertyValue& v) {
              // A restored non-empty folder also becomes the dialogs' last folder, so the next
              // pick starts there.
              folderPickerDirectory_ = std::get<std::string>(v);
              if (!folderPickerDirectory_.empty()) dialogs_.setLastFolder(folderPickerDirectory_);
              return true;
            });
        break;
      case StoredValue::checked: {
        // A table entry naming no button stops the constructor here.
        QAbstractButton* button = controlNamed<QAbstractButton>(*this, p.object);
        properties_.add(
            p.object, property, [button] { return PropertyValue(button->isChecked()); },
            [button](const PropertyValue& v) {
              // A radio button of a group is unchecked by checking another.
              if (std::get<bool>(v) || !button->autoExclusive()) button->setChecked(std::get<bool>(v));
              return true;
            });
        break;
      }
      case StoredValue::itemIndex: {
        QComboBox* box = controlNamed<QComboBox>(*this, p.object);
        properties_.add(
            p.object, property, [box] { return PropertyValue(static_cast<std::int64_t>(box->currentIndex())); },
            [box](const PropertyValue& v) {
              const std::int64_t i = std::get<std::int64_t>(v);
              // Accepts -1 (nothing chosen) up to count-1; e.g. a stored 5 for a three-item box is
              // refused and the box keeps its index.
              if (i < -1 || i >= box->count()) return false;
              box->setCurrentIndex(static_cast<int>(i));
              return true;
            });
        break;
      }
      case StoredValue::text: {
        // The chosen template's name, restored once the list is known
        // (restoreTemplateChoice).
        QComboBox* box = controlNamed<QComboBox>(*this, p.object);
        properties_.add(
            p.object, property,
            [box] {
              // With nothing chosen an empty name is stored, which `restoreTemplateChoice` then
              // ignores.
              return PropertyValue(box->currentIndex() >= 0 ? box->currentText().toStdString() : std::string());
            },
            [this](const PropertyValue& v) {
              // Only kept here; `restoreTemplateChoice` maps the name to an index once settings
              // are loaded.
              storedTemplateName_ = std::get<std::string>(v);
              return true;
            });
        break;
      }
    }
  }
}

// ---- navigation ----

MainPage Tform_main::page() const { return static_cast<MainPage>(pages_->currentIndex()); }

// The enum value is used as the stack index.
void Tform_main::showPage(MainPage page) { pages_->setCurrentIndex(static_cast<int>(page)); }

void Tform_main::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Settings are loaded on the first show only; later shows keep what the user has set.
  if (settingsLoaded_) return;
  settingsLoaded_ = true;
  try {
    // A settings file that is no regular file or is oversized is left alone:
    // the defaults stay, and the user is told why.
    if (const std::string problem = settings_.fileProblem(); !problem.empty()) dialogs_.showWarning(problem);
    settings_.loadSettings();
  } catch (const std::exception&) {
    // Unreadable preferences: the designed defaults stay.
  }
  // Runs after loading, so a stored name wins over a stored combo index.
  restoreTemplateChoice();
  updateControls();
}

void Tform_main::restoreTemplateChoice() {
  // Settings written before the name was stored keep their index.
  if (storedTemplateName_.empty()) return;
  const auto& names = templates_.names();
  const auto found = std::find(names.begin(), names.end(), storedTemplateName_);
  if (found != names.end()) {
    cb_template_->setCurrentIndex(static_cast<int>(found - names.begin()));
    return;
  }
  // With the stored template gone, nothing is chosen; if the template mode was on, the automatic
  // mode takes over and the missing name is kept for the parse hint.
  cb_template_->setCurrentIndex(-1);
  if (rb_templateCache_->isChecked()) {
    rb_templateAuto_->setChecked(true);
    missingTemplate_ = storedTemplateName_;
  }
}

void Tform_main::closeEvent(QCloseEvent* event) {
  // No close while a stage runs, whatever way it was asked for.
  if (run_->canClose())
    event->accept();
  else
    event->ignore();
}

void Tform_main::selectFolder() {
  std::string folder = folderPickerDirectory_;
  // A cancelled dialog still refreshes the controls.
  if (!dialogs_.selectFolder(kFolderPickerTitle, folder)) {
    updateControls();
    return;
  }
  folderPickerDirectory_ = folder;
  dialogs_.setLastFolder(folder);
  // A missing folder shows an error and stops without a refresh; a folder without JSON files warns
  // and then refreshes like a selected one.
  switch (selectInputFolder(driver_, folder)) {
    case FolderSelection::FolderMissing:
      dialogs_.showError(kFolderMissingMessage);
      return;
    case FolderSelection::NoJsonFiles:
      dialogs_.showWarning(kNoJsonFilesMessage);
      break;
    case FolderSelection::Selected:
      break;
  }
  updateControls();
}

void Tform_main::parse() {
  // The Quick look reads the project that the new parse replaces.
  quickLook_.reset();
  // Options are read from the controls at the moment Parse is clicked.
  run_->options = runOptions();
  run_->parse();
}

void Tform_main::back() {
  // Going back from the templates page takes the template chosen there for parsing, if any, and
  // turns on the template mode.
  if (page() == MainPage::Templates && templates_.selectTemplateForParsing()) {
    syncTemplateWidgets();
    rb_templateCache_->setChecked(true);
  }
  showPage(MainPage::Input);
  updateControls();
}

void Tform_main::about() {
  // The version mark is replaced once; later clicks leave the text as it is.
  QStringList lines = memo_about_->toPlainText().split('\n');
  if (!lines.isEmpty()) {
    // Replaces the version mark in the first line only; if the text is unchanged nothing is
    // written back.
    const QString replaced = q(replaceVersionMark(lines.front().toStdString(), fileVersion_));
    if (replaced != lines.front()) {
      lines.front() = replaced;
      memo_about_->setPlainText(lines.join('\n'));
    }
  }
  showPage(MainPage::About);
  updateControls();
}

void Tform_main::showPreferences() {
  showPage(MainPage::Options);
  updateControls();
}

void Tform_main::manageTemplates() {
  templates_.openTemplatesPage();
  showPage(MainPage::Templates);
  syncTemplateWidgets();
  updateControls();
}

void Tform_main::setFileVersion(const std::string& version) {
  fileVersion_ = version;
  setWindowTitle(q(klio::windowTitle(fileVersion_)));
}

ParseRunOptions Tform_main::runOptions() const {
  ParseRunOptions o;
  o.automaticTemplate = rb_templateAuto_->isChecked();
  // A template file is set only when a template is chosen, looked up by its name in the combo.
  if (cb_template_->currentIndex() >= 0)
    o.templateFile = TemplateStore().fileOf(cb_template_->currentText().toStdString());
  o.outputLVJ = cb_outputLVJ_->isChecked();
  o.outputLVB = cb_outputLVB_->isChecked();
  o.outputCSV = cb_outputCSV_->isChecked();
  o.skipPaused = cb_skipPaused_->isChecked();
  o.ignoreErrors = cb_ignoreErrors_->isChecked();
  // The combo indexes map to values through these helpers, so the item lists and mappings must
  // stay in the same order.
  o.delimiter = csvDelimiterOfItem(cb_delimiter_->currentIndex());
  o.csvSpectrumLength = csvSpectrumLengthOfItem(cb_csvSpectrumLength_->currentIndex());
  o.roundSpectrumChannels = cb_roundCSVSpectrumChannels_->isChecked();
  // As the command line passes them without --position and
  // --field-spectrum-length: the GPS sensor's position, 512 channels.
  o.outputGeoJSON = cb_outputGeoJSON_->isChecked();
  o.outputKML = cb_outputKML_->isChecked();
  o.outputGDF = cb_outputGDF_->isChecked();
  o.outputXYZ = cb_outputXYZ_->isChecked();
  return o;
}

// ---- templates ----

void Tform_main::syncTemplateWidgets() {
  // Set while the widgets are rebuilt, so the index-change handlers do nothing.
  syncing_ = true;
  const auto& names = templates_.names();
  cb_template_->clear();
  lb_templates_->clear();
  for (const auto& name : names) {
    cb_template_->addItem(q(name));
    lb_templates_->addItem(q(name));
  }
  // The management decides both indexes, which may be -1 for no selection.
  cb_template_->setCurrentIndex(templates_.comboIndex());
  lb_templates_->setCurrentRow(templates_.listIndex());
  syncing_ = false;
  // Called after the guard is cleared, since it reads the management's current details.
  fillTemplateDetails();
}

void Tform_main::fillTemplateDetails() {
  panel_templateDetails_->setVisible(templates_.detailsVisible());
  if (!templates_.detailsVisible()) return;
  const TemplateDetails& d = templates_.details();
  label_templateTitle_->setText(q(d.name));
  label_templateDesc_->setText(q(d.description));
  tv_templateDetails_->clear();
  const QIcon nodeIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon leafIcon = style()->standardIcon(QStyle::SP_FileIcon);
  // Generic, so the same helper adds a top-level item to the tree or a child to an item; each
  // tooltip repeats the text, since long texts are not cut.
  auto add = [](auto* parent, const std::string& text, const QIcon& icon) {
    auto* item = new QTreeWidgetItem(parent, QStringList(q(text)));
    item->setIcon(0, icon);
    item->setToolTip(0, q(text));
    return item;
  };
  // Three levels: sensor, its quantities, and for each quantity a description and a unit leaf.
  for (const auto& sensor : d.sensors) {
    QTreeWidgetItem* sensorItem = add(tv_templateDetails_, sensor.text(), nodeIcon);
    for (const auto& quantity : sensor.quantities) {
      QTreeWidgetItem* quantityItem = add(sensorItem, quantity.label, nodeIcon);
      add(quantityItem, "Description: " + quantity.descriptor, leafIcon);
      add(quantityItem, "Unit: " + quantity.unitEx, leafIcon);
    }
  }
}

void Tform_main::templateAction(void (TemplateManagement::*action)()) {
  (templates_.*action)();
  syncTemplateWidgets();
  updateControls();
}

bool Tform_main::openInCreateMode(const std::string& sampleFile, std::string& lastFileWritten) {
  // A modal editor on the stack; the last file written is passed back whether or not the dialog
  // was accepted.
  Tform_template editor(dispatcher_, dialogs_, this);
  const bool ok = editor.openInCreateMode(sampleFile) == QDialog::Accepted;
  lastFileWritten = editor.lastFileWritten();
  return ok;
}

bool Tform_main::openInEditMode(const std::string& templateFile, std::string& lastFileWritten) {
  Tform_template editor(dispatcher_, dialogs_, this);
  const bool ok = editor.openInEditMode(templateFile) == QDialog::Accepted;
  lastFileWritten = editor.lastFileWritten();
  return ok;
}

// ---- the parse run's view ----

void Tform_main::clearMemo() { memo_progress_->clear(); }

void Tform_main::addMemoLine(const std::string& line) { memo_progress_->appendPlainText(q(line)); }

void Tform_main::setProgressLabel(const std::string& text) {
  label_parseProgress_->setText(q(text));
  // `repaint` paints the label at once, without waiting for the next pass of the event loop.
  label_parseProgress_->repaint();
}

void Tform_main::setProgressPercent(int percent) { pb_parser_->setValue(percent); }

bool Tform_main::askExportFileName(const std::string& title, const std::string& filter, std::string& filename) {
  return dialogs_.saveFile(title, filter, filename);
}

bool Tform_main::confirm(const std::string& question) { return dialogs_.confirm(question); }

void Tform_main::showError(const std::string& message) {
  dialogs_.showError(message);
  // A run that could not start (its template cannot be read) says so on the
  // Progress page too, which stays shown.
  if (page() == MainPage::Progress) {
    // The memo shows the message and that the run was aborted.
    addMemoLine(message);
    addMemoLine("Parsing aborted.");
  }
}

void Tform_main::showProgressPage() { showPage(MainPage::Progress); }

// Lets the run keep the window responsive during long steps on this thread.
void Tform_main::processEvents() { QCoreApplication::processEvents(); }

void Tform_main::updateControls() {
  MainWindowState s;
  s.page = page();
  s.parseState = driver_.parseState();
  // At most the first file is passed; the count is passed separately.
  for (int i = 0; i < std::min(driver_.fileCount(), 1); ++i) s.inputFiles.push_back(driver_.getFile(i));
  s.fileCount = driver_.fileCount();
  s.missingTemplate = missingTemplate_;
  s.outputLVB = cb_outputLVB_->isChecked();
  s.outputCSV = cb_outputCSV_->isChecked();
  s.outputLVJ = cb_outputLVJ_->isChecked();
  s.outputGeoJSON = cb_outputGeoJSON_->isChecked();
  s.outputKML = cb_outputKML_->isChecked();
  s.outputGDF = cb_outputGDF_->isChecked();
  s.outputXYZ = cb_outputXYZ_->isChecked();
  s.templateCache = rb_templateCache_->isChecked();
  s.templateChosen = cb_template_->currentIndex() >= 0;
  // Checked for a null run before the run is made.
  s.exportFilesEmpty = !run_ || run_->exportFiles().empty();
  s.templateListSelected = templates_.listIndex() >= 0;
  s.skipPaused = cb_skipPaused_->isChecked();
  s.ignoreErrors = cb_ignoreErrors_->isChecked();
  s.delimiterIndex = cb_delimiter_->currentIndex();
  s.spectrumLengthIndex = cb_csvSpectrumLength_->currentIndex();
  s.roundSpectrumChannels = cb_roundCSVSpectrumChannels_->isChecked();

  // The decision rules live in this function; this method only gathers its input and applies its
  // output to the widgets.
  const MainWindowControls c = klio::updateControls(s);
  label_selectedFolder_->setFullText(q(c.selectedFolder));
  label_fileCount_->setText(q(c.fileCount));
  label_parseHint_->setText(q(c.parseHint));
  // The hint shows only with the Parse button and only when there is a reason to give.
  label_parseHint_->setVisible(c.parseVisible && !c.parseHint.empty());
  // The summary's lines end in CR LF; a label breaks lines at LF.
  QString summary = q(c.preferences);
  summary.remove('\r');
  label_preferences_->setText(summary.trimmed());
  cb_template_->setEnabled(c.templateComboEnabled);
  btn_parse_->setVisible(c.parseVisible);
  btn_about_->setVisible(c.aboutVisible);
  btn_back_->setVisible(c.backVisible);
  btn_close_->setVisible(c.closeVisible);
  btn_back_->setEnabled(c.backEnabled);
  btn_parse_->setEnabled(c.parseEnabled);
  btn_close_->setEnabled(c.closeEnabled);
  btn_deleteTemplate_->setEnabled(c.templateActionsEnabled);
  btn_editTemplate_->setEnabled(c.templateActionsEnabled);
  btn_exportTemplate_->setEnabled(c.templateActionsEnabled);
  // Quick look needs the Progress page, an idle parse and a project with measurements.
  const bool parsed = s.page == MainPage::Progress && s.parseState == TParseState::psIdle &&
                      !driver_.lumvarProject().measurements().empty();
  btn_quickLook_->setVisible(parsed);
}

void Tform_main::openQuickLook() {
  // Made once per parse; `parse` destroys it, so the next click makes a new one for the new
  // project.
  if (!quickLook_) {
    quickLook_ = std::make_unique<QuickLookWindow>(dialogs_, this);
    // The title is the first file's folder name, e.g. "/data/survey/run1/a.json" becomes "run1"; a
    // name without slashes stays whole.
    std::string title = driver_.fileCount() > 0 ? driver_.getFile(0) : std::string();
    const auto slash = title.find_last_of('/');
    if (slash != std::string::npos) title = title.substr(0, slash);
    const auto parent = title.find_last_of('/');
    if (parent != std::string::npos) title.erase(0, parent + 1);
    // The gains and rows of the parse's exports: no second gain search.
    quickLook_->showProject(driver_.lumvarProject(), title, &driver_.lastStabilization(), driver_.exportedRowFlags());
  }
  // A second click only shows and raises the window already made.
  quickLook_->show();
  quickLook_->raise();
}

}  // namespace klio
