#pragma once
// The on-screen hand controller of the sonar window: the direction, width
// and sensitivity panels bound to the head, and the controller's keys drawn
// as shapes (the look arrows, the centre key and the function keys), each
// carrying its function code in its tag. A click on a shape reports the
// code; the window decides what it does. The window shows the panel when a
// knob or key is used or the mouse rests on a head control, and hides it
// after three idle ticks (the panel's Tag counts them down).

#include "core/base/Component.h"

#include <QWidget>
#include <array>

class THeadSpinPanel;

// One key of the hand controller: an arrow, a round centre key or a
// rounded function key; lit while the mouse is over it.
class TSonarKeyShape : public QWidget {
  Q_OBJECT

public:
  enum TShape : uint8_t { ksLeft, ksDown, ksRight, ksUp, ksCentre, ksKey };

  TSonarKeyShape(TShape shape, int code, const QString &caption, QWidget *parent = nullptr);

  TShape Shape() const { return shape_; }
  // The hand controller's function code (TButCodes).
  int Tag() const { return tag_; }
  bool Hover() const { return hover_; }

  static QColor FaceColour() { return QColor(96, 96, 112); }
  static QColor HoverColour() { return QColor(255, 200, 64); }

  TNotifyEvent OnClick;

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  TShape shape_;
  int tag_;
  QString caption_;
  bool hover_ = false;
  bool pressed_ = false;
};

class TSonarHandPanel : public QWidget {
  Q_OBJECT

public:
  // The shapes in the order of the design: F1..F7, then the look keys.
  enum TKey { kF1, kF2, kF3Zoom, kF4Res, kF5Freq, kF6Rev, kF7, kLeft, kDown, kRight, kUp, kCentre, kKeys };

  explicit TSonarHandPanel(QWidget *parent = nullptr);

  THeadSpinPanel *SpDir() const { return spDir_; }
  THeadSpinPanel *SpWidth() const { return spWidth_; }
  THeadSpinPanel *SpADLow() const { return spADLow_; }
  TSonarKeyShape *Key(TKey key) const { return keys_[size_t(key)]; }

  // Idle ticks left before the window hides the panel.
  int Tag() const { return tag_; }
  void SetTag(int ticks) { tag_ = ticks; }

  static QColor PanelColour() { return QColor(48, 48, 56); }

  // A key shape was clicked: its function code.
  std::function<void(int code)> OnKey;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  THeadSpinPanel *spDir_, *spWidth_, *spADLow_;
  std::array<TSonarKeyShape *, kKeys> keys_{};
  int tag_ = 0;
};
