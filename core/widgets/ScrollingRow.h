#pragma once
// TScrollingRow: a strip of controls kept to one line, as high as that line,
// that scrolls sideways when it is given less width than the line needs.
// It then shows an arrow at each end that has more of the line beyond it (a
// click moves the line on by half the row, held it keeps moving), and the
// mouse wheel over the row moves it too. The arrows lie over the line's
// ends: the row costs the display under it no more than its line, where a
// scroll bar under the line cost a low window's display its height.

#include <QScrollArea>

class QToolButton;

class TScrollingRow : public QScrollArea {
  Q_OBJECT

public:
  // The row lays out `content` (its layout's size hint is the one line) and
  // shows while the content is not hidden: give it a parent first, or it
  // counts as a hidden window.
  explicit TScrollingRow(QWidget *content, QWidget *parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The row's height is its line's, at every width.
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

  // The arrows that move the line towards its start and its end (shown
  // only while there is more of the line that way).
  QToolButton *StartArrow() const { return startArrow_; }
  QToolButton *EndArrow() const { return endArrow_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  bool viewportEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  // The wheel moves the line sideways while it is wider than the row;
  // otherwise it goes on to the row's parents.
  void wheelEvent(QWheelEvent *event) override;

private:
  QSize Line() const;
  // Holds the content to its whole line, so that the area scrolls rather
  // than a wrapping layout folding it.
  void HoldLine();
  // That, and the row's place laid out again.
  void LineChanged();
  // The arrows at the row's ends, shown where there is more of the line.
  void PlaceArrows();
  void Step(int direction);

  QToolButton *startArrow_ = nullptr;
  QToolButton *endArrow_ = nullptr;
};
