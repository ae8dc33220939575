/*
 * Paints a lamp by choosing among three ready-made pictures, one each for on, off and blink.
 * BuildPictures draws the style's shape three times and floods each copy with its colour; a colour
 * setter refloods just its own copy. The pictures are chosen at paint time, so changes of state
 * only store a flag and request a repaint. Blinking runs on a timer list shared with other
 * clients, and UpdateClient is the one place that joins it.
 */
#include "links/ALed.h"

#include "core/base/TimerList.h"

#include <QPainter>
#include <vector>

namespace {

struct StylePicture {
  const char *name;
  int width, height;
  bool round;
};
// The resource table: the four styles, then two shapes no style selects.
constexpr StylePicture kPictures[] = {{"ALEDSM", 16, 16, true},    {"ALEDLG", 22, 22, true},
                                      {"ALEDSQSM", 16, 16, false}, {"ALEDSQLG", 22, 22, false},
                                      {"ALEDHZ", 22, 14, false},   {"ALEDVT", 14, 22, false}};

// Colours of the standard 16-colour palette the pictures are drawn in.
const QRgb kBody = qRgb(128, 128, 128), kRim = qRgb(0, 0, 0), kShine = qRgb(255, 255, 255),
           kBack = qRgba(0, 0, 0, 0);

} // namespace

const char *TALed::ResourceName(TLEDStyle style) { return style <= LEDSqLarge ? kPictures[style].name : ""; }

QImage TALed::LoadPicture(const char *resource) {
  const StylePicture *p = nullptr;
  for (const StylePicture &s : kPictures)
    if (std::string_view(s.name) == resource) p = &s;
  if (!p) return {};
  QImage img(p->width, p->height, QImage::Format_ARGB32);
  img.fill(kBack);
  const double cx = (p->width - 1) / 2.0, cy = (p->height - 1) / 2.0;
  const double rx = p->width / 2.0 - 0.5, ry = p->height / 2.0 - 0.5;
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x) {
      // The distance from the centre is scaled so that 1.0 is the picture's edge. In the 16-pixel
      // round style, in row 7, x = 1 gives about 0.76, above 0.72, so it is rim; x = 2 gives about
      // 0.54 and is body.
      double d;
      if (p->round)
        d = ((x - cx) * (x - cx)) / (rx * rx) + ((y - cy) * (y - cy)) / (ry * ry);
      else
        d = std::max(std::abs(x - cx) / rx, std::abs(y - cy) / ry);
      const double rim = p->round ? 0.72 : 0.8;
      if (d > 1.0) continue;
      img.setPixel(x, y, d > rim ? kRim : kBody);
    }
  // A glint above and left of the centre.
  const int gx = p->width / 4 + 1, gy = p->height / 4 + 1;
  // The glint must stay off the centre pixel, because Colour takes the region to fill from there.
  // At 16 by 16 it covers (5,5), (6,5) and (5,6), while the centre is (8,8).
  img.setPixel(gx, gy, kShine);
  img.setPixel(gx + 1, gy, kShine);
  img.setPixel(gx, gy + 1, kShine);
  return img;
}

void TALed::Colour(QImage &picture, const QColor &c) {
  if (picture.isNull()) return;
  const int w = picture.width(), h = picture.height();
  const QRgb from = picture.pixel(w / 2, h / 2), to = c.rgb();
  // Without this return the loop would not end: a painted pixel would still match the old colour
  // and be pushed again.
  if (from == to) return;
  std::vector<QPoint> todo{{w / 2, h / 2}};
  while (!todo.empty()) {
    const QPoint p = todo.back();
    todo.pop_back();
    if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h || picture.pixel(p) != from) continue;
    picture.setPixel(p, to);
    todo.push_back({p.x() + 1, p.y()});
    todo.push_back({p.x() - 1, p.y()});
    todo.push_back({p.x(), p.y() + 1});
    todo.push_back({p.x(), p.y() - 1});
  }
}

TALed::TALed(QWidget *parent) : QWidget(parent), client_(new TTimerClient(this)) {
  resize(16, 16);
  client_->OnTimer = [this](QObject *) { Blink(); };
  BuildPictures();
}

TALed::~TALed() {
  // The list outlives the lamp in the normal case and must not keep its client; a list destroyed
  // first reads as null here.
  if (timerList_) timerList_->RemoveClient(client_);
}

void TALed::BuildPictures() {
  const char *name = ResourceName(style_);
  on_ = LoadPicture(name);
  off_ = LoadPicture(name);
  blink_ = LoadPicture(name);
  Colour(on_, trueColor_);
  Colour(off_, falseColor_);
  Colour(blink_, blinkColor_);
}

void TALed::SetValue(bool value) {
  if (value == value_) return;
  value_ = value;
  update();
}

void TALed::SetTrueColor(const QColor &c) {
  if (c == trueColor_) return;
  trueColor_ = c;
  Colour(on_, c);
  update();
}

void TALed::SetFalseColor(const QColor &c) {
  if (c == falseColor_) return;
  falseColor_ = c;
  Colour(off_, c);
  update();
}

void TALed::SetBlinkColor(const QColor &c) {
  if (c == blinkColor_) return;
  blinkColor_ = c;
  Colour(blink_, c);
  update();
}

void TALed::SetBlinking(bool value) {
  if (value != blinking_) {
    blinking_ = value;
    UpdateClient();
  }
  update();
}

void TALed::SetLEDStyle(TLEDStyle style) {
  // The style indexes the picture table, so a value past the last style is refused.
  if (style > LEDSqLarge || style == style_) return;
  style_ = style;
  BuildPictures();
  update();
}

void TALed::SetTimerList(TTimerList *list) {
  if (list == timerList_) return;
  // The client leaves the old list before the pointer changes, as UpdateClient knows only the
  // current one.
  if (timerList_) timerList_->RemoveClient(client_);
  timerList_ = list;
  client_->SetTimerList(nullptr);
  UpdateClient();
}

void TALed::Loaded() { UpdateClient(); }

void TALed::UpdateClient() {
  if (!timerList_) return;
  // The membership test keeps a second call from adding the client twice, which would flip the
  // phase twice a tick.
  if (blinking_ && !timerList_->HasClient(client_))
    timerList_->AddClient(client_);
  else if (!blinking_)
    timerList_->RemoveClient(client_);
}

void TALed::Blink() {
  phase_ = !phase_;
  update();
  if (OnTimer) OnTimer(this);
}

const QImage &TALed::Picture() const {
  // The phase keeps its last value when blinking stops, so blinking_ is tested too. In the other
  // phase a blinking lamp shows its on or off colour.
  if (blinking_ && phase_) return blink_;
  return value_ ? on_ : off_;
}

void TALed::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.drawImage(rect(), Picture());
}

void TALed::enterEvent(QEnterEvent *) {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TALed::leaveEvent(QEvent *) {
  if (OnMouseLeave) OnMouseLeave(this);
}
