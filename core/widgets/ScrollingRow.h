#pragma once
// TScrollingRow: a strip of controls kept to one line, as high as that line,
// that scrolls sideways when it is given less width than the line needs
// (with its scroll bar under it, and only then). A strip over or under a
// display in a low window costs the display one line instead of the several
// a wrapping row takes there.

#include <QScrollArea>

class TScrollingRow : public QScrollArea {
public:
  // The row lays out `content` (its layout's size hint is the one line) and
  // shows while the content is not hidden: give it a parent first, or it
  // counts as a hidden window.
  explicit TScrollingRow(QWidget *content, QWidget *parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The row's height follows its width: the line's, and the scroll bar's
  // under it only where the line is wider than the row. The layout that
  // places the row asks it for the width it gives, so no room is kept for
  // a bar that is not shown nor a shown bar laid over what follows.
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  // The wheel scrolls the line sideways while it is wider than the row;
  // otherwise it goes on to the row's parents.
  void wheelEvent(QWheelEvent *event) override;
  bool viewportEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  QSize Line() const;
  // Holds the content to its whole line, so that the area scrolls rather
  // than a wrapping layout folding it.
  void HoldLine();
  // That, and the row's place laid out again.
  void LineChanged();
};
