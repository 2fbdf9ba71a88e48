/*
 * Shows one quick look: time strips with a cursor line on the left, and on the right a summed
 * spectrum, a track or depth log and a list of flags. A quick look comes from a `Made` factory run
 * on the `loader_` thread. The result comes back to the window's thread through a queued call to
 * `finishLoading`, which installs `look_` and `page_` and fills the views. Each range change from
 * the strips redraws the log in the background and restarts a short timer. When that timer fires,
 * `startSpectrum` sums the visible rows on `spectrumWorker_`, one at a time, with
 * `spectrumWanted_` asking for one more run. The destructor sets `cancelLoading_` and joins both
 * threads before the widgets go.
 */
#include "ui/QuickLookWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "plot/AxisTicks.h"
#include "plot/QuickLookPage.h"
#include "quicklook/QuickLook.h"
#include "spectra/StabilizationResult.h"
#include "ui/PlotWidget.h"
#include "ui/QuickLookStripsView.h"
#include "ui/WidgetHelpers.h"
#include "window/WindowDialogs.h"

namespace klio {

// Builds the widget tree; every child gets an object name through `named`, and the splitters'
// stretch factors split the space 3:2 across and 3:4:2 down the right column.
QuickLookWindow::QuickLookWindow(WindowDialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs) {
  setWindowFlag(Qt::Window);
  setObjectName(QStringLiteral("form_quickLook"));
  setWindowTitle(QStringLiteral("Quick look"));
  resize(1400, 900);

  auto* top = new QHBoxLayout;
  btn_openLvb_ = named(new QPushButton(QStringLiteral("Open LVB file ..."), this), "btn_openLvb");
  btn_showAll_ = named(new QPushButton(QStringLiteral("Show all"), this), "btn_showAll");
  label_status_ = named(new QLabel(this), "label_status");
  top->addWidget(btn_openLvb_);
  top->addWidget(btn_showAll_);
  top->addWidget(label_status_, 1);

  strips_ = named(new QuickLookStripsView(this), "view_strips");
  label_cursor_ = named(new QLabel(this), "label_cursor");
  label_cursor_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label_cursor_->setWordWrap(true);
  auto* left = new QWidget(this);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  leftColumn->addWidget(strips_, 1);
  leftColumn->addWidget(label_cursor_);

  auto* right = new QSplitter(Qt::Vertical, this);
  spectrum_ = named(new PlotWidget(right), "view_spectrum");
  map_ = named(new PlotWidget(right), "view_map");
  lb_flags_ = named(new QListWidget(right), "lb_flags");
  right->addWidget(spectrum_);
  right->addWidget(map_);
  right->addWidget(lb_flags_);
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 4);
  right->setStretchFactor(2, 2);

  auto* body = new QSplitter(Qt::Horizontal, this);
  body->addWidget(left);
  body->addWidget(right);
  body->setStretchFactor(0, 3);
  body->setStretchFactor(1, 2);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(body, 1);

  // `start()` on an active single-shot timer restarts it, so a burst of wheel or drag steps less
  // than 150 ms apart ends in one spectrum, not one per step.
  spectrumDelay_ = new QTimer(this);
  spectrumDelay_->setSingleShot(true);
  spectrumDelay_->setInterval(150);
  connect(spectrumDelay_, &QTimer::timeout, this, [this] { startSpectrum(); });
  connect(btn_openLvb_, &QPushButton::clicked, this, &QuickLookWindow::openLvb);
  connect(btn_showAll_, &QPushButton::clicked, this, &QuickLookWindow::showAll);
  connect(strips_, &QuickLookStripsView::rangeChanged, this, [this] { rangeChanged(); });
  connect(strips_, &QuickLookStripsView::cursorMoved, this, [this](double t) { updateCursorLabel(t); });
  connect(lb_flags_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { zoomToFlag(lb_flags_->row(item)); });
  // Stays disabled until `finishLoading` has installed a page; `showAll` also returns while there
  // is none.
  btn_showAll_->setEnabled(false);
}

QuickLookWindow::~QuickLookWindow() {
  // Only a factory that polls its progress callback sees this flag, so the join below waits for a
  // factory that ignores it to finish.
  cancelLoading_ = true;
  joinWorkers();
}

void QuickLookWindow::joinWorkers() {
  if (loader_.joinable()) loader_.join();
  if (spectrumWorker_.joinable()) spectrumWorker_.join();
}

bool QuickLookWindow::busy() const {
  // A pending timer counts as busy, so a caller waiting for the spectrum of a new range does not
  // stop between the range change and the worker's start.
  return loading_ || spectrumRunning_ || spectrumDelay_->isActive() || map_->busy() || strips_->busy();
}

void QuickLookWindow::showProject(const TLumvarProject& project, const std::string& title,
                                  const StabilizationResult* gains, const std::vector<std::uint8_t>* rowFlags) {
  // Only the address is captured: the project is read on the loader thread and must outlive the
  // loading.
  const TLumvarProject* source = &project;
  // Copies: the loading runs on a worker thread, the driver's may change.
  auto found = std::make_shared<StabilizationResult>(gains != nullptr ? *gains : StabilizationResult{});
  auto rows =
      std::make_shared<std::vector<std::uint8_t>>(rowFlags != nullptr ? *rowFlags : std::vector<std::uint8_t>{});
  // The progress callback handed to `fromProject` turns false once `cancelLoading_` is set.
  startLoading("the parsed project", title, [source, found, rows](const std::function<bool(double)>& progress) {
    return QuickLook::fromProject(*source, QuickLookOptions{}, found.get(), progress, rows.get());
  });
}

void QuickLookWindow::openLvbFile(const std::string& path) {
  std::string title = path;
  // Keeps the part after the last slash, e.g. "/data/run7.lvb" becomes "run7.lvb"; a path without
  // a slash stays whole.
  const auto slash = title.find_last_of('/');
  if (slash != std::string::npos) title.erase(0, slash + 1);
  startLoading(path, title,
               [path](const std::function<bool(double)>&) { return QuickLook::fromLvbFile(path, QuickLookOptions{}); });
}

void QuickLookWindow::openLvb() {
  std::string file;
  if (!dialogs_.openFile("Open LVB file", "Lumvar binary project (*.lvb)|*.lvb", file)) return;
  openLvbFile(file);
}

void QuickLookWindow::startLoading(const std::string& what, std::string title, Made make) {
  // A request made while one is loading is dropped, not queued.
  if (loading_) return;
  // What is shown stays until the new quick look is there; its spectrum
  // worker ends first, since the new look replaces the one it reads.
  if (spectrumWorker_.joinable()) spectrumWorker_.join();
  if (loader_.joinable()) loader_.join();
  // The spectrum worker has been joined and no longer runs; while `loading_` is set
  // `startSpectrum` starts none.
  spectrumRunning_ = false;
  loading_ = true;
  cancelLoading_ = false;
  title_ = std::move(title);
  btn_openLvb_->setEnabled(false);
  std::string reading = "Reading ";
  reading.append(what).append(" ...");
  label_status_->setText(q(reading));
  QPointer<QuickLookWindow> self(this);
  // The title is captured by value; `title_` is only read on the window's thread.
  loader_ = std::thread([this, make = std::move(make), title = title_] {
    std::shared_ptr<QuickLook> look;
    std::shared_ptr<plot::QuickLookPage> page;
    std::string error;
    try {
      // A null look without an exception ends as "Stopped." in `finishLoading`.
      look = make([this](double) { return !cancelLoading_.load(); });
      if (look) {
        // The page's series are copied here, off the window's thread.
        page = std::make_shared<plot::QuickLookPage>(*look, title);
        // With zero rows, `rows() - 1` would wrap around, so an empty look gets no spectrum; 500
        // rows sum rows 0 to 499, captioned with `sum.rows`.
        if (look->rows() > 0) {
          const QuickLookSpectrum sum = look->summedSpectrum(0, look->rows() - 1);
          std::string caption = std::to_string(sum.rows);
          caption.append(" spectra");
          page->setSpectrum(sum, caption);
        }
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Queued, so `finishLoading` runs on the window's thread after this lambda has returned; it
    // joins `loader_` there.
    QMetaObject::invokeMethod(
        this, [this, look, page, error] { finishLoading(look, page, error); }, Qt::QueuedConnection);
  });
}

void QuickLookWindow::finishLoading(std::shared_ptr<QuickLook> look, std::shared_ptr<plot::QuickLookPage> page,
                                    const std::string& error) {
  if (loader_.joinable()) loader_.join();
  loading_ = false;
  btn_openLvb_->setEnabled(true);
  // A failed or stopped load leaves the previous look, page and views in place.
  if (!look || !page) {
    label_status_->setText(q(error.empty() ? std::string("Stopped.") : error));
    emit loaded();
    return;
  }
  // The views drop the old page and drawings before the shared pointers are replaced, and
  // `mapCopy_` is reset so `drawMap` copies the new page's log.
  strips_->setPage(nullptr);
  spectrum_->setDrawing({});
  map_->setDrawing({});
  mapCopy_.reset();
  page_ = std::move(page);
  look_ = std::move(look);
  // The raw pointer in the spectrum drawing stays valid while `page_` holds the page; a new load
  // clears that drawing before replacing `page_`.
  plot::QuickLookPage* p = page_.get();
  strips_->setPage(page_);
  spectrum_->setDrawing([p](QPainter& painter, const QRectF& area) { p->drawSpectrum(painter, area); });
  drawMap();
  lb_flags_->clear();
  // One item per flag in flag order, so a list row is the flag index that `zoomToFlag` reads.
  for (const QuickLookFlag& flag : look_->flags()) {
    auto* item = new QListWidgetItem(q(plot::QuickLookPage::flagText(flag)), lb_flags_);
    QColor c = plot::QuickLookPage::flagColor(flag.kind);
    c.setAlpha(90);
    item->setBackground(c);
  }
  std::string status = std::to_string(look_->rows());
  status.append(" spectra, ").append(std::to_string(look_->flags().size())).append(" flags");
  std::size_t problems = 0;
  // Only a count of zero adds a note; a nonzero count of problem flags is not shown.
  for (const QuickLookFlag& flag : look_->flags()) problems += flag.isProblem() ? 1 : 0;
  if (problems == 0) status.append(", no problem flagged");
  std::string windowTitle = "Quick look: ";
  windowTitle.append(title_);
  setWindowTitle(q(windowTitle));
  label_status_->setText(q(status));
  btn_showAll_->setEnabled(true);
  // NaN selects the hint text, since no cursor position exists yet.
  updateCursorLabel(std::nan(""));
  emit loaded();
}

void QuickLookWindow::showAll() {
  if (!page_) return;
  page_->showAll();
  strips_->redrawData();
  // The visible range has changed, so the log and the delayed spectrum follow as for a zoom or
  // pan.
  rangeChanged();
}

void QuickLookWindow::zoomToFlag(int index) {
  // Rejects -1 and any row past the flags, e.g. a click arriving after the list was rebuilt.
  if (!look_ || index < 0 || static_cast<std::size_t>(index) >= look_->flags().size()) return;
  const QuickLookFlag& flag = look_->flags()[static_cast<std::size_t>(index)];
  page_->zoomToFlag(flag);
  lb_flags_->setCurrentRow(index);
  strips_->redrawData();
  strips_->setCursorTime(flag.start);
  rangeChanged();
}

void QuickLookWindow::rangeChanged() {
  drawMap();
  spectrumDelay_->start();
}

void QuickLookWindow::drawMap() {
  // The track or depth log draws every row (no reduction per pixel column
  // on an unsorted axis): in the background, from a copy of its series made
  // there, with the page's highlighted rows of the moment.
  if (!mapCopy_) mapCopy_ = std::make_shared<const plot::XYPlot>(page_->map());
  std::vector<std::pair<std::size_t, std::size_t>> highlights;
  for (const plot::Series& series : page_->map().series)
    highlights.emplace_back(series.highlightFrom, series.highlightTo);
  map_->setDrawingInBackground([map = mapCopy_, highlights](QPainter& painter, const QRectF& area) {
    plot::XYPlot highlighted = *map;
    // Bounded by both sizes, so a highlight list shorter or longer than the series is harmless.
    for (std::size_t i = 0; i < highlighted.series.size() && i < highlights.size(); ++i) {
      highlighted.series[i].highlightFrom = highlights[i].first;
      highlighted.series[i].highlightTo = highlights[i].second;
    }
    highlighted.draw(painter, area);
  });
}

void QuickLookWindow::startSpectrum() {
  // No spectrum without a look or while a new one loads; `startLoading` has already ended the
  // worker.
  if (!look_ || loading_) return;
  if (spectrumRunning_) {
    // Only a flag: `showSpectrum` starts one more run for the range current then, so bursts end in
    // at most two runs.
    spectrumWanted_ = true;  // once the running one has ended
    return;
  }
  const auto [first, last] = page_->visibleRows();
  // An empty visible range gives no spectrum and leaves the shown one.
  if (first > last) return;
  if (spectrumWorker_.joinable()) spectrumWorker_.join();
  spectrumRunning_ = true;
  spectrumWanted_ = false;
  // The worker holds its own reference, so the look it reads lives until it ends.
  std::shared_ptr<QuickLook> look = look_;
  spectrumWorker_ = std::thread([this, look, first = first, last = last] {
    auto sum = std::make_shared<QuickLookSpectrum>(look->summedSpectrum(first, last));
    QMetaObject::invokeMethod(
        this, [this, sum, first, last] { showSpectrum(*sum, first, last); }, Qt::QueuedConnection);
  });
}

void QuickLookWindow::showSpectrum(const QuickLookSpectrum& spectrum, std::size_t first, std::size_t last) {
  // The worker has queued this call as its last step, so the join returns at once.
  if (spectrumWorker_.joinable()) spectrumWorker_.join();
  spectrumRunning_ = false;
  if (!page_) return;
  std::string caption = std::to_string(spectrum.rows);
  // E.g. first 120 and last 359 give "240 spectra, rows 120-359 (the visible range)" when the sum
  // covers 240 rows.
  caption.append(" spectra, rows ").append(std::to_string(first)).append("-").append(std::to_string(last));
  caption.append(" (the visible range)");
  page_->setSpectrum(spectrum, caption);
  spectrum_->update();
  // `spectrumShown` is only emitted for the run that had no newer request behind it.
  if (spectrumWanted_) {
    startSpectrum();
    return;
  }
  emit spectrumShown();
}

QString QuickLookWindow::cursorText() const { return label_cursor_->text(); }

void QuickLookWindow::updateCursorLabel(double time) {
  if (!page_ || !std::isfinite(time)) {
    label_cursor_->setText(QStringLiteral("Move the mouse over the strips to see the values."));
    return;
  }
  const auto values = page_->strips().valuesAt(time);
  std::string text = plot::AxisTicks::utcText(time);
  text.append(" UTC");
  // All values at one moment come from the same row, so the first one's row stands for them.
  if (!values.empty()) text.append(", row ").append(std::to_string(values.front().row));
  for (const auto& v : values) {
    text.append(", ").append(page_->strips().strips[v.strip].title);
    // The series name is added only when the strip has more than one series.
    if (page_->strips().strips[v.strip].series.size() > 1) text.append(" ").append(v.series);
    // The second argument scales with the value: 2500 passes 0.25, 0.3 passes 0.00003.
    text.append(" ").append(plot::AxisTicks::numberLabel(v.value, std::abs(v.value) / 1e4));
  }
  label_cursor_->setText(q(text));
}

}  // namespace klio
