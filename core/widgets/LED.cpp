/*
 * Draws a round status lamp and drives it from a state and a single timer. Pictures are drawn once
 * per name, cached, and held as a lit and an unlit image; painting picks one by lit_. On and Off
 * set lit_ and stop the timer, Blink flips it on each tick, and in Data the owner lights it and
 * the next tick puts it out. The context menu and loaded settings change the state through the
 * same setter.
 */
#include "core/widgets/LED.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

struct LampColours {
  const char *name;
  QRgb on;
  QRgb off;
};

// Indexed by TLEDColour.
const LampColours kLamps[] = {
    {"BLUE", qRgb(40, 140, 255), qRgb(10, 40, 100)},  {"GREEN", qRgb(40, 230, 40), qRgb(10, 80, 10)},
    {"GREY", qRgb(210, 210, 210), qRgb(95, 95, 95)},  {"ORANGE", qRgb(255, 150, 20), qRgb(110, 60, 0)},
    {"PURPLE", qRgb(200, 60, 255), qRgb(70, 10, 95)}, {"RED", qRgb(255, 30, 30), qRgb(100, 0, 0)},
    {"YELLOW", qRgb(255, 240, 30), qRgb(100, 95, 0)},
};

// A round lamp: a dark rim, the body in the lamp's colour and, when lit, a
// small highlight at the upper left. The centre pixel is the body colour.
QImage DrawLamp(QRgb body, bool lit) {
  QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(40, 40, 40), 1.5));
  p.setBrush(QColor(body));
  p.drawEllipse(QRectF(2, 2, 16, 16));
  if (lit) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QRectF(5, 5, 4, 3));
  }
  return img;
}

} // namespace

QString LEDResourceName(TLEDColour colour, bool lit) {
  // A colour beyond the table falls back to entry 0, so the index stays inside kLamps. LED_Red is
  // 5 and gives "LED_RED_ON" when lit.
  const int i = int(colour) < int(std::size(kLamps)) ? int(colour) : 0;
  return QStringLiteral("LED_%1_%2")
      .arg(QLatin1String(kLamps[i].name), lit ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

QImage LEDResource(const QString &name) {
  // A picture is drawn at its first request and then shared by all lamps. An unknown name is not
  // stored, so every request for it walks the whole table again.
  static QHash<QString, QImage> cache;
  auto it = cache.constFind(name);
  if (it != cache.constEnd()) return *it;
  for (const LampColours &lamp : kLamps) {
    for (bool lit : {true, false}) {
      const QString n = QStringLiteral("LED_%1_%2").arg(QLatin1String(lamp.name), lit ? "ON" : "OFF");
      if (n == name) return *cache.insert(name, DrawLamp(lit ? lamp.on : lamp.off, lit));
    }
  }
  return QImage();
}

TLED::TLED(QWidget *parent) : QWidget(parent), timer_(new QTimer(this)), menu_(new QMenu(this)) {
  resize(20, 20);
  setAttribute(Qt::WA_NoSystemBackground, false);
  disableItem_ = menu_->addAction(tr("Disable this LED"));
  disableItem_->setCheckable(true);
  connect(disableItem_, &QAction::triggered, this, [this] { DisableClick(); });
  connect(menu_, &QMenu::aboutToShow, this, [this] { MenuPopup(); });
  // Loaded here because SetLEDColour returns early for the colour already set; without this a lamp
  // kept at its default colour would have no pictures.
  litImage_ = LEDResource(LEDResourceName(colour_, true));
  unlitImage_ = LEDResource(LEDResourceName(colour_, false));
  timer_->setObjectName(QStringLiteral("Timer"));
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  timer_->start();
}

TLED::~TLED() = default;

void TLED::SetLit(bool value) {
  if (value == lit_) return;
  lit_ = value;
  update();
}

void TLED::SetLEDColour(TLEDColour value) {
  if (value == colour_) return;
  colour_ = value;
  litImage_ = LEDResource(LEDResourceName(colour_, true));
  unlitImage_ = LEDResource(LEDResourceName(colour_, false));
  update();
}

void TLED::SetLEDState(TLEDState value) {
  // A new lamp is On but dark; writing On or Off again still applies the
  // steady state, so that On always shows lit and Off always dark.
  if (value == state_ && value != LED_On && value != LED_Off) return;
  state_ = value;
  switch (value) {
  case LED_On:
    timer_->stop();
    lit_ = true;
    break;
  case LED_Off:
    timer_->stop();
    lit_ = false;
    break;
  case LED_Blink:
    timer_->start(500);
    break;
  case LED_Data:
    timer_->start(100);
    break;
  }
  update();
}

void TLED::TimerTick() {
  if (state_ == LED_Data) {
    // SetLit(true) does not restart the timer, so a flash lasts from that call to the next tick:
    // lit 70 ms after a tick, it shows for about 30 ms.
    if (lit_) SetLit(false);
  } else if (state_ == LED_Blink) {
    SetLit(!lit_);
  }
}

// Goes by state_, not by the item's check mark. A blinking lamp switched off here comes back as
// Data, not as Blink.
void TLED::DisableClick() { SetLEDState(state_ == LED_Off ? LED_Data : LED_Off); }

void TLED::MenuPopup() { disableItem_->setChecked(state_ == LED_Off); }

void TLED::LoadValues(uint8_t state, uint8_t colour, uint8_t trueColour) {
  // The range is checked before the cast: colour 7 is past LED_Yellow (6) and becomes green, as
  // state 4 is past LED_Data (3) and becomes Data.
  auto colourOr = [](uint8_t v) { return v <= LED_Yellow ? TLEDColour(v) : LED_Green; };
  SetLEDState(state <= LED_Data ? TLEDState(state) : LED_Data);
  SetLEDColour(colourOr(colour));
  SetLEDTrueColour(colourOr(trueColour));
}

void TLED::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(rect(), lit_ ? litImage_ : unlitImage_);
}

void TLED::enterEvent(QEnterEvent *event) {
  QWidget::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TLED::leaveEvent(QEvent *event) {
  QWidget::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(this);
}

void TLED::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  event->accept();
}

void TLED::mouseReleaseEvent(QMouseEvent *event) {
  // A double click counts as two clicks: Qt's default double-click handler calls mousePressEvent,
  // which sets pressed_ again for the second release.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) pressed_ = false;
  event->accept();
  if (click && OnClick) OnClick(this);
}

void TLED::contextMenuEvent(QContextMenuEvent *event) {
  menu_->popup(event->globalPos());
  event->accept();
}
