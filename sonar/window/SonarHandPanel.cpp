/*
 * Builds and draws the hand controller, and turns mouse clicks on its keys into function codes. A
 * table gives each key its shape, code and texts; the panel's constructor makes one widget per row
 * and routes every click through OnKey, where the owner decides what happens. The spin panels get
 * only parameter names here, so they need a control from the owner before they can show a head's
 * values.
 */
#include "sonar/window/SonarHandPanel.h"

#include "heads/controls/HeadControls.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QVBoxLayout>

namespace {

constexpr int kKeySize = 22;

// One row of the key table. Code is what OnKey reports, and it is independent of the row's
// position: F1 is row 0 but reports 10.
struct TKeyDesign {
  const char *Name;
  const char *Hint;
  TSonarKeyShape::TShape Shape;
  int Code;
  const char *Caption;
};

// In the order of TSonarHandPanel::TKey.
constexpr TKeyDesign kKeyDesign[TSonarHandPanel::kKeys] = {
    {"panYerkF1", "Cycle Application", TSonarKeyShape::ksKey, 10, "F1"},
    {"panYerkF2", "Expand Application", TSonarKeyShape::ksKey, 9, "F2"},
    {"panYerkF3_Zoom", "Toggle Zoom", TSonarKeyShape::ksKey, 8, "F3"},
    {"panYerkF4_Res", "Change Resolution", TSonarKeyShape::ksKey, 7, "F4"},
    {"panYerkF5_Freq", "Toggle Frequency", TSonarKeyShape::ksKey, 6, "F5"},
    {"panYerkF6_Rev", "Reverse Scan", TSonarKeyShape::ksKey, 5, "F6"},
    {"panYerkF7", "", TSonarKeyShape::ksKey, 11, "F7"},
    {"panYerkLeft", "Look Left", TSonarKeyShape::ksLeft, 0, ""},
    {"panYerkDown", "Look Down", TSonarKeyShape::ksDown, 1, ""},
    {"panYerkRight", "Look Right", TSonarKeyShape::ksRight, 2, ""},
    {"panYerkUp", "Look Up", TSonarKeyShape::ksUp, 3, ""},
    {"panYerkCentre", "Centre Display", TSonarKeyShape::ksCentre, 4, ""},
};

} // namespace

TSonarKeyShape::TSonarKeyShape(TShape shape, int code, const QString &caption, QWidget *parent)
    : QWidget(parent), shape_(shape), tag_(code), caption_(caption) {
  setFixedSize(kKeySize, kKeySize);
  setAttribute(Qt::WA_Hover);
}

void TSonarKeyShape::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Disabled is tested first, so a key that cannot be used does not light up under the mouse.
  const QColor face = !isEnabled() ? FaceColour().darker(160) : hover_ ? HoverColour() : FaceColour();
  p.setPen(Qt::black);
  p.setBrush(face);
  // Leaves room for the outline. In a key of 22 pixels r runs from 1 to 19, and the ellipse and
  // rounded rectangle, whose outline falls one pixel further right and down, reach 20 and stay
  // inside the widget.
  const QRect r = rect().adjusted(1, 1, -2, -2);
  const int cx = r.center().x(), cy = r.center().y();
  switch (shape_) {
  case ksLeft:
    p.drawPolygon(QPolygon({QPoint(r.left(), cy), QPoint(r.right(), r.top()), QPoint(r.right(), r.bottom())}));
    break;
  case ksRight:
    p.drawPolygon(QPolygon({QPoint(r.right(), cy), QPoint(r.left(), r.top()), QPoint(r.left(), r.bottom())}));
    break;
  case ksUp:
    p.drawPolygon(QPolygon({QPoint(cx, r.top()), QPoint(r.left(), r.bottom()), QPoint(r.right(), r.bottom())}));
    break;
  case ksDown:
    p.drawPolygon(QPolygon({QPoint(cx, r.bottom()), QPoint(r.left(), r.top()), QPoint(r.right(), r.top())}));
    break;
  case ksCentre:
    p.drawEllipse(r);
    break;
  case ksKey:
    p.drawRoundedRect(r, 4, 4);
    p.setPen(hover_ ? Qt::black : Qt::white);
    p.drawText(r, Qt::AlignCenter, caption_);
    break;
  }
}

void TSonarKeyShape::enterEvent(QEnterEvent *) {
  hover_ = true;
  update();
}

void TSonarKeyShape::leaveEvent(QEvent *) {
  hover_ = false;
  update();
}

// Accepting the event keeps it from passing on to the panel behind the key.
void TSonarKeyShape::mousePressEvent(QMouseEvent *event) {
  event->accept();
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

// A click needs the left button both pressed and released on the key, so dragging off before
// letting go cancels it. OnClick runs last, when pressed_ is already cleared.
void TSonarKeyShape::mouseReleaseEvent(QMouseEvent *event) {
  event->accept();
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) pressed_ = false;
  if (click && OnClick) OnClick(this);
}

TSonarHandPanel::TSonarHandPanel(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("panYerk"));
  setAutoFillBackground(false);
  // Makes a spin panel tied to a parameter name and a number format. The children get this panel
  // as parent, which deletes them with it.
  auto spin = [this](const char *name, const char *hint, const char *param, const char *format) {
    auto *s = new THeadSpinPanel(this);
    s->setObjectName(QString::fromLatin1(name));
    s->setToolTip(QString::fromLatin1(hint));
    s->DispProp->SetIntParam(param);
    s->DispProp->SetFormat(format);
    s->setMinimumSize(64, 20);
    return s;
  };
  // The byte 0xB0 is the degree sign in Latin-1, so a value of 45 is laid out as 45 and a degree
  // sign.
  spDir_ = spin("spDir", "Direction", "ScanDir", "%d\xB0");
  spWidth_ = spin("spWidth", "Width", "ScanWidth", "%d\xB0");
  spADLow_ = spin("spADLow", "Sensitivity (ADLow)", "Sensitivity", "%ddB");
  for (int i = 0; i < kKeys; ++i) {
    // The row number doubles as the TKey value under which the shape is stored. A row moved
    // without its enumerator would put the wrong key into the layouts below.
    const TKeyDesign &d = kKeyDesign[i];
    auto *k = new TSonarKeyShape(d.Shape, d.Code, QString::fromLatin1(d.Caption), this);
    k->setObjectName(QString::fromLatin1(d.Name));
    k->setToolTip(QString::fromLatin1(d.Hint));
    // OnKey is looked up at the time of the click, so the owner may set it after construction;
    // until then clicks do nothing.
    k->OnClick = [this](QObject *sender) {
      if (OnKey) OnKey(static_cast<TSonarKeyShape *>(sender)->Tag());
    };
    keys_[size_t(i)] = k;
  }

  // Spin panels in a column, the look keys as a cross, the function keys
  // in two columns.
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(6);
  auto *spins = new QVBoxLayout;
  spins->setSpacing(2);
  for (QWidget *w :
       {static_cast<QWidget *>(spDir_), static_cast<QWidget *>(spWidth_), static_cast<QWidget *>(spADLow_)})
    spins->addWidget(w);
  spins->addStretch(1);
  // The sensitivity panel keeps its place while hidden.
  QSizePolicy keep = spADLow_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  spADLow_->setSizePolicy(keep);
  row->addLayout(spins);
  auto *cross = new QGridLayout;
  cross->setSpacing(1);
  cross->addWidget(keys_[kUp], 0, 1);
  cross->addWidget(keys_[kLeft], 1, 0);
  cross->addWidget(keys_[kCentre], 1, 1);
  cross->addWidget(keys_[kRight], 1, 2);
  cross->addWidget(keys_[kDown], 2, 1);
  row->addLayout(cross);
  auto *fkeys = new QGridLayout;
  fkeys->setSpacing(1);
  // Relies on kF1 being 0 and the function keys being consecutive: F4, index 3, lands in row 1,
  // column 1, and F7, index 6, stands alone in row 3.
  for (int i = kF1; i <= kF7; ++i) fkeys->addWidget(keys_[size_t(i)], i / 2, i % 2);
  row->addLayout(fkeys);
  adjustSize();
  // The size is fixed once, with the sensitivity panel still counted. Hiding that panel later
  // leaves a gap and does not shift the keys.
  setFixedSize(sizeHint());
}

void TSonarHandPanel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), PanelColour());
  p.setPen(Qt::black);
  // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height, so
  // without the -1 the right and bottom edges would be cut off.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}
