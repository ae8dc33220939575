/*
 * Shows received lines in a read-only memo, where both a new line (through textChanged) and a
 * resize (through FormResize) end in MemoChange, which drops the oldest lines beyond the limit.
 */
#include "links/ComDiag.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

TfrmComDiag::TfrmComDiag(QWidget *owner) : QDialog(owner) {
  setWindowTitle("COM Diagnostic");
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo);
  resize(400, 240);
  connect(Memo, &QPlainTextEdit::textChanged, this, &TfrmComDiag::MemoChange);
}

void TfrmComDiag::AddDiagLine(const std::string &line) {
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  Memo->appendPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

QStringList TfrmComDiag::Lines() const {
  QStringList out;
  // An empty document still holds one block, which would come out as one empty line.
  if (Memo->document()->isEmpty()) return out;
  for (QTextBlock b = Memo->document()->begin(); b.isValid(); b = b.next()) out << b.text();
  return out;
}

void TfrmComDiag::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  FormResize();
}

// As many 11-pixel lines as the memo shows below its 44 pixels of frame
// and scroll bar, never fewer than two.
void TfrmComDiag::FormResize() {
  // A height of 240 gives 196 / 11 = 17 lines; a height of 60 gives 1, raised to 2.
  maxLines_ = std::max(2, (Memo->height() - 44) / 11);
  MemoChange();
}

void TfrmComDiag::MemoChange() {
  // Removing text emits textChanged and so calls this method again; the flag stops that inner
  // call.
  if (trimming_) return;
  trimming_ = true;
  QTextDocument *doc = Memo->document();
  bool trimmed = false;
  while (!doc->isEmpty() && doc->blockCount() > maxLines_) {
    QTextCursor c(doc->begin());
    // Selecting up to the next block takes the line break too, so the block count falls by one.
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    trimmed = true;
  }
  if (trimmed) {
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.movePosition(QTextCursor::StartOfBlock);
    Memo->setTextCursor(end);
  }
  trimming_ = false;
}
