/*
 * Implements WindowDialogs with Qt's static file dialogs and message boxes, each parented to
 * parent_, which is held as a QPointer. When a file chooser is cancelled (an empty result), it
 * returns false and leaves its output arguments untouched; otherwise it writes the chosen path
 * back. Filters in the form "description|pattern;pattern" are converted by qtFilter.
 */
#include "ui/QtDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/WidgetHelpers.h"

namespace klio {

QString QtDialogs::qtFilter(const std::string& filter) {
  if (filter.empty()) return {};
  const std::size_t bar = filter.find('|');
  // A filter without a bar is passed to Qt unchanged.
  if (bar == std::string::npos) return q(filter);
  // "Data|*.csv;*.txt" becomes "Data (*.csv *.txt)".
  return q(filter.substr(0, bar)) + " (" + q(filter.substr(bar + 1)).replace(';', ' ') + ")";
}

bool QtDialogs::selectFolder(const std::string& title, std::string& folder) {
  // A folder to read from: no button for making new folders.
  const QString chosen = QFileDialog::getExistingDirectory(parent_, q(title), q(folder),
                                                           QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
  if (chosen.isEmpty()) return false;
  // toStdString gives UTF-8 bytes.
  folder = chosen.toStdString();
  return true;
}

bool QtDialogs::openFile(const std::string& title, const std::string& filter, std::string& file) {
  const QString chosen = QFileDialog::getOpenFileName(parent_, q(title), q(file), qtFilter(filter));
  if (chosen.isEmpty()) return false;
  file = chosen.toStdString();
  return true;
}

bool QtDialogs::openFiles(const std::string& title, const std::string& filter, std::string& folder,
                          std::vector<std::string>& files) {
  // `folder` is only the starting folder and is not updated from the choice.
  const QStringList chosen = QFileDialog::getOpenFileNames(parent_, q(title), q(folder), qtFilter(filter));
  if (chosen.isEmpty()) return false;
  // The list is cleared only after a choice, so cancelling keeps the caller's earlier files.
  files.clear();
  for (const QString& f : chosen) files.push_back(f.toStdString());
  return true;
}

bool QtDialogs::saveFile(const std::string& title, const std::string& filter, std::string& file) {
  // No overwrite question of its own (the caller asks) and no default extension.
  const QString chosen = QFileDialog::getSaveFileName(parent_, q(title), q(file), qtFilter(filter), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty()) return false;
  file = chosen.toStdString();
  return true;
}

void QtDialogs::showError(const std::string& message) {
  QMessageBox::critical(parent_, QStringLiteral("Error"), q(message), QMessageBox::Ok);
}

void QtDialogs::showWarning(const std::string& message) {
  QMessageBox::warning(parent_, QStringLiteral("Warning"), q(message), QMessageBox::Ok);
}

bool QtDialogs::confirm(const std::string& question) {
  // No is the default button, so pressing Enter declines.
  return QMessageBox::question(parent_, QStringLiteral("Confirm"), q(question), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

WindowDialogs::Answer QtDialogs::askYesNoCancel(const std::string& question) {
  switch (QMessageBox::question(parent_, QStringLiteral("Confirm"), q(question),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    // Any other result, such as closing the box, counts as Cancel, which is also the default
    // button.
    default:
      return Answer::Cancel;
  }
}

bool QtDialogs::askTwoTexts(const std::string& caption, const std::string& label1, const std::string& label2,
                            std::string& value1, std::string& value2) {
  QDialog dialog(parent_);
  dialog.setWindowTitle(q(caption));
  // The layout, fields and buttons are children of the dialog and are deleted with it when this
  // function returns.
  auto* form = new QFormLayout(&dialog);
  auto* edit1 = new QLineEdit(q(value1), &dialog);
  auto* edit2 = new QLineEdit(q(value2), &dialog);
  edit1->setMinimumWidth(260);
  form->addRow(q(label1), edit1);
  form->addRow(q(label2), edit2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The texts are read before the dialog goes out of scope, and only when it was accepted.
  value1 = edit1->text().toStdString();
  value2 = edit2->text().toStdString();
  return true;
}

}  // namespace klio
