#pragma once
// A status panel: a framed line of text that never pushes the controls
// beside it or widens its window (the main window's status bar, the link
// state on a tool bar). A text longer than the panel's room shows its start
// and an ellipsis, and the panel's tip then gives the whole text; otherwise
// the tip is the panel's own hint. A panel given a sample text keeps the
// sample's width whatever it shows, so that a changing status does not move
// the controls after it.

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
  // The text whose width the panel asks for from now on; empty: the text
  // it shows.
  void SetSteadyText(const QString &sample);

  // Room for the whole text, or the sample's (and the frame).
  QSize sizeHint() const override;
  // As little as the frame and an ellipsis.
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  QString text_;
  QString steady_;
};
