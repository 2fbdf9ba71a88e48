// klio-screenshots OUTDIR CAMPAIGN: renders every page of the main window and
// the template editor to PNG files in OUTDIR, for review. The campaign folder
// is parsed once for the Progress page and its Quick look; PROGRAMDATA should point at a scratch
// folder (tools/screenshots.sh does this).

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <deque>

#include "quicklook/QuickLook.h"
#include "templates/TemplateStore.h"
#include "ui/QtMainThreadDispatcher.h"
#include "ui/QuickLookWindow.h"
#include "ui/Tform_main.h"
#include "ui/Tform_template.h"
#include "window/AutoDialogs.h"

namespace {

using klio::AutoDialogs;

// Processes pending events so the last click is drawn, saves the widget to dir/name.png, prints
// wrote or FAILED with the path, and returns whether saving worked.
bool grab(QWidget& w, const QString& dir, const char* name) {
  QCoreApplication::processEvents();
  const QString path = dir + "/" + name + ".png";
  const bool ok = w.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong argument count: usage on stderr and exit code 2.
  if (argc != 3) {
    std::fprintf(stderr, "usage: klio-screenshots OUTDIR CAMPAIGN\n");
    return 2;
  }
  QApplication app(argc, argv);
  // The C locale keeps numbers and dates in the pictures the same on any system.
  QLocale::setDefault(QLocale::c());
  // Provides the main-thread dispatcher handed to both windows.
  klio::ScopedQtDispatcher dispatcher;
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  AutoDialogs dialogs;
  // AutoDialogs is given the campaign folder and an output file inside OUTDIR to supply when the
  // windows ask.
  dialogs.folder = argv[2];
  dialogs.output = (out + "/screenshot-run.csv").toStdString();

  // Collects the result of every grab and wait; any failure makes the exit code 1.
  bool ok = true;
  {
    klio::Tform_main window(dispatcher.dispatcher(), &dialogs);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    window.findChild<QPushButton*>("btn_add")->click();
    ok &= grab(window, out, "1-input");
    window.findChild<QPushButton*>("btn_preferences")->click();
    ok &= grab(window, out, "2-options");
    window.findChild<QPushButton*>("btn_back")->click();
    window.findChild<QPushButton*>("btn_manageTemplates")->click();
    if (auto* tree = window.findChild<QWidget*>("tv_templateDetails")) tree->setFocus();
    ok &= grab(window, out, "3-templates");
    window.findChild<QPushButton*>("btn_back")->click();
    window.findChild<QPushButton*>("btn_parse")->click();
    // Waits up to 600000 ms, ten minutes, for the parse to finish before grabbing the Progress
    // page.
    ok &= QTest::qWaitFor([&] { return window.parseRun().closeEnabled(); }, 600000);
    ok &= grab(window, out, "4-progress");
    // The Quick look of that parse, whole and zoomed to its first problem.
    window.findChild<QPushButton*>("btn_quickLook")->click();
    if (klio::QuickLookWindow* look = window.quickLookWindow()) {
      (void)QTest::qWaitForWindowExposed(look);
      ok &= QTest::qWaitFor([&] { return !look->busy(); }, 600000);
      ok &= grab(*look, out, "8-quicklook");
      int problem = 0;
      if (look->look()) {
        const auto& flags = look->look()->flags();
        while (problem + 1 < static_cast<int>(flags.size()) && !flags[problem].isProblem()) ++problem;
      }
      look->zoomToFlag(problem);
      ok &= QTest::qWaitFor([&] { return !look->busy(); }, 600000);
      ok &= grab(*look, out, "9-quicklook-flag");
    }
    window.findChild<QPushButton*>("btn_back")->click();
    window.findChild<QPushButton*>("btn_about")->click();
    ok &= grab(window, out, "5-about");

    // The editor on the first stored template, and on a sample file.
    const klio::TemplateStore store;
    const auto names = store.list();
    if (!names.empty()) {
      klio::Tform_template editor(dispatcher.dispatcher(), dialogs, &window);
      editor.prepareEditMode(store.fileOf(names.front()));
      editor.show();
      (void)QTest::qWaitForWindowExposed(&editor);
      ok &= grab(editor, out, "6-editor");
    }
    QDir campaign(QString::fromLocal8Bit(argv[2]));
    // Sample files are sorted by name, and the first .json is used.
    const QStringList samples = campaign.entryList({"*.json"}, QDir::Files, QDir::Name);
    if (!samples.isEmpty()) {
      klio::Tform_template editor(dispatcher.dispatcher(), dialogs, &window);
      editor.prepareCreateMode(campaign.filePath(samples.front()).toStdString());
      editor.show();
      // The tree fills only once reading the sample ends, so the grab waits for it.
      ok &= QTest::qWaitFor([&] { return !editor.model().nodes().empty(); }, 600000);
      if (auto* tree = editor.findChild<QWidget*>("tv_template")) tree->setFocus();
      ok &= grab(editor, out, "7-editor-new");
    }
  }
  return ok ? 0 : 1;
}
