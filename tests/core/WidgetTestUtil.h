#pragma once
// Helpers for the widget tests: timers driven in virtual time, picture
// probes and a settings store stand-in.

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>

namespace widget_test {

// Fires a control's QTimer as virtual time passes: once at every full
// interval since the timer was last started, as the event loop would.
class TimerDriver {
public:
  explicit TimerDriver(QTimer *timer) : timer_(timer) {}

  // Fires the timer once now.
  static void Fire(QTimer *timer) {
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
  }

  // Moves virtual time on by ms milliseconds; onTick(t) is called after
  // each firing with the virtual time of that firing.
  template <class F> void Advance(int ms, F onTick) {
    for (int i = 0; i < ms; ++i) {
      ++now_;
      if (!timer_->isActive()) {
        lastId_ = -1;
        continue;
      }
      if (timer_->timerId() != lastId_) {
        lastId_ = timer_->timerId();
        started_ = now_ - 1;
      }
      if (now_ - started_ >= timer_->interval()) {
        started_ = now_;
        Fire(timer_);
        onTick(now_);
        if (timer_->isActive() && timer_->timerId() != lastId_) {
          lastId_ = timer_->timerId();
          started_ = now_;
        }
      }
    }
  }
  void Advance(int ms) {
    Advance(ms, [](int) {});
  }
  int Now() const { return now_; }
  // Tells the driver that the control has just started its timer.
  void Restarted() { lastId_ = -1; }

private:
  QTimer *timer_;
  int now_ = 0;
  int started_ = 0;
  int lastId_ = -1;
};

// The widget's picture as it would be shown.
inline QImage Picture(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
inline QRgb PixelAt(QWidget *w, int x, int y) { return Picture(w).pixel(x, y); }

// The settings store's one-byte values, keyed by section and name.
struct ByteStore {
  std::map<std::pair<std::string, std::string>, uint8_t> values;
  void WriteByte(const std::string &section, const std::string &name, uint8_t v) { values[{section, name}] = v; }
  uint8_t ReadByte(const std::string &section, const std::string &name, uint8_t def) const {
    auto it = values.find({section, name});
    return it == values.end() ? def : it->second;
  }
};

} // namespace widget_test
