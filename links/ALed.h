#pragma once
// TALed: an LED picture showing an on/off state, in three colours (on, off,
// blink), that can blink on the program's shared one-second tick. Each
// style is one picture whose lit region (the connected area of its centre
// pixel's colour) takes the colour.

#include "core/base/Component.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

class TTimerClient;
class TTimerList;

enum TLEDStyle : uint8_t { LEDSmall, LEDLarge, LEDSqSmall, LEDSqLarge };

class TALed : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool Value READ Value WRITE SetValue)
  Q_PROPERTY(QColor TrueColor READ TrueColor WRITE SetTrueColor)
  Q_PROPERTY(QColor FalseColor READ FalseColor WRITE SetFalseColor)
  Q_PROPERTY(QColor BlinkColor READ BlinkColor WRITE SetBlinkColor)
  Q_PROPERTY(bool Blinking READ Blinking WRITE SetBlinking)
  Q_PROPERTY(int LEDStyle READ LEDStyleValue WRITE SetLEDStyleValue)

public:
  explicit TALed(QWidget *parent = nullptr);
  ~TALed() override;
  // The style's picture size, so that a layout gives the lamp room.
  QSize sizeHint() const override {
    const int side = (style_ == LEDLarge || style_ == LEDSqLarge) ? 22 : 16;
    return QSize(side, side);
  }

  bool Value() const { return value_; }
  void SetValue(bool value);
  QColor TrueColor() const { return trueColor_; }
  void SetTrueColor(const QColor &c);
  QColor FalseColor() const { return falseColor_; }
  void SetFalseColor(const QColor &c);
  QColor BlinkColor() const { return blinkColor_; }
  void SetBlinkColor(const QColor &c);
  bool Blinking() const { return blinking_; }
  void SetBlinking(bool value);
  TLEDStyle LEDStyle() const { return style_; }
  void SetLEDStyle(TLEDStyle style);
  TTimerList *TimerList() const { return timerList_; }
  void SetTimerList(TTimerList *list);
  // After the owner has set the values: blinking joins or leaves the list.
  void Loaded();

  bool BlinkPhase() const { return phase_; }
  // The picture painted now, and the style's resource name.
  const QImage &Picture() const;
  static const char *ResourceName(TLEDStyle style);
  // The picture of a resource ("ALEDSM", ...; also "ALEDHZ" and "ALEDVT",
  // which no style selects), uncoloured.
  static QImage LoadPicture(const char *resource);
  // Fills the connected region of the centre pixel's colour with c.
  static void Colour(QImage &picture, const QColor &c);

  TNotifyEvent OnTimer;
  TNotifyEvent OnMouseEnter, OnMouseLeave;

protected:
  void paintEvent(QPaintEvent *) override;
  void enterEvent(QEnterEvent *) override;
  void leaveEvent(QEvent *) override;

private:
  int LEDStyleValue() const { return style_; }
  void SetLEDStyleValue(int v) { SetLEDStyle(TLEDStyle(v)); }
  void BuildPictures();
  void UpdateClient();
  void Blink();

  bool value_ = false;
  QColor trueColor_{0, 255, 0};
  QColor falseColor_{192, 192, 192};
  QColor blinkColor_{0, 255, 255};
  bool blinking_ = false;
  TLEDStyle style_ = LEDSmall;
  QPointer<TTimerList> timerList_;
  TTimerClient *client_;
  bool phase_ = false;
  QImage on_, off_, blink_;
};
