#pragma once
// TElidedLabel: a one-line label for a text that may be longer than any
// room it gets (a folder path): it shows as much as fits, the middle
// replaced by an ellipsis, and the whole text as its tip. It asks for no
// more width than its minimum, so a long text never widens its window.

#include <QLabel>
#include <QString>

class TElidedLabel : public QLabel {
public:
  explicit TElidedLabel(const QString &text, QWidget *parent = nullptr);

  // The whole text (text() is what shows).
  const QString &FullText() const { return full_; }
  void SetFullText(const QString &text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void Elide();
  QString full_;
};
