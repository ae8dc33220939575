#pragma once
// One panel of the main window's status bar: a framed line of text that
// never pushes the panels beside it or widens the window. A text longer
// than the panel's room shows its start and an ellipsis, and the panel's
// tip then gives the whole text; otherwise the tip is the panel's own hint.

#include <QFrame>
#include <QString>

class TStatusPanel : public QFrame {
  Q_OBJECT

public:
  explicit TStatusPanel(const QString &text = QString(), QWidget *parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString &text);
  // The text as the panel shows it in its present width.
  QString ShownText() const;
  bool Elided() const { return ShownText() != text_; }

  // Room for the whole text (and the frame).
  QSize sizeHint() const override;
  // As little as the frame and an ellipsis.
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  QString text_;
};
