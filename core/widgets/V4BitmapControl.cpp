/*
 * Shows a TV4Bitmap as large as the control and follows a colour set. Nothing is sized or listened
 * to until Loaded runs; after that, resizes remake the picture and colour changes refresh its
 * table and repaint. Painting converts just the exposed rectangles into a screen image kept
 * between paints.
 */
#include "core/widgets/V4BitmapControl.h"

#include "core/base/Arith.h"

#include <QPaintEvent>
#include <QPainter>

TV4BitmapControl::TV4BitmapControl(QWidget *parent) : QWidget(parent), bitmap_(std::make_unique<TV4Bitmap>()) {
  // The control paints all of its area from the picture; nothing is erased.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

TV4BitmapControl::~TV4BitmapControl() {
  bitmap_.reset();
  StopListening();
}

void TV4BitmapControl::SetColours(TPaletteColours *colours) {
  if (colours == colours_) return;
  // Must come before colours_ changes, since the listener is removed from the old set.
  StopListening();
  QObject::disconnect(coloursGone_);
  colours_ = colours;
  // A set that is not a QObject gives no notice of its end, so it must be replaced before it is
  // destroyed.
  coloursObject_ = dynamic_cast<QObject *>(colours);
  if (coloursObject_) {
    // A destroyed colour set is forgotten, as if it had never been set.
    coloursGone_ = connect(coloursObject_, &QObject::destroyed, this, [this] {
      colours_ = nullptr;
      listening_ = false;
    });
  }
  // Before Loaded the set is only remembered; Loaded then starts the listening.
  if (ready_) Listen();
}

void TV4BitmapControl::Listen() {
  if (!colours_ || listening_) return;
  colours_->AddListener(this, [this](QObject *sender) {
    auto *c = dynamic_cast<TPaletteColours *>(sender);
    ColoursChanged(c ? c : colours_);
  });
  listening_ = true;
}

void TV4BitmapControl::StopListening() {
  if (colours_ && listening_) colours_->RemoveListener(this);
  listening_ = false;
}

void TV4BitmapControl::Loaded() {
  if (OwnPalette) {
    CreatePalette();
    // The palette goes in before SetSize, which builds the colour table from it; SetPalette alone
    // does not refresh the table.
    bitmap_->SetPalette(Palette);
  }
  ready_ = true;
  bitmap_->SetSize(width(), height());
  Listen();
}

void TV4BitmapControl::InitPalette() {
  TPaletteEntry black;
  black.Flags = PaletteEntryFlags;
  LogPal.fill(black);
}

void TV4BitmapControl::CreatePalette() {
  // A palette already present, such as one shared by another control, is kept.
  if (Palette) return;
  InitPalette();
  if (colours_) LogPal = colours_->PaletteEntries();
  Palette = std::make_shared<TLogPalette>(LogPal);
}

void TV4BitmapControl::ColoursChanged(TPaletteColours *colours) {
  if (colours) LogPal = colours->PaletteEntries();
  if (Palette) *Palette = LogPal; // changed in place: every sharer sees it
  // The bitmap holds a converted copy of the palette, so changing the entries alone would not
  // alter what is painted.
  bitmap_->UpdateColourTable();
  update();
}

void TV4BitmapControl::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // A resize to the size the picture already has (a hidden control gets its
  // pending resize late) keeps the picture.
  if (ready_ && (width() != bitmap_->Width() || height() != bitmap_->Height())) bitmap_->SetSize(width(), height());
}

void TV4BitmapControl::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  for (const QRect &r : event->region()) {
    bitmap_->ToScreen(screen_, r);
    const QRect inside = r & screen_.rect();
    if (!inside.isEmpty()) painter.drawImage(inside.topLeft(), screen_, inside);
  }
}

QPoint TV4BitmapControl::PixelToPercent(QPoint point) const {
  QPoint p(0, 0);
  // The centre is 0 and y grows upwards: at a width of 200, x = 150 gives 75 - 50 = 25. A side of
  // zero gives 0.
  if (width() != 0) p.setX(int(Round(100.0 * point.x() / width())) - 50);
  if (height() != 0) p.setY(50 - int(Round(100.0 * point.y() / height())));
  return p;
}

QPointF TV4BitmapControl::PixelToPercentF(QPointF point) const {
  // Unlike PixelToPercent, a side of zero leaves that coordinate as it came in.
  QPointF p = point;
  if (width() != 0) p.setX(100.0 * point.x() / width() - 50);
  if (height() != 0) p.setY(-(100.0 * point.y() / height() - 50));
  return p;
}

QPoint TV4BitmapControl::PercentToPixel(QPoint percent) const {
  // Multiplies before dividing, because percent / 100 in whole numbers would lose the fraction: at
  // a width of 200, 25 gives 50 + 100 = 150.
  return QPoint(width() * percent.x() / 100 + width() / 2, -percent.y() * height() / 100 + height() / 2);
}
