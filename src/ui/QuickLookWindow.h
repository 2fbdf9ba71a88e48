#pragma once

// The Quick look window: the strips of a quick look over one time axis (wheel
// to zoom, drag to pan, a cursor with the values at its moment), the list of
// flags (a click zooms to one), the summed spectrum of the visible time range
// and the track or depth log with the visible range highlighted. It shows the
// project of the parse that has just ended or an LVB file it opens.
//
// The window never waits: the quick look is made on a worker thread, and so
// is every summed spectrum and every drawing of the track or depth log (the
// newest range wins; one is made at a time); the strips keep their data
// drawn for the visible range while the cursor moves. Closing the window
// waits for a running worker to end.

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace klio {

class PlotWidget;
class QuickLook;
class QuickLookStripsView;
struct StabilizationResult;
class TLumvarProject;
class WindowDialogs;
struct QuickLookSpectrum;

namespace plot {
class QuickLookPage;
class XYPlot;
}  // namespace plot

class QuickLookWindow : public QWidget {
  Q_OBJECT
 public:
  // dialogs: not owned (the open dialog for LVB files).
  explicit QuickLookWindow(WindowDialogs& dialogs, QWidget* parent = nullptr);
  ~QuickLookWindow() override;

  // Makes the quick look of a parsed project; the project must stay as it
  // is while this window lives (the main window closes it before a new
  // parse). gains and rowFlags: what the parse's exports found (copied; null
  // or empty: found again here).
  void showProject(const TLumvarProject& project, const std::string& title, const StabilizationResult* gains = nullptr,
                   const std::vector<std::uint8_t>* rowFlags = nullptr);
  // Reads an LVB project file and shows its quick look.
  void openLvbFile(const std::string& path);

  // True while a quick look or a summed spectrum is being made.
  bool busy() const;
  const QuickLook* look() const { return look_.get(); }
  plot::QuickLookPage* page() { return page_.get(); }
  QuickLookStripsView* stripsView() { return strips_; }
  // Zooms to the flag at this row of the list, as a click on it does.
  void zoomToFlag(int index);
  // The values at the cursor, as the cursor line shows them.
  QString cursorText() const;

 public slots:
  // Asks for an LVB file and opens it.
  void openLvb();
  void showAll();

 signals:
  // A quick look is shown (or failed: status() tells).
  void loaded();
  // The summed spectrum of the visible range is shown.
  void spectrumShown();

 private:
  using Made = std::function<std::unique_ptr<QuickLook>(const std::function<bool(double)>& progress)>;
  void startLoading(const std::string& what, std::string title, Made make);
  void finishLoading(std::shared_ptr<QuickLook> look, std::shared_ptr<plot::QuickLookPage> page,
                     const std::string& error);
  void rangeChanged();
  void drawMap();
  void startSpectrum();
  void showSpectrum(const QuickLookSpectrum& spectrum, std::size_t first, std::size_t last);
  void updateCursorLabel(double time);
  void joinWorkers();

  WindowDialogs& dialogs_;
  std::shared_ptr<QuickLook> look_;
  std::shared_ptr<plot::QuickLookPage> page_;
  // The page's track or depth log as loaded, for drawings in the background.
  std::shared_ptr<const plot::XYPlot> mapCopy_;
  std::string title_;

  std::thread loader_;
  std::atomic<bool> cancelLoading_{false};
  bool loading_ = false;
  std::thread spectrumWorker_;
  bool spectrumRunning_ = false;
  bool spectrumWanted_ = false;

  QuickLookStripsView* strips_ = nullptr;
  PlotWidget* spectrum_ = nullptr;
  PlotWidget* map_ = nullptr;
  QListWidget* lb_flags_ = nullptr;
  QLabel* label_cursor_ = nullptr;
  QLabel* label_status_ = nullptr;
  QPushButton* btn_openLvb_ = nullptr;
  QPushButton* btn_showAll_ = nullptr;
  QTimer* spectrumDelay_ = nullptr;
};

}  // namespace klio
