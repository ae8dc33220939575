#include "shell/FormPlacer.h"

#include "shell/Startup.h"

#include <QTimer>
#include <QWidget>

TFormPlacer::TFormPlacer(QObject *parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setObjectName(QStringLiteral("FormPlacerTimer"));
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TFormPlacer::~TFormPlacer() = default;

bool TFormPlacer::Waiting() const { return timer_->isActive(); }

void TFormPlacer::Place(QWidget *form, const TAppCmdFormPos &pos, TPlaced placed) {
  if (Waiting()) Finish();
  if (!form) return;
  const bool wasMaximised = form->isMaximized();
  SetFormPos(form, pos);
  form_ = form;
  asked_ = pos;
  bounds_ = FormPosBounds(pos);
  last_ = form->geometry();
  set_ = last_;
  // A window maximised already keeps its bounds; one being maximised gets
  // others from the window system.
  awaitMaximised_ = pos.WindowState == 2 && !wasMaximised;
  ticks_ = still_ = reapplied_ = 0;
  placed_ = std::move(placed);
  timer_->start();
}

void TFormPlacer::Tick() {
  if (!form_) {
    timer_->stop();
    placed_ = nullptr;
    return;
  }
  ++ticks_;
  const QRect now = form_->geometry();
  still_ = now == last_ ? still_ + 1 : 0;
  last_ = now;
  bool done = false;
  if (still_ >= 2) {
    switch (asked_.WindowState) {
    case 0:
      // The window system's return from the maximised state can bring the
      // old bounds back after the ones asked were set: set them again.
      if (now == bounds_ || reapplied_ >= kMaxReapply) {
        done = true;
      } else {
        ++reapplied_;
        still_ = 0;
        form_->setGeometry(bounds_);
      }
      break;
    case 2:
      done = !awaitMaximised_ || now != set_;
      break;
    default:
      done = true;
    }
  }
  if (done || ticks_ >= kMaxTicks) Finish();
}

void TFormPlacer::Finish() {
  timer_->stop();
  TPlaced placed = std::move(placed_);
  placed_ = nullptr;
  TAppCmdFormPos where;
  GetFormPos(form_, where);
  if (placed) placed(where);
}
