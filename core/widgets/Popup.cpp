#include "core/widgets/Popup.h"

#include "core/base/Helpers.h"
#include "core/widgets/FloatSpinEdit.h"
#include "platform/Prompt.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace {

// The minimum a whole-number box was built with, kept while the box reaches
// below it (emptied, or showing a value below its range).
constexpr const char *kBuiltMinimum = "PopupBuiltMinimum";
constexpr const char *kWatched = "PopupBuiltMinimumWatched";

// The box takes its range back at the first value at or above the built
// minimum, and no longer shows blank.
void KeepBuiltMinimum(QSpinBox *spin, int minimum) {
  spin->setProperty(kBuiltMinimum, minimum);
  if (spin->property(kWatched).toBool()) return;
  spin->setProperty(kWatched, true);
  QObject::connect(spin, &QSpinBox::valueChanged, spin, [spin](int value) {
    const QVariant built = spin->property(kBuiltMinimum);
    if (!built.isValid() || value < built.toInt()) return;
    spin->setProperty(kBuiltMinimum, QVariant());
    spin->setSpecialValueText(QString());
    spin->setMinimum(built.toInt());
  });
}

// An emptied whole-number box holds minimum - 1, shown blank.
void EmptySpinEdit(QSpinBox *spin) {
  const int minimum = spin->minimum();
  KeepBuiltMinimum(spin, minimum);
  spin->setMinimum(minimum - 1);
  spin->setSpecialValueText(QStringLiteral(" "));
  spin->setValue(minimum - 1);
}

// An emptied decimal edit holds minimum - 1 shown blank; the first value at
// or above the real minimum gives the edit its range back.
void EmptySpinEdit(QDoubleSpinBox *spin) {
  const double minimum = spin->minimum();
  const double below = minimum - 1.0;
  spin->setMinimum(below);
  spin->setSpecialValueText(QStringLiteral(" "));
  spin->setValue(below);
  auto conn = std::make_shared<QMetaObject::Connection>();
  *conn = QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [spin, minimum, conn](double value) {
    if (value < minimum) return;
    QObject::disconnect(*conn);
    spin->setSpecialValueText(QString());
    spin->setMinimum(minimum);
  });
}

} // namespace

TfrmPopup::TfrmPopup(QWidget *owner, QObject *) : TfrmChildForm(owner) {
  setAttribute(Qt::WA_DeleteOnClose, true);
  // A parent that shrinks below the popup leaves it reachable.
  if (owner) owner->installEventFilter(this);
  savedClientHeight_ = ClientHeight();
  savedClientWidth_ = ClientWidth();
}

TfrmPopup::~TfrmPopup() = default;

void TfrmPopup::ReportError(const char *text) { platform::ShowMessage(QString::fromUtf8(text)); }

void TfrmPopup::Loaded() {
  savedClientHeight_ = ClientHeight();
  savedClientWidth_ = ClientWidth();
  // Emptying the spin edits is not an operator's edit.
  const bool enabled = changesEnabled_;
  changesEnabled_ = false;
  ResetSpinEdits();
  changesEnabled_ = enabled;
}

void TfrmPopup::ShowSpinValue(QSpinBox *spin, int value) {
  const QVariant built = spin->property(kBuiltMinimum);
  const int minimum = built.isValid() ? built.toInt() : spin->minimum();
  // A value the popup writes is a value, even the one an emptied box holds.
  spin->setSpecialValueText(QString());
  if (value < minimum) {
    KeepBuiltMinimum(spin, minimum);
    spin->setMinimum(value);
  } else {
    spin->setProperty(kBuiltMinimum, QVariant());
    spin->setMinimum(minimum);
  }
  spin->setValue(value);
}

void TfrmPopup::ResetSpinEdits() {
  for (QSpinBox *spin : Client()->findChildren<QSpinBox *>())
    if (spin->minimum() > INT_MIN) EmptySpinEdit(spin);
  // An edit the popup filled as it was built keeps its value: the edits are
  // emptied for the popup to fill, and this one is filled already.
  for (QDoubleSpinBox *spin : Client()->findChildren<QDoubleSpinBox *>()) {
    if (const auto *edit = qobject_cast<TFloatSpinEdit *>(spin); edit && edit->Given()) continue;
    EmptySpinEdit(spin);
  }
}

QRect TfrmPopup::KeptArea() const {
  const QWidget *parent = parentWidget();
  if (!keepArea_.isEmpty() || !parent) return keepArea_;
  // The part the parent, or the nearest window around it, offers its
  // popups: a plot that a window's tool bar lies over keeps its popups
  // below the bar.
  for (const QWidget *w = parent; w; w = w->parentWidget()) {
    const QRect offered = w->property("PopupArea").toRect();
    if (offered.isEmpty()) continue;
    const QRect kept = QRect(parent->mapFrom(w, offered.topLeft()), offered.size()).intersected(parent->rect());
    return kept == parent->rect() ? QRect() : kept;
  }
  return QRect();
}

QRect TfrmPopup::Area() const {
  const QWidget *parent = parentWidget();
  if (!parent) return QRect();
  const QRect area = KeptArea();
  return area.isEmpty() ? parent->rect() : area.intersected(parent->rect());
}

void TfrmPopup::KeepWithin(const QRect &area, bool clearOfToolBars) {
  keepArea_ = area;
  move(FreePlace(pos(), clearOfToolBars));
}

namespace {

// What a popup opening in a parent must keep clear of: another popup of the
// parent (it opens above them: its place must leave their captions in
// view), a panel held over its window (which stays above it: its own
// caption must not lie under the panel) or a window's tool bar.
struct TTakenPlace {
  QRect rect;
  QRect caption; // the other popup's caption bar; empty for panels and bars
  bool above;    // lies above the popup
};

} // namespace

// Where a popup of this size may open inside its parent without covering
// another popup shown there: the wanted place when it is free, else the
// free place nearest to it (on an 8-pixel grid), else the place that hides
// least of the captions and is least covered. A popup larger than its
// parent shows its left or top edge.
QPoint TfrmPopup::FreePlace(QPoint wanted, bool clearOfToolBars) const {
  const QWidget *parent = parentWidget();
  if (!parent) return wanted;
  const QRect area = Area();
  std::vector<TTakenPlace> taken;
  for (const QObject *o : parent->children()) {
    const auto *other = qobject_cast<const TfrmChildForm *>(o);
    if (other && other != this && !other->isHidden())
      taken.push_back({other->geometry(), other->CaptionBarRect().translated(other->pos()), false});
  }
  // A window's popup opens clear of the panels the window's main window
  // holds over its windows (they stay above it), so that it shows whole.
  if (const QWidget *top = parent->window(); top != parent)
    for (const QObject *o : top->children()) {
      const auto *panel = qobject_cast<const TfrmChildForm *>(o);
      if (panel && panel != this && panel->isVisible() && !panel->isAncestorOf(this))
        taken.push_back({QRect(parent->mapFrom(top, panel->pos()), panel->size()), QRect(), true});
    }
  if (clearOfToolBars)
    for (const QWidget *w : parent->findChildren<QWidget *>()) {
      // A window in the parent (not one floating apart) whose popups keep
      // below its tool bar: the bar is the strip above that part.
      if (w->window() != parent->window() || !w->isVisible()) continue;
      const QRect offered = w->property("PopupArea").toRect();
      if (offered.isEmpty() || offered.top() <= 0) continue;
      taken.push_back({QRect(w->mapTo(parent, QPoint(0, 0)), QSize(w->width(), offered.top())), QRect(), false});
    }
  const QSize size = this->size();
  // The places a popup of this size may take: inside the area where it
  // fits; along a direction in which it is larger than the area, the
  // area's left or top edge only (it scrolls there), so that a place is
  // still looked for along the other.
  const int lastX = std::max(area.left(), area.right() + 1 - size.width());
  const int lastY = std::max(area.top(), area.bottom() + 1 - size.height());
  auto inside = [&](QPoint p) {
    return QPoint(std::max(area.left(), std::min(p.x(), lastX)), std::max(area.top(), std::min(p.y(), lastY)));
  };
  auto free = [&](QPoint p) {
    const QRect r(p, size);
    return std::none_of(taken.begin(), taken.end(), [&](const TTakenPlace &t) { return t.rect.intersects(r); });
  };
  wanted = inside(wanted);
  if (taken.empty() || free(wanted)) return wanted;
  // With no free place, the best one: first the one that hides least of a
  // caption (another popup's under this one, or this one's under a panel),
  // so that every popup can still be grabbed, moved and closed; then the
  // one least covered, so that as much as can be stays in sight; then the
  // nearest.
  auto area2 = [](const QRect &a, const QRect &b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0LL : (long long)common.width() * common.height();
  };
  const QRect ownCaption = CaptionBarRect();
  struct Cost {
    long long caption, covered, distance;
  };
  // The cost of a place, or none when it is no better than the best so far
  // (the sums stop as soon as they exceed the best's).
  auto better = [&](QPoint p, const Cost &best) -> std::optional<Cost> {
    const QRect r(p, size);
    Cost c{0, 0, 0};
    for (const TTakenPlace &t : taken) {
      c.caption += t.above ? area2(t.rect, ownCaption.translated(p)) : area2(t.caption, r);
      if (c.caption > best.caption) return std::nullopt;
    }
    for (const TTakenPlace &t : taken) {
      c.covered += area2(t.rect, r);
      if (c.caption == best.caption && c.covered > best.covered) return std::nullopt;
    }
    const long long dx = p.x() - wanted.x(), dy = p.y() - wanted.y();
    c.distance = dx * dx + dy * dy;
    if (std::tie(c.caption, c.covered, c.distance) >= std::tie(best.caption, best.covered, best.distance))
      return std::nullopt;
    return c;
  };
  constexpr int kGrid = 8;
  // Every grid place, and the last place along each direction (flush with
  // the area's right or bottom edge), which the grid may step over.
  auto places = [&](int first, int last) {
    std::vector<int> out;
    for (int v = first; v < last; v += kGrid) out.push_back(v);
    out.push_back(last);
    return out;
  };
  const std::vector<int> xs = places(area.left(), lastX), ys = places(area.top(), lastY);
  constexpr long long kNone = std::numeric_limits<long long>::max();
  QPoint best = wanted;
  Cost bestCost = *better(wanted, Cost{kNone, kNone, kNone});
  for (const int y : ys)
    for (const int x : xs)
      if (const std::optional<Cost> c = better(QPoint(x, y), bestCost)) {
        bestCost = *c;
        best = QPoint(x, y);
      }
  return best;
}

bool TfrmPopup::WindowRestoring() const {
  for (const QWidget *w = parentWidget(); w; w = w->parentWidget())
    if (w->property(kRestoringProperty).toBool()) return true;
  return false;
}

void TfrmPopup::Opened(QPoint *posRef, bool show) {
  Loaded();
  // The place is looked for at the size the popup shows at in its parent.
  if (fitsParent_ && parentWidget() && !rolledUp_) FitWithin(Area().size());
  restored_ = WindowRestoring();
  if (posRef) {
    // One left open goes back where the operator left it, whatever lies
    // there now; one the operator opens goes to a free place.
    place_ = restored_ ? *posRef : FreePlace(*posRef);
    PlaceAt(*place_);
  }
  // The popup paints its own background rather than its parent's.
  setAutoFillBackground(true);
  posRef_ = posRef;
  if (show) this->show();
}

void TfrmPopup::PlaceAt(const QPoint &pos) { move(pos); }

QPoint TfrmPopup::PlaceOf(const QWidget *popup) {
  const auto *kept = qobject_cast<const TfrmPopup *>(popup);
  return kept ? kept->Place() : popup->pos();
}

void TfrmPopup::Release() { deleteLater(); }

void TfrmPopup::MoveHandler() {
  if (inMove_) return;
  inMove_ = true;
  struct Guard {
    bool &flag;
    ~Guard() { flag = false; }
  } guard{inMove_};

  QWidget *parent = parentWidget();
  if (isVisible() && parent) {
    // The parent's whole extent (or the part it keeps to); a top-level
    // parent's window frame lies outside it and is left out.
    const QRect area = Area();
    const int left = x(), top = y(), right = x() + width(), bottom = y() + height();
    int newLeft = left, newTop = top;
    // Near the left edge wins over the right one, so that a popup wider than
    // its parent shows its left part.
    if (left < area.left() + kSnapDistance)
      newLeft = area.left();
    else if (right > area.right() + 1 - kSnapDistance)
      newLeft = area.right() + 1 - width();
    if (top < area.top() + kSnapDistance)
      newTop = area.top();
    else if (bottom > area.bottom() + 1 - kSnapDistance)
      newTop = area.bottom() + 1 - height();
    if (newLeft != left || newTop != top) move(newLeft, newTop);
  }
  if (!place_) place_ = pos();
  if (posRef_) *posRef_ = *place_;
  if (Dragging() && OnDragged) OnDragged(this);
}

void TfrmPopup::FitToPlace() {
  // Hidden, it keeps where it is until it shows (a move would reach it
  // then, as if someone else had made it).
  if (!parentWidget() || !isVisible()) {
    MoveHandler();
    return;
  }
  const QScopedValueRollback<bool> fitting(fitting_, true);
  const QRect area = Area();
  const QPoint want = place_.value_or(pos());
  // Inside the area where the popup fits; a popup larger than the area
  // shows its left or top edge.
  const int x = std::max(area.left(), std::min(want.x(), area.right() + 1 - width()));
  const int y = std::max(area.top(), std::min(want.y(), area.bottom() + 1 - height()));
  if (QPoint(x, y) != pos())
    move(x, y);
  else
    MoveHandler();
}

void TfrmPopup::moveEvent(QMoveEvent *) {
  // A move the popup did not make itself (its opening, the operator, its
  // owner) chooses its place; its moves into a smaller parent, its snapping
  // and the moves back towards its place do not.
  if (!fitting_ && !inMove_ && (!place_ || pos() != *place_)) place_.reset();
  MoveHandler();
}

bool TfrmPopup::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible() && !rolledUp_) {
    if (fitsParent_) FitWithin(Area().size());
    // A parent that grows gives the popup back the room for its place.
    FitToPlace();
  }
  return TfrmChildForm::eventFilter(watched, event);
}

void TfrmPopup::showEvent(QShowEvent *event) {
  if (fitsParent_ && parentWidget() && !rolledUp_) FitWithin(Area().size());
  if (shownBefore_ || restored_)
    FitToPlace(); // where it was left (or last showed)
  else if (KeptArea().isEmpty())
    KeepInsideParent(this);
  else
    move(FreePlace(pos()));
  shownBefore_ = true;
  TfrmChildForm::showEvent(event);
}

void TfrmPopup::closeEvent(QCloseEvent *event) {
  TfrmChildForm::closeEvent(event);
  // A closed popup always frees itself.
  setAttribute(Qt::WA_DeleteOnClose, true);
}

void TfrmPopup::NCDoubleClick(int hitTest) {
  // A double click on the caption never maximises a popup: it rolls it.
  if (hitTest == HTCAPTION) SetRolledUp(!rolledUp_);
}

void TfrmPopup::RollStep(int w, int h) {
  const QRect before = geometry();
  SetClientSize(w, h);
  if (!isVisible()) return;
  // Each step is drawn at once, without running the event loop.
  if (QWidget *parent = parentWidget())
    parent->repaint(before.united(geometry()));
  else
    repaint();
}

void TfrmPopup::SetRolledUp(bool value) {
  if (!rollUpEnabled_ || value == rolledUp_) return;
  rolledUp_ = value;
  int h = ClientHeight(), w = ClientWidth();
  if (value) {
    while (h > 0 || w > kRolledUpWidth) {
      h = std::max(h - kRollStep, 0);
      w = std::max(w - kRollStep, kRolledUpWidth);
      RollStep(w, h);
    }
  } else {
    while (h < savedClientHeight_ || w < savedClientWidth_) {
      h = std::min(h + kRollStep, savedClientHeight_);
      w = std::min(w + kRollStep, savedClientWidth_);
      RollStep(w, h);
    }
    if (fitsParent_ && parentWidget()) FitWithin(Area().size());
    // Pulled back inside where the operator unrolled it: its place now.
    place_.reset();
    MoveHandler();
  }
}
