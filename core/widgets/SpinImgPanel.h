#pragma once
// TSpinImgPanel: an image panel whose areas left and right of the caption
// box are spin buttons. A held button spins once at once, again after Delay
// + Speed ms and then every Speed ms; with AccelDelay > 0 the step becomes
// AccelIncrement once about AccelDelay ms of repeating have passed, until
// release. The image list adds the left (+3) and right (+4) pressed masks.

#include "core/widgets/ImgPanel.h"

#include <QTimer>
#include <functional>

enum TBut { bLeft, bRight };

class TSpinImgPanel : public TImgPanel {
  Q_OBJECT
  Q_PROPERTY(int Speed READ Speed WRITE SetSpeed)
  Q_PROPERTY(int Delay READ Delay WRITE SetDelay)
  Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)
  Q_PROPERTY(int AccelDelay READ AccelDelay WRITE SetAccelDelay)
  Q_PROPERTY(int AccelIncrement READ AccelIncrement WRITE SetAccelIncrement)
  Q_PROPERTY(QColor ButColor READ ButColor WRITE SetButColor)

public:
  explicit TSpinImgPanel(QWidget *parent = nullptr);

  int Speed() const { return speed_; }
  void SetSpeed(int value) { speed_ = value; }
  int Delay() const { return delay_; }
  void SetDelay(int value) { delay_ = value; }
  int Increment() const { return increment_; }
  void SetIncrement(int value) { increment_ = value; }
  int AccelDelay() const { return accelDelay_; }
  void SetAccelDelay(int value) { accelDelay_ = value; }
  int AccelIncrement() const { return accelIncrement_; }
  void SetAccelIncrement(int value) { accelIncrement_ = value; }
  QColor ButColor() const { return butColor_; }
  void SetButColor(const QColor &value) { butColor_ = value; }

  bool Pressed() const { return pressed_; }
  QRect ButtonRect(TBut button) const { return button == bLeft ? leftRect_ : rightRect_; }

  void FindCaptionRect() override;
  void BuildImage(QImage &bitmap) override;
  // Tells OnSpin; a bound spin panel steps its value by Increment first.
  virtual void DoSpin(TBut button);

  std::function<void(QObject *Sender, TBut Button)> OnSpin;

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;

private:
  // The button under a point, or -1.
  int HitButton(const QPoint &pt) const;
  void Press();
  void Release();
  void StartRepeat(bool firstDelay);
  void StopRepeat();
  void TimerTick();

  int speed_ = 100;
  int delay_ = 200;
  int increment_ = 1;
  int accelDelay_ = 0;
  int accelIncrement_ = 1;
  QColor butColor_ = QColor(128, 128, 128);
  QRect leftRect_;
  QRect rightRect_;
  int hit_ = 0;
  bool pressed_ = false;
  bool repeating_ = false;
  bool firstDelay_ = false;
  int accelCountdown_ = 0;
  int savedIncrement_ = 1;
  QTimer *timer_;
};
