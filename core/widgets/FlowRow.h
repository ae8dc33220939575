#pragma once
// TFlowRow: a row of controls that wraps onto further lines when it is
// given less width than the row needs, each line as high as its tallest
// control and every control centred in its line. Its size hint is the one
// line; its height for a width is that of the wrapped lines, so a window
// narrower than the row keeps every control in view.

#include <QLayout>
#include <QList>

class TFlowRow : public QLayout {
public:
  explicit TFlowRow(QWidget *parent = nullptr);
  ~TFlowRow() override;

  // Puts the widget at the index (at the end when out of range).
  void insertWidget(int index, QWidget *widget);
  // The widget the row lays out keeps as its least height that of the
  // wrapped lines at its width, so that what sizes it without asking a
  // height for a width (a splitter, a dock) leaves every line room.
  void SetHoldsHeight(bool on);

  void addItem(QLayoutItem *item) override;
  int count() const override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect &rect) override;

private:
  // Lays the shown items out in rect (only measures unless place); the
  // height the lines take, margins included.
  int Arrange(const QRect &rect, bool place) const;

  QList<QLayoutItem *> items_;
  bool holdsHeight_ = false;
};
