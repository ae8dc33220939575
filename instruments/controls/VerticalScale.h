#pragma once
// A narrow range ruler beside a waterfall: MinValue at the top edge,
// MaxValue at the bottom, ticks every unit, five and ten units whose unit
// grows by tens until the labels fit the height, labels with a unit suffix
// and an optional cursor line with a pointer.

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

// One tick of the ruler: its row, its length and its label (empty: none).
struct TScaleTick {
  int Y = 0;
  int Length = 0;
  QString Label;
  bool operator==(const TScaleTick &) const = default;
};

// The ticks of a ruler from minValue to maxValue over rows 0..bottom (the
// control's height), for a
// font of the given point size and height in pixels (negative, as stored
// fonts give it).
std::vector<TScaleTick> ScaleTicks(double minValue, double maxValue, int bottom, int fontSize, int fontHeight,
                                   const QString &suffix);

class TVerticalScale : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double MinValue READ MinValue WRITE SetMinValue)
  Q_PROPERTY(double MaxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(double SpanValue READ SpanValue WRITE SetSpanValue)
  Q_PROPERTY(QString Suffix READ Suffix WRITE SetSuffix)
  Q_PROPERTY(double CursorPos READ CursorPos WRITE SetCursorPos)
  Q_PROPERTY(bool CursorOn READ CursorOn WRITE SetCursorOn)

public:
  explicit TVerticalScale(QWidget *parent = nullptr);

  double MinValue() const { return min_; }
  // Ignored unless below MaxValue; the scale is redrawn either way.
  void SetMinValue(double v);
  double MaxValue() const { return max_; }
  // Ignored unless above MinValue; the scale is redrawn either way.
  void SetMaxValue(double v);
  double SpanValue() const { return span_; }
  // Ignored unless above 0; moves MaxValue.
  void SetSpanValue(double v);
  const QString &Format() const { return format_; }
  void SetFormat(const QString &f) { format_ = f; }
  const QString &Suffix() const { return suffix_; }
  void SetSuffix(const QString &s);
  double CursorPos() const { return cursorPos_; }
  void SetCursorPos(double v);
  bool CursorOn() const { return cursorOn_; }
  void SetCursorOn(bool on);
  QColor CursorColor() const { return cursorColor_; }
  void SetCursorColor(QColor c);

  // The font's size in points and its height in pixels as stored fonts
  // give it: the em's pixels, negative (-11 for 8 points on a 96 dpi
  // screen), not the taller line the text takes.
  int FontSize() const;
  int FontHeight() const;
  // Where labels start (their left edge).
  int LabelX() const { return labelX_; }
  // The labels' drawn ink, in the ruler's own coordinates.
  Q_INVOKABLE QList<QRect> TextBoxes() const;
  // Row of the cursor, or -1 when it is off or outside the scale.
  int CursorRow() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void UpdateSizes();

  double min_ = 0, max_ = 100, span_ = 100;
  QString format_ = "%dm";
  QString suffix_ = "m";
  double cursorPos_ = 0;
  bool cursorOn_ = false;
  QColor cursorColor_ = Qt::red;
  QColor tickColor_ = Qt::blue;
  int labelX_ = 0, pointerHalf_ = 0, pointerWidth_ = 0;
};
