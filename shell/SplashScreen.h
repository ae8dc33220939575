#pragma once
// TSplashScreen: the borderless start-up window with the version label. It
// agrees to close only once its timer has fired and it has been in sight for
// 2000 ms (counted from its first paint, when the window system has put it
// on the screen), and then tells its owner through OnTimerDone.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;

class TSplashScreen : public QWidget {
  Q_OBJECT

public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 190;
  static constexpr int kHoldMs = 2000;

  // version: the about box's version and build joined by one blank.
  explicit TSplashScreen(const QString &version, QWidget *parent = nullptr);

  QLabel *labVersion = nullptr;
  QTimer Timer1;
  // Fired once, when the timer has fired and the splash may close.
  std::function<void()> OnTimerDone;

  bool MayClose() const { return !Timer1.isActive(); }

protected:
  void closeEvent(QCloseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void Timer1Timer();
  void Painted();
  // Since the window was first painted, that is on the screen (until then
  // since the show call, and since creation before that).
  QElapsedTimer held_;
  bool shown_ = false, painted_ = false;
};
