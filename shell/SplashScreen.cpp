#include "shell/SplashScreen.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

TSplashScreen::TSplashScreen(const QString &version, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashScreen"));
  setFixedSize(kWidth, kHeight);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  auto *title = new QLabel(QStringLiteral("Drosna Pro"), this);
  QFont big = title->font();
  big.setPointSize(22);
  big.setBold(true);
  title->setFont(big);
  auto *line = new QLabel(QStringLiteral("Surface control and display for underwater acoustic instruments"), this);
  line->setWordWrap(true);
  labVersion = new QLabel(QStringLiteral("Version"), this);
  labVersion->setObjectName(QStringLiteral("labVersion"));
  for (QLabel *l : {title, line, labVersion}) l->setStyleSheet(QStringLiteral("color: white"));
  layout->addWidget(title);
  layout->addWidget(line);
  layout->addStretch(1);
  layout->addWidget(labVersion);
  labVersion->setText(version);

  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.center() - rect().center());
  }
  Timer1.setSingleShot(false);
  // A coarse timer may fire up to a twentieth of its interval early.
  Timer1.setTimerType(Qt::PreciseTimer);
  Timer1.setInterval(kHoldMs);
  connect(&Timer1, &QTimer::timeout, this, &TSplashScreen::Timer1Timer);
  held_.start();
  Timer1.start();
}

void TSplashScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  held_.start();
}

void TSplashScreen::Painted() {
  // The window system paints a window once it has put it on the screen
  // (a window manager maps it some time after the show call): the two
  // seconds count from then.
  if (painted_) return;
  painted_ = true;
  held_.start();
}

void TSplashScreen::Timer1Timer() {
  // Whatever woke the timer early, the splash stays its full time in sight.
  if (const qint64 left = kHoldMs - held_.elapsed(); left > 0) {
    Timer1.start(int(left));
    return;
  }
  Timer1.stop();
  if (OnTimerDone) OnTimerDone();
}

void TSplashScreen::closeEvent(QCloseEvent *event) {
  if (MayClose())
    event->accept();
  else
    event->ignore();
}

void TSplashScreen::paintEvent(QPaintEvent *) {
  Painted();
  QPainter p(this);
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, QColor(0x0B, 0x3C, 0x5D));
  g.setColorAt(1, QColor(0x02, 0x12, 0x24));
  p.fillRect(rect(), g);
}
