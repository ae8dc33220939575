/*
 * Draws and runs a small window frame inside a parent widget, with the client area held in a
 * scroll area. SetClientSize and FitWithin decide the form's size and whether clientExtent_ holds
 * a separate client size; PlaceClient then lays out the view and the client from these two. Mouse
 * events go through HitTest, which tells caption, close button, client and border apart, to start
 * a drag, arm the close button or report a double click. One static activeChild_ is shared by all
 * forms, and ActivateChild moves it and redraws the captions of the siblings.
 */
#include "core/widgets/ChildForm.h"

#include "core/widgets/Panel.h"
#include "core/widgets/ScrollWheel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>

QPointer<TfrmChildForm> TfrmChildForm::activeChild_;

TfrmChildForm::TfrmChildForm(QWidget *owner) : QWidget(owner), view_(new QScrollArea(this)), client_(new QWidget) {
  view_->setFrameShape(QFrame::NoFrame);
  // The scroll area must not size the client itself: PlaceClient does, and a clipped client has to
  // stay larger than the view.
  view_->setWidgetResizable(false);
  view_->setWidget(client_);
  view_->viewport()->setMouseTracking(true);
  client_->setObjectName(QStringLiteral("Client"));
  client_->setAutoFillBackground(true);
  QPalette pal = client_->palette();
  pal.setColor(QPalette::Window, TPanel::BtnFace());
  client_->setPalette(pal);
  // Mouse moves over bare parts of the form activate it.
  setMouseTracking(true);
  // Qt sends moves without a pressed button only to widgets that track the mouse, so form,
  // viewport and client each need it.
  client_->setMouseTracking(true);
  SetClientSize(200, 100);
}

TfrmChildForm::~TfrmChildForm() = default;

TfrmChildForm *TfrmChildForm::ActiveChild() { return activeChild_; }

void TfrmChildForm::SetCaption(const QString &value) {
  if (value == caption_) return;
  caption_ = value;
  update(CaptionBarRect());
}

// Takes the client's size and adds the frame: 200 by 100 makes a form of 204 by 122. Dropping
// clientExtent_ first ends any clipping, and negative sizes count as 0.
void TfrmChildForm::SetClientSize(int w, int h) {
  clientExtent_ = QSize();
  resize(std::max(w, 0) + 2 * kBorder, std::max(h, 0) + 2 * kBorder + kCaptionHeight);
  // A resize to the same size, or of a hidden form, sends no resize event at once, so the layout
  // is done here as well.
  PlaceClient();
}

void TfrmChildForm::FitWithin(QSize room) {
  const QSize frame(2 * kBorder, 2 * kBorder + kCaptionHeight);
  // While clipped, size() is the reduced size, so the full size is rebuilt from the kept client
  // extent. Repeated calls therefore do not shrink the client.
  const QSize whole = clientExtent_.isValid() ? clientExtent_ + frame : size();
  // Never smaller than the caption bar and a little of the client.
  const QSize most = room.expandedTo(frame + QSize(60, 40));
  // A scroll bar takes its breadth from the other direction: a form cut in
  // height is as much wider as its vertical bar where the room allows (and
  // a form cut in width as much higher), so that the bar covers nothing of
  // the client it scrolls.
  const int bar = view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
  // Example with a bar of 16: a client of 400 by 300 makes whole 404 by 322. A room of 500 by 200
  // cuts the height, so need becomes 420 by 322 and shown 420 by 200; the view is 416 wide and
  // keeps 400 beside the bar.
  QSize need = whole;
  for (int pass = 0; pass < 2; ++pass) {
    const QSize fits = need.boundedTo(most);
    need = whole + QSize(fits.height() < whole.height() ? bar : 0, fits.width() < whole.width() ? bar : 0);
  }
  const QSize shown = need.boundedTo(most);
  if (shown == whole) {
    const bool wasClipped = clientExtent_.isValid();
    clientExtent_ = QSize();
    if (wasClipped || size() != whole) resize(whole);
  } else {
    // Set before the resize, because a visible form gets its resize event at once and PlaceClient
    // reads this value there.
    clientExtent_ = whole - frame;
    resize(shown);
  }
  PlaceClient();
}

void TfrmChildForm::PlaceClient() {
  view_->setGeometry(kBorder, kBorder + kCaptionHeight, ClientWidth(), ClientHeight());
  client_->resize(clientExtent_.isValid() ? clientExtent_ : QSize(ClientWidth(), ClientHeight()));
}

QRect TfrmChildForm::CaptionBarRect() const { return QRect(kBorder, kBorder, width() - 2 * kBorder, kCaptionHeight); }

QRect TfrmChildForm::CloseButtonRect() const {
  const int side = kCaptionHeight - 4;
  return QRect(width() - kBorder - 2 - side, kBorder + 2, side, side);
}

int TfrmChildForm::HitTest(const QPoint &pt) const {
  if (!rect().contains(pt)) return HTNOWHERE;
  // The close button lies inside the caption bar, so it must be tested first. What is left after
  // the client is the border.
  if (CloseButtonRect().contains(pt)) return HTCLOSE;
  if (CaptionBarRect().contains(pt)) return HTCAPTION;
  if (view_->geometry().contains(pt)) return HTCLIENT;
  return HTBORDER;
}

// Mouse moves call this constantly, so the early return matters. NCActivate(true) runs while
// ActiveChild() still names the previous form. Only direct children of the same parent are set
// inactive; forms under another parent keep their caption state.
void TfrmChildForm::ActivateChild() {
  if (activeChild_ == this) return;
  NCActivate(true);
  activeChild_ = this;
  raise();
  QWidget *parent = parentWidget();
  if (!parent) return;
  for (TfrmChildForm *form : parent->findChildren<TfrmChildForm *>(Qt::FindDirectChildrenOnly))
    if (form != activeChild_) form->NCActivate(false);
}

void TfrmChildForm::NCActivate(bool active) {
  captionActive_ = active;
  update(CaptionBarRect());
}

void TfrmChildForm::NCDoubleClick(int) {}

void TfrmChildForm::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const int w = width(), h = height();
  p.fillRect(rect(), TPanel::BtnFace());
  p.setPen(QColor(64, 64, 64));
  p.drawRect(0, 0, w - 1, h - 1);
  p.setPen(TPanel::BtnHighlight());
  p.drawLine(1, 1, w - 3, 1);
  p.drawLine(1, 1, 1, h - 3);
  p.setPen(TPanel::BtnShadow());
  p.drawLine(w - 2, 1, w - 2, h - 2);
  p.drawLine(1, h - 2, w - 2, h - 2);

  const QRect bar = CaptionBarRect();
  p.fillRect(bar, captionActive_ ? ActiveCaptionColour() : InactiveCaptionColour());
  const QRect close = CloseButtonRect();
  p.setPen(captionActive_ ? QColor(255, 255, 255) : QColor(225, 225, 225));
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  // The text stops 20 pixels before the bar's right end, which leaves a gap of 4 before the close
  // button.
  p.drawText(bar.adjusted(4, 0, -(close.width() + 6), 0), Qt::AlignVCenter | Qt::AlignLeft, caption_);
  p.fillRect(close, TPanel::BtnFace());
  // Light and dark edges swap while the button is pressed, so that it looks sunken.
  p.setPen(closePressed_ ? TPanel::BtnShadow() : TPanel::BtnHighlight());
  p.drawLine(close.topLeft(), close.topRight());
  p.drawLine(close.topLeft(), close.bottomLeft());
  p.setPen(closePressed_ ? TPanel::BtnHighlight() : QColor(64, 64, 64));
  p.drawLine(close.bottomLeft(), close.bottomRight());
  p.drawLine(close.topRight(), close.bottomRight());
  p.setPen(Qt::black);
  const QRect x = close.adjusted(4, 4, -4, -4);
  p.drawLine(x.topLeft(), x.bottomRight());
  p.drawLine(x.bottomLeft(), x.topRight());
}

void TfrmChildForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  PlaceClient();
}

void TfrmChildForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The client scrolls whenever the form is shown smaller than it.
  KeepWheelForScrolling(client_);
  // Only the first show activates the form. In the constructor the virtual NCActivate could not
  // reach a descendant's override.
  if (!created_) {
    created_ = true;
    ActivateChild();
  }
}

void TfrmChildForm::mousePressEvent(QMouseEvent *event) {
  // Accepting keeps the event from travelling on to the parent widget.
  event->accept();
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
  ActivateChild();
  if (event->button() != Qt::LeftButton) return;
  const QPoint pt = event->position().toPoint();
  switch (HitTest(pt)) {
  case HTCAPTION:
    dragging_ = true;
    // The grabbed point in form coordinates, which mouseMoveEvent keeps under the pointer.
    dragOffset_ = pt;
    break;
  case HTCLOSE:
    closePressed_ = true;
    update(CloseButtonRect());
    break;
  default:
    break;
  }
}

void TfrmChildForm::mouseMoveEvent(QMouseEvent *event) {
  event->accept();
  ActivateChild();
  if (dragging_ && parentWidget()) {
    // A form at (100, 50) grabbed at (30, 10), with the pointer now at (35, 12), gives (135, 62)
    // in the parent and moves to (105, 52).
    const QPoint inParent = mapToParent(event->position().toPoint());
    move(inParent - dragOffset_);
  }
}

void TfrmChildForm::mouseReleaseEvent(QMouseEvent *event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (closePressed_) {
    closePressed_ = false;
    update(CloseButtonRect());
    // The form closes only when the button is released over the close button; sliding off it first
    // cancels.
    if (HitTest(event->position().toPoint()) == HTCLOSE) close();
  }
}

// Qt delivers this in place of the second press, so that click neither starts a drag nor arms the
// close button.
void TfrmChildForm::mouseDoubleClickEvent(QMouseEvent *event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const int hit = HitTest(event->position().toPoint());
  if (hit != HTCLIENT) NCDoubleClick(hit);
}
