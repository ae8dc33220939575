/*
 * Builds three small panels of labels, track bars, tool buttons and a lamp, then colours, shows
 * and positions them as a group. The constructor makes the widgets and gives each outer panel a
 * tight grid. From then on, callers work through the public widget pointers and three group
 * methods. SetVisible has to come before Place, because Place skips hidden panels, and Place has
 * to run again when a parent changes size, as the window does from its resize handling. No slider
 * or button signal is connected here.
 */
#include "sonar/window/SonarCompactPanels.h"

#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"

#include <QGridLayout>
#include <QPainter>
#include <QPolygon>

TSonarTrackBar::TSonarTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
  setMinimumSize(100, 24);
}

void TSonarTrackBar::SetFrameColour(const QColor &colour) {
  if (colour == frameColour_) return;
  frameColour_ = colour;
  update();
}

void TSonarTrackBar::paintEvent(QPaintEvent *event) {
  // The slider paints first so that the frames end up on top of it.
  QSlider::paintEvent(event);
  QPainter p(this);
  p.setPen(frameColour_);
  p.setBrush(Qt::NoBrush);
  // Qt's drawRect with a one-pixel pen covers one pixel more than the width and height given,
  // hence the extra -1. On a 100 by 24 bar, i = 0 outlines pixels 0 to 99 by 0 to 23, and i = 3
  // outlines 3 to 96 by 3 to 20.
  for (int i = 0; i < 4; ++i) p.drawRect(rect().adjusted(i, i, -1 - i, -1 - i));
}

namespace {

// The tight grid the compact panels lay their parts out in.
QGridLayout *PanelGrid(QWidget *panel) {
  auto *grid = new QGridLayout(panel);
  grid->setContentsMargins(3, 3, 3, 3);
  grid->setSpacing(2);
  return grid;
}

QIcon ArrowIcon(int index) {
  QPixmap pm(16, 16);
  // A new pixmap's contents are undefined until it is filled.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  // 0 right, 1 down, 2 left, 3 up.
  static const QPolygon arrows[4] = {
      QPolygon({QPoint(13, 8), QPoint(3, 2), QPoint(3, 14)}),
      QPolygon({QPoint(8, 13), QPoint(2, 3), QPoint(14, 3)}),
      QPolygon({QPoint(2, 8), QPoint(12, 2), QPoint(12, 14)}),
      QPolygon({QPoint(8, 2), QPoint(2, 12), QPoint(14, 12)}),
  };
  p.drawPolygon(arrows[index & 3]);
  return QIcon(pm);
}

TPanel *NewPanel(QWidget *parent, const char *name, const char *caption) {
  auto *p = new TPanel(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->SetCaption(QString::fromLatin1(caption));
  // The minimum keeps room for value panels that start with an empty caption.
  p->setMinimumSize(56, 20);
  return p;
}

} // namespace

TSonarDirButton::TSonarDirButton(QWidget *parent) : QToolButton(parent) {
  setIconSize(QSize(16, 16));
  // SetImageIndex returns early for the index already held, so the starting arrow has to be set
  // here.
  setIcon(ArrowIcon(imageIndex_));
}

void TSonarDirButton::SetImageIndex(int index) {
  // Wrapping comes before the comparison, so 7 and -1 both count as 3 and leave an unchanged icon
  // alone.
  index &= 3;
  if (index == imageIndex_) return;
  imageIndex_ = index;
  setIcon(ArrowIcon(index));
}

// The outer panels are made on the two parents, not on this object, so the pointers are good only
// while those parents live.
TSonarCompactPanels::TSonarCompactPanels(QWidget *controlParent, QWidget *sectorParent, QObject *owner)
    : QObject(owner) {
  // Range and gain.
  pan_Control = NewPanel(controlParent, "pan_Control", "");
  pan_Control->setFocusPolicy(Qt::StrongFocus);
  pan_Range = NewPanel(pan_Control, "pan_Range", "Range");
  tb_Range = new TSonarTrackBar(pan_Control);
  tb_Range->setObjectName(QStringLiteral("tb_Range"));
  // Qt clamps a value outside the range: 20 would become 17.
  tb_Range->setRange(0, 17);
  pan_RangeVal = NewPanel(pan_Control, "pan_RangeVal", "");
  pan_Gain = NewPanel(pan_Control, "pan_Gain", "Gain");
  tb_Gain = new TSonarTrackBar(pan_Control);
  tb_Gain->setObjectName(QStringLiteral("tb_Gain"));
  tb_Gain->setRange(0, 100);
  pan_GainVal = NewPanel(pan_Control, "pan_GainVal", "");
  QGridLayout *g1 = PanelGrid(pan_Control);
  g1->addWidget(pan_Range, 0, 0);
  g1->addWidget(tb_Range, 0, 1);
  g1->addWidget(pan_RangeVal, 0, 2);
  g1->addWidget(pan_Gain, 1, 0);
  g1->addWidget(tb_Gain, 1, 1);
  g1->addWidget(pan_GainVal, 1, 2);

  // The cursor's range and bearing.
  pan_Control2 = NewPanel(controlParent, "pan_Control2", "");
  pan_CursRng = NewPanel(pan_Control2, "pan_CursRng", "Range");
  pan_RngVal = NewPanel(pan_Control2, "pan_RngVal", "");
  pan_CursBrg = NewPanel(pan_Control2, "pan_CursBrg", "Bearing");
  pan_BrgVal = NewPanel(pan_Control2, "pan_BrgVal", "");
  QGridLayout *g2 = PanelGrid(pan_Control2);
  g2->addWidget(pan_CursRng, 0, 0);
  g2->addWidget(pan_RngVal, 0, 1);
  g2->addWidget(pan_CursBrg, 1, 0);
  g2->addWidget(pan_BrgVal, 1, 1);

  // Sector, speed, direction and the second lamp.
  pan_Sector = NewPanel(sectorParent, "pan_Sector", "");
  pan_SectLab = NewPanel(pan_Sector, "pan_SectLab", "Sector");
  pan_FastLab = NewPanel(pan_Sector, "pan_FastLab", "Speed");
  sbSect = new QToolButton(pan_Sector);
  sbSect->setObjectName(QStringLiteral("sbSect"));
  sbSect->setToolTip(QStringLiteral("Scan Sector"));
  sbSect->setMinimumWidth(72);
  sbRes = new QToolButton(pan_Sector);
  sbRes->setObjectName(QStringLiteral("sbRes"));
  sbRes->setToolTip(QStringLiteral("Resolution / Speed"));
  sbRes->setMinimumWidth(72);
  but_Dir = new TSonarDirButton(pan_Sector);
  but_Dir->setObjectName(QStringLiteral("but_Dir"));
  but_Dir->setToolTip(QStringLiteral("Direction"));
  LED1 = new TLED(pan_Sector);
  LED1->setObjectName(QStringLiteral("LED1"));
  QGridLayout *g3 = PanelGrid(pan_Sector);
  g3->addWidget(pan_SectLab, 0, 0);
  g3->addWidget(sbSect, 0, 1);
  g3->addWidget(but_Dir, 0, 2);
  g3->addWidget(pan_FastLab, 1, 0);
  g3->addWidget(sbRes, 1, 1);
  g3->addWidget(LED1, 1, 2);

  // Place reads these widths and heights, so the outer panels take their size from their grids
  // here.
  for (TPanel *p : {pan_Control, pan_Control2, pan_Sector}) p->adjustSize();
}

// A panel left out of this list would miss SetColours.
QList<TPanel *> TSonarCompactPanels::Panels() const {
  return {pan_Control, pan_Range,   pan_RangeVal, pan_Gain,   pan_GainVal, pan_Control2, pan_CursRng,
          pan_RngVal,  pan_CursBrg, pan_BrgVal,   pan_Sector, pan_SectLab, pan_FastLab};
}

void TSonarCompactPanels::SetColours(const QColor &background, const QColor &font) {
  for (TPanel *p : Panels()) {
    p->SetColor(background);
    p->SetTextColour(font);
  }
  tb_Range->SetFrameColour(background);
  tb_Gain->SetFrameColour(background);
}

// Inner widgets follow their outer panel. Raising puts a shown panel above its siblings at that
// moment; one raised later can cover it.
void TSonarCompactPanels::SetVisible(bool on) {
  for (TPanel *p : {pan_Control, pan_Control2, pan_Sector}) {
    p->setVisible(on);
    if (on) p->raise();
  }
}

void TSonarCompactPanels::Place() {
  // The parents all fill the window from its top left corner: the sector
  // panel goes below the range and gain panel.
  auto right = [](QWidget *p) { return p->parentWidget() ? p->parentWidget()->width() - p->width() : 0; };
  // isHidden tests the panel's own flag, so placing also works before the window itself is on
  // screen. In a parent 800 wide, a panel 220 wide goes to x = 580.
  if (!pan_Control->isHidden()) pan_Control->move(right(pan_Control), 0);
  if (!pan_Sector->isHidden())
    pan_Sector->move(right(pan_Sector), !pan_Control->isHidden() ? pan_Control->height() : 0);
  if (!pan_Control2->isHidden() && pan_Control2->parentWidget())
    pan_Control2->move(right(pan_Control2), pan_Control2->parentWidget()->height() - pan_Control2->height());
}
