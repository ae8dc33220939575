#pragma once
// Places the main window for the application command server's Set window
// position and tells where it is once the window system has placed it.
//
// The window system applies a window's state in its own time: read back at
// once, a maximised window still has the bounds it was given, and a window
// taken out of the maximised state may be put back at its old size after
// the bounds asked were set. So the placer looks at the window on a short
// tick (the child timer "FormPlacerTimer", every kTickMs) until it has kept
// its bounds for two ticks and matches what was asked, setting the bounds
// asked again (at most kMaxReapply times) when the window system's return
// to the normal state took them back; after kMaxTicks it tells what is.
// The main thread never waits.

#include "core/remote/AppCommandRecords.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

class QTimer;
class QWidget;

class TFormPlacer : public QObject {
  Q_OBJECT

public:
  static constexpr int kTickMs = 50;
  static constexpr int kMaxTicks = 40;
  static constexpr int kMaxReapply = 3;
  using TPlaced = std::function<void(const TAppCmdFormPos &where)>;

  explicit TFormPlacer(QObject *parent = nullptr);
  ~TFormPlacer() override;

  // Sets the window's state and bounds (SetFormPos) and calls placed with
  // where it is (GetFormPos) once the window system has applied them. A
  // placement still waiting is told at once where the window is now.
  void Place(QWidget *form, const TAppCmdFormPos &pos, TPlaced placed);
  bool Waiting() const;

private:
  void Tick();
  void Finish();

  QTimer *timer_;
  QPointer<QWidget> form_;
  TAppCmdFormPos asked_;
  QRect bounds_; // the bounds asked, as SetFormPos gives them
  QRect set_;    // the window's bounds as SetFormPos left them
  QRect last_;
  bool awaitMaximised_ = false;
  int ticks_ = 0;
  int still_ = 0;
  int reapplied_ = 0;
  TPlaced placed_;
};
