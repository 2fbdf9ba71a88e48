// The Quick look window offscreen: opened from the Progress page after a
// parse of a generated campaign with a dead-time burst, zoomed to that flag
// from the list, its summed spectrum following the visible range, and the
// cursor's values against the ones worked out here from the CSV output.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MainThreadDispatcher.h"
#include "plot/QuickLookPage.h"
#include "quicklook/QuickLook.h"
#include "support/ProgramDataFolder.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedDialogs.h"
#include "ui/QuickLookStripsView.h"
#include "ui/QuickLookWindow.h"
#include "ui/Tform_main.h"

namespace klio {
namespace {

namespace fs = std::filesystem;

// Splits on `delimiter` with std::getline, so "a,,b" gives three fields with an empty middle one,
// but a trailing delimiter adds no empty last field and an empty line gives no fields at all.
std::vector<std::string> splitted(const std::string& line, char delimiter) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, delimiter);) fields.push_back(field);
  return fields;
}

// The number that follows `label` in the cursor's text.
double valueAfter(const std::string& text, const std::string& label) {
  // The first occurrence of `label` is used, so a label must not also appear earlier in the cursor
  // text.
  const std::size_t at = text.find(label);
  // NaN makes the EXPECT_NEAR checks that use this value fail instead of passing by chance on a
  // default 0.
  if (at == std::string::npos) return std::nan("");
  // strtod skips leading whitespace and reads the longest number it can; if no number follows the
  // label, it returns 0.
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(QuickLookWindow, OpensAfterAParseZoomsToAFlagAndShowsTheCursorValues) {
  testing::ProgramDataFolder programData;
  testing::ScratchFolder scratch;
  const std::string campaign = scratch.file("survey");
  // The generator runs with a fixed seed and ten minutes of records, and adds a dead-time fault so
  // that the flag list has a burst to zoom to.
  const std::string generate = std::string("python3 \"") + KLIO_SOURCE_DIR + "/tools/gen_campaign.py\" \"" + campaign +
                               "\" --seed 7 --minutes 10 --faults dead-time --quiet";
  // std::system returns 0 only when the generator's shell command exits successfully; any other
  // status stops the test before the window is built.
  ASSERT_EQ(std::system(generate.c_str()), 0);

  testing::ScriptedDialogs dialogs;
  Tform_main window(MainThreadDispatcher::instance(), &dialogs);
  window.show();
  // The scripted folder answer is queued before the Add click because that click's folder dialog
  // takes its answer from this queue.
  dialogs.folders.push_back(campaign);
  QTest::mouseClick(window.findChild<QPushButton*>("btn_add"), Qt::LeftButton);
  // Only CSV is written, since it is the file the cursor values are checked against below.
  window.findChild<QCheckBox*>("cb_outputCSV")->setChecked(true);
  window.findChild<QCheckBox*>("cb_outputLVB")->setChecked(false);
  window.findChild<QCheckBox*>("cb_outputLVJ")->setChecked(false);
  fs::create_directories(scratch.file("out"));
  // The save dialog is answered with run.txt, while the CSV is read back later as out/run.csv.
  dialogs.files = {scratch.file("out/run.txt")};
  auto* quickLookButton = window.findChild<QPushButton*>("btn_quickLook");
  ASSERT_NE(quickLookButton, nullptr);
  QTest::mouseClick(window.findChild<QPushButton*>("btn_parse"), Qt::LeftButton);
  // A psIdle state alone is not enough: the run must also have no export files left to write, or
  // the CSV may be incomplete when it is read.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.driver().parseState() == TParseState::psIdle && window.parseRun().exportFiles().empty(); },
      60000));
  // The Quick look button is looked up before parsing, and only after the parse is it expected to
  // be visible.
  ASSERT_TRUE(quickLookButton->isVisible()) << "offered once the parse has ended";

  QTest::mouseClick(quickLookButton, Qt::LeftButton);
  QuickLookWindow* look = window.quickLookWindow();
  ASSERT_NE(look, nullptr);
  // The window loads its data in the background, so the test waits until it is not busy and has a
  // look object before reading flags or series.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !look->busy() && look->look() != nullptr; }, 60000));
  EXPECT_TRUE(look->isVisible());

  // The dead-time burst in the list; a click zooms to it.
  auto* flags = look->findChild<QListWidget*>("lb_flags");
  ASSERT_NE(flags, nullptr);
  int row = -1;
  for (int i = 0; i < flags->count(); ++i) {
    // The loop keeps overwriting `row`, so the last dead-time entry in the list is used. Its row
    // index is also used below to index look()->flags(), which assumes the list and that vector
    // share their order.
    if (flags->item(i)->text().startsWith("dead-time")) row = i;
  }
  ASSERT_GE(row, 0) << "no dead-time flag listed";
  const QuickLookFlag flag = look->look()->flags()[static_cast<std::size_t>(row)];
  // The click lands at the centre of the item's rectangle in viewport coordinates, as a user click
  // would.
  QTest::mouseClick(flags->viewport(), Qt::LeftButton, {}, flags->visualItemRect(flags->item(row)).center());
  const plot::TimeStrips& strips = look->page()->strips();
  EXPECT_LE(strips.start, flag.start);
  EXPECT_GE(strips.end, flag.end);
  const std::vector<double>& time = look->look()->series().time;
  // The zoomed span must be under a fifth of the whole series; for ten minutes of data that means
  // under two minutes.
  EXPECT_LT(strips.end - strips.start, (time.back() - time.front()) / 5) << "zoomed in";
  // Both the time range and the range of rows shown must cover the flag, and the rows must be
  // under a fifth of the total.
  const auto [first, last] = look->page()->visibleRows();
  EXPECT_LE(first, flag.firstRow);
  EXPECT_GE(last, flag.lastRow);
  EXPECT_LT(last - first, look->look()->rows() / 5);
  // Zooming starts a new summed spectrum for the visible rows, so the test waits for that work
  // before moving the cursor.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !look->busy(); }, 30000)) << "the visible range's spectrum";

  // The cursor on a row inside the burst, halfway to the next one.
  const std::size_t r = flag.firstRow + 2;
  QuickLookStripsView* view = look->stripsView();
  // The point is aimed halfway between the times of rows r and r+1, so rounding to a whole pixel
  // cannot push it onto a neighbouring row's timestamp. This needs the burst to reach at least row
  // r+1.
  const int x = static_cast<int>(std::lround(view->pixelOfTime((time[r] + time[r + 1]) / 2)));
  const QPointF at(x, view->height() / 2);
  // This is a plain hover with no button, so it moves the cursor without starting a drag.
  QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  const std::string text = look->cursorText().toStdString();
  // The failure message prints the pixel, the view width, the time range and the flag rows, so a
  // missed row can be traced back to the pixel mapping.
  EXPECT_NE(text.find(", row " + std::to_string(r) + ","), std::string::npos)
      << text << " r " << r << " x " << x << " width " << view->width() << " start " << strips.start << " end "
      << strips.end << " t " << time[r] << " flag " << flag.firstRow << "-" << flag.lastRow << " cursor "
      << strips.cursor;

  // The same row of the CSV: its count rate and live-time fraction by hand.
  std::ifstream csv(scratch.file("out/run.csv"));
  std::string line;
  // The first line holds the column titles.
  std::getline(csv, line);
  const std::vector<std::string> titles = splitted(line, ',');
  auto column = [&](const std::string& title) {
    // A title that is missing gives titles.size(), and fields.at then throws out_of_range rather
    // than reading a wrong column.
    return static_cast<std::size_t>(std::find(titles.begin(), titles.end(), title) - titles.begin());
  };
  // The header is already consumed, so r+1 more reads leave data row r in `line`; for example r =
  // 0 reads one line and gets the first record.
  for (std::size_t i = 0; i <= r; ++i) std::getline(csv, line);
  const std::vector<std::string> fields = splitted(line, ',');
  double counts = 0;
  // The spectrum cell holds semicolon-separated channel counts, and their sum is the row's total
  // counts.
  for (const std::string& c : splitted(fields.at(column("Spectrum (cnts)")), ';')) counts += std::stod(c);
  const double live = std::stod(fields.at(column("Livetime (s)")));
  const double real = std::stod(fields.at(column("Realtime (s)")));
  // The count rate is total counts over live time, with a tolerance of 0.1 % of that rate.
  EXPECT_NEAR(valueAfter(text, "Count rate "), counts / live, counts / live * 1e-3) << text;
  // The live-time fraction is live over real time, within an absolute 0.001.
  EXPECT_NEAR(valueAfter(text, "Live time "), live / real, 1e-3) << text;
  // A fraction under 0.8 confirms that the chosen row really lies inside the dead-time burst.
  EXPECT_LT(live / real, 0.8) << "inside the dead-time burst";

  // The wheel zooms around the time under the mouse; a drag pans.
  const double span = strips.end - strips.start;
  // This is the time under the mouse before zooming; the wheel must keep it under the same pixel.
  const double anchor = view->timeOfPixel(at.x());
  // An angle delta of 120 is one standard wheel notch. The test expects one notch to shrink the
  // span to 0.8 of its width, so a 100 s span becomes 80 s.
  QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  EXPECT_NEAR(strips.end - strips.start, span * 0.8, span * 1e-5);
  EXPECT_NEAR(view->timeOfPixel(at.x()), anchor, span * 1e-5);
  const double start = strips.start;
  // Seconds per pixel across the plot area, not across the whole widget, since the plot area
  // excludes the view's margins.
  const double perPixel = (strips.end - strips.start) / strips.plotArea(QRectF(view->rect())).width();
  QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  const QPointF to = at + QPointF(100, 0);
  // A move event carries NoButton as its cause and LeftButton as the held buttons, which is how a
  // drag is reported.
  QMouseEvent drag(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drag);
  QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(view, &release);
  // Moving the mouse 100 px to the right shifts the start earlier by 100 pixels' worth of time; at
  // 0.5 s per pixel, for example, the start moves back by 50 s.
  EXPECT_NEAR(strips.start, start - 100 * perPixel, perPixel * 1e-3) << "dragged right: earlier times";
  // Panning also starts a new spectrum, so the test waits for it to end before the window is
  // destroyed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !look->busy(); }, 30000));
}

// "kind first_row last_row" of every flag in a report written by klio qc.
std::vector<std::string> reportFlags(const std::string& path) {
  // The whole report is read into one string and scanned as text, without a JSON parser.
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> flags;
  // Each match of `{"kind": "` starts a flag object, and the next search begins one character past
  // the current match.
  for (std::size_t at = text.find("{\"kind\": \""); at != std::string::npos; at = text.find("{\"kind\": \"", at + 1)) {
    // The prefix `{"kind": "` is 10 characters long, so kindAt points at the first letter of the
    // kind's value.
    const std::size_t kindAt = at + 10;
    std::string flag = text.substr(kindAt, text.find('"', kindAt) - kindAt);
    for (const char* member : {"\"first_row\": ", "\"last_row\": "}) {
      // Both members are searched from this flag's own start, so the first first_row and last_row
      // after it are taken as this flag's values.
      const std::size_t v = text.find(member, at) + std::string(member).size();
      // strtoul reads the leading digits after the member name and stops at the comma or brace.
      flag.append(" ").append(std::to_string(std::strtoul(text.c_str() + v, nullptr, 10)));
    }
    flags.push_back(flag);
  }
  return flags;
}

// The LVB file and the QC report are both made by the command-line tool, so the window's flags are
// checked against klio qc's own output.
TEST(QuickLookWindow, OpensAnLvbFileWithTheFlagsOfKlioQcAndSaysWhyAFileCannotBeRead) {
  testing::ScratchFolder scratch;
  const std::string campaign = scratch.file("logged");
  const std::string generate = std::string("python3 \"") + KLIO_SOURCE_DIR + "/tools/gen_campaign.py\" \"" + campaign +
                               "\" --seed 3 --minutes 10 --faults gap,count-rate-spike --quiet";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  fs::create_directories(scratch.file("out"));
  const std::string parse = std::string("\"") + KLIO_CLI + "\" parse \"" + campaign + "\" -o \"" + scratch.file("out") +
                            "/\" --lvb --yes >/dev/null 2>&1";
  // --yes is passed so that the parse command does not wait for a confirmation.
  ASSERT_EQ(std::system(parse.c_str()), 0);
  const std::string qc = std::string("\"") + KLIO_CLI + "\" qc \"" + scratch.file("out/logged.lvb") + "\" -o \"" +
                         scratch.file("out") + "/\" >/dev/null 2>&1";
  // std::system returns a wait status, and exit code 1 is encoded there as 1 << 8 = 256.
  ASSERT_EQ(std::system(qc.c_str()), 256) << "klio qc flags the faults (exit status 1)";
  const std::vector<std::string> expected = reportFlags(scratch.file("out/logged.qc.json"));
  // The gap and count-rate-spike faults should give at least two flags to compare.
  ASSERT_GE(expected.size(), 2U);
  // A text file with an .lvb name but no LVB content, used for the unreadable case.
  std::ofstream(scratch.file("out/broken.lvb")) << "not an LVB project";

  struct Case {
    std::string file;
    bool readable;
  };
  // The same steps run for a readable and an unreadable file; only the checks after loading
  // differ.
  for (const Case& c : {Case{scratch.file("out/logged.lvb"), true}, Case{scratch.file("out/broken.lvb"), false}}) {
    SCOPED_TRACE(c.file);
    testing::ScriptedDialogs dialogs;
    // The window is built on its own, without the main window, and opened through its Open LVB
    // button.
    QuickLookWindow window(dialogs);
    window.resize(1200, 800);
    window.show();
    dialogs.files.push_back(c.file);
    QTest::mouseClick(window.findChild<QPushButton*>("btn_openLvb"), Qt::LeftButton);
    // Both success and failure end with busy() false, so this wait covers both cases.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.busy(); }, 60000));
    const QString status = window.findChild<QLabel*>("label_status")->text();
    auto* list = window.findChild<QListWidget*>("lb_flags");
    if (!c.readable) {
      EXPECT_EQ(window.look(), nullptr);
      EXPECT_FALSE(status.isEmpty());
      // After a failure, the status must give a reason rather than still showing the reading
      // progress text.
      EXPECT_FALSE(status.startsWith("Reading")) << status.toStdString();
      EXPECT_EQ(list->count(), 0);
      // The readable-file checks below do not apply to the broken file.
      continue;
    }
    ASSERT_NE(window.look(), nullptr) << status.toStdString();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quick look: logged.lvb"));
    std::vector<std::string> shown;
    for (const QuickLookFlag& flag : window.look()->flags()) {
      shown.push_back(std::string(quickLookFlagKindName(flag.kind)) + " " + std::to_string(flag.firstRow) + " " +
                      std::to_string(flag.lastRow));
    }
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(list->count(), static_cast<int>(expected.size()));
    for (int i = 0; i < list->count(); ++i) {
      // The kind is the text before the first space of an expected entry such as "gap 120 140".
      const std::string kind = expected[static_cast<std::size_t>(i)].substr(0, expected[i].find(' '));
      EXPECT_TRUE(list->item(i)->text().startsWith(QString::fromStdString(kind + " ")))
          << list->item(i)->text().toStdString();
    }
    // The status must begin with the row count followed by " spectra, ".
    EXPECT_TRUE(status.startsWith(QString::number(window.look()->rows()) + " spectra, ")) << status.toStdString();
  }
}

}  // namespace
}  // namespace klio
