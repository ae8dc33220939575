/*
 * Puts questions to the operator through Qt's dialogs, with a replaceable handler for each of four
 * kinds: message, text, file and colour. An installed handler is asked first and its answer is
 * passed on as it is. Text, file and colour answers come back in the caller's variable, which the
 * built-in dialogs change only on acceptance. Each handler setter returns the previous handler, so
 * that a test can put it back.
 */
#include "platform/Prompt.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QInputDialog>
#include <QMessageBox>

namespace platform {
namespace {

MessageHandler &MsgHandler() {
  static MessageHandler h;
  return h;
}
InputHandler &InHandler() {
  static InputHandler h;
  return h;
}
FileHandler &FlHandler() {
  static FileHandler h;
  return h;
}
ColourHandler &ClHandler() {
  static ColourHandler h;
  return h;
}

MsgButton ShowQtMessage(const MessageRequest &r) {
  // Widgets need a QApplication. Without one the answer is picked from the buttons offered, so
  // mbYes | mbNo gives mbYes.
  if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
    return (r.buttons & mbOK) ? mbOK : (r.buttons & mbYes) ? mbYes : mbCancel;
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (r.kind) {
  case MsgKind::Information:
    icon = QMessageBox::Information;
    break;
  case MsgKind::Warning:
    icon = QMessageBox::Warning;
    break;
  case MsgKind::Error:
    icon = QMessageBox::Critical;
    break;
  case MsgKind::Confirmation:
    icon = QMessageBox::Question;
    break;
  }
  static const struct {
    MsgButton ours;
    QMessageBox::StandardButton qt;
  } map[] = {{mbOK, QMessageBox::Ok},        {mbCancel, QMessageBox::Cancel}, {mbYes, QMessageBox::Yes},
             {mbNo, QMessageBox::No},        {mbAbort, QMessageBox::Abort},   {mbRetry, QMessageBox::Retry},
             {mbIgnore, QMessageBox::Ignore}};
  const QString caption = r.caption.isEmpty() ? DefaultCaption() : r.caption;
  if (r.modeless) {
    // On the heap, because this function returns while the box is still open; closing it deletes
    // it. The buttons asked for play no part here: the box has only OK.
    auto *box = new QMessageBox(icon, caption, r.text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // Over the windows that come after it (the main window at start-up).
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
    return mbOK;
  }
  QMessageBox box(icon, caption, r.text);
  QMessageBox::StandardButtons qtButtons;
  for (const auto &m : map)
    if (r.buttons & m.ours) qtButtons |= m.qt;
  // With no known bit set the box still gets an OK button, and pressing it answers mbOK.
  box.setStandardButtons(qtButtons ? qtButtons : QMessageBox::Ok);
  if (r.topMost) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  const int answer = box.exec();
  // exec() returns the Qt button pressed, which the same table turns back into ours; a result
  // outside the table counts as mbCancel.
  for (const auto &m : map)
    if (answer == m.qt) return m.ours;
  return mbCancel;
}

} // namespace

namespace {
QString &DefaultCaptionText() {
  static QString caption;
  return caption;
}
} // namespace

void SetDefaultCaption(const QString &caption) { DefaultCaptionText() = caption; }

QString DefaultCaption() {
  return DefaultCaptionText().isEmpty() ? QApplication::applicationName() : DefaultCaptionText();
}

MsgButton ShowMessage(const MessageRequest &request) {
  if (MsgHandler()) return MsgHandler()(request);
  return ShowQtMessage(request);
}

MsgButton ShowMessage(const QString &text, const QString &caption, MsgKind kind, unsigned buttons) {
  MessageRequest r;
  r.text = text;
  r.caption = caption;
  r.kind = kind;
  r.buttons = buttons;
  return ShowMessage(r);
}

bool InputQuery(const QString &caption, const QString &prompt, QString &value) {
  // The request holds its own copy of value, so the handler still has the initial text while it
  // writes the answer.
  if (InHandler()) return InHandler()(InputRequest{caption, prompt, value}, value);
  bool ok = false;
  const QString answer = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, value, &ok);
  if (ok) value = answer;
  return ok;
}

bool InputQuery(const QString &caption, const QString &prompt, QString &value, const InputDialog &dialog) {
  // The handler is checked before the caller's dialog, which would otherwise open and block a
  // test. An empty dialog falls back to the plain prompt.
  if (InHandler() || !dialog) return InputQuery(caption, prompt, value);
  return dialog(value);
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  // A moved-from function has no defined content, so the slot is assigned again at once.
  MessageHandler old = std::move(MsgHandler());
  MsgHandler() = std::move(handler);
  return old;
}

InputHandler SetInputHandler(InputHandler handler) {
  InputHandler old = std::move(InHandler());
  InHandler() = std::move(handler);
  return old;
}

namespace {
// The toolkit's own dialog lists files with their size, kind and date in
// columns of fixed widths, which cut "74.7 KiB" and "16 Dec 2026 07:51" to
// "74....KiB" and "16 Dec...:51". Those columns take the room their texts
// need as the folder's entries come in; the name takes the rest.
void FitFileDialogColumns(QFileDialog &dlg) {
  auto *details = dlg.findChild<QTreeView *>(QStringLiteral("treeView"));
  // Without a details view of that name the dialog keeps its own widths and size.
  if (!details) return;
  QHeaderView *header = details->header();
  // Otherwise the last column would stretch as well and take room from the name.
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(header->fontMetrics().horizontalAdvance(QStringLiteral("Name")) + 24);
  for (int c = 0; c < header->count(); ++c)
    header->setSectionResizeMode(c, c == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  // Room for the name beside them.
  dlg.resize(std::max(dlg.width(), dlg.fontMetrics().horizontalAdvance(QLatin1Char('x')) * 110), dlg.height());
}
} // namespace

bool ChooseFile(const FileRequest &r, QString &fileName) {
  if (FlHandler()) return FlHandler()(r, fileName);
  QString filter = r.filter;
  filter.replace('|', ";;"); // "Log files (*.V4LOG)|*.V4LOG" -> Qt's form
  // "Log files (*.V4LOG)|*.V4LOG" is now "Log files (*.V4LOG);;*.V4LOG". Only the part before the
  // first ";;" is kept, as Qt takes the pattern from the brackets.
  filter = filter.section(";;", 0, 0);
  // An absolute fileName wins over the folder.
  QFileDialog dlg(nullptr, r.title, QDir(r.folder).filePath(r.fileName), filter);
  dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(r.folderOnly ? QFileDialog::Directory : r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (r.folderOnly) dlg.setOption(QFileDialog::ShowDirsOnly);
  dlg.setDefaultSuffix(r.defaultExtension);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, !r.confirmOverwrite);
  FitFileDialogColumns(dlg);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  fileName = dlg.selectedFiles().front();
  return true;
}

bool ChooseColour(QColor &colour) {
  if (ClHandler()) return ClHandler()(colour);
  const QColor chosen = QColorDialog::getColor(colour);
  // Qt returns an invalid colour on cancel.
  if (!chosen.isValid()) return false;
  colour = chosen;
  return true;
}

ColourHandler SetColourHandler(ColourHandler handler) {
  ColourHandler old = std::move(ClHandler());
  ClHandler() = std::move(handler);
  return old;
}

FileHandler SetFileHandler(FileHandler handler) {
  FileHandler old = std::move(FlHandler());
  FlHandler() = std::move(handler);
  return old;
}

} // namespace platform
