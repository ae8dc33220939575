#pragma once
// "COM Diagnostic": the lines a serial device sends, live, while the
// operator looks at its port. The memo keeps as many lines as its height
// shows and scrolls by dropping the oldest.

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

class TfrmComDiag : public QDialog {
  Q_OBJECT

public:
  explicit TfrmComDiag(QWidget *owner = nullptr);

  // A received line: one trailing line feed is removed, then the line is
  // appended.
  void AddDiagLine(const std::string &line);

  int MaxLines() const { return maxLines_; }
  QStringList Lines() const;

  // Handlers.
  void FormResize();
  void FormDeactivate() {}
  void MemoChange();

  QPlainTextEdit *Memo;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  int maxLines_ = 2;
  bool trimming_ = false;
};
