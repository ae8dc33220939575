// The navigation window's targets grid (one row per marker, with its
// picture and a hover thumbnail), the datum grid, range and bearing to the
// selected target or the datum, sonar snapshots made into picture targets,
// and the unit alarm states that colour and flash the navigation grid.
//
// Rows hold marker ids, never addresses: a marker deleted or cleared while
// a row shows it leaves the row pointing at nothing, not at freed memory.
#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/globals/ConGlobals.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include <QAbstractItemDelegate>
#include <QActionGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr double kTargetsFeet = 3.2808399;
constexpr int kTargetRowHeight = 45;
constexpr int kTargetsFloatHeight = 38;
const QColor kTargetsCream(0xFF, 0xFB, 0xF0); // clCream
constexpr uint32_t kAlarmRed = 0x0000FF, kAlarmWhite = 0xFFFFFF, kAlarmGreen = 0x008000, kAlarmOrange = 0x00A5FF;

// The lowest byte is red, then green, then blue, the reverse of the usual RGB hex order.
// kAlarmOrange, 0x00A5FF, thus gives red 0xFF, green 0xA5 and blue 0x00. DiverAlarmTimerTimer
// compares cell backgrounds with the result, so the alarm constants must stay in this byte order.
QColor TargetsWinColour(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Follows the mouse over the targets grid and panel for the thumbnail.
class TKorNavTargetsHover : public QObject {
public:
  // The form is the QObject parent, so Qt deletes the filter together with the form. The two
  // pointers are borrowed and nothing is freed through them.
  TKorNavTargetsHover(TbaKorNavForm *form, QWidget *panel) : QObject(form), form_(form), panel_(panel) {}

protected:
  // One filter serves three watched objects, told apart by the watched pointer: the grid's
  // viewport for mouse moves, the panel for leaving and the grid itself for keys. It returns false
  // throughout, so the grid still handles each event itself.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::MouseMove && watched == form_->grTargets()->viewport()) {
      // The event's position counts from the top of the viewport, which starts below the heading,
      // while TargetRowAtPoint counts from the top of the whole grid. The heading's height makes
      // up the difference.
      const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint() +
                        QPoint(0, form_->grTargets()->horizontalHeader()->height());
      form_->ShowTargetThumbnail(form_->TargetRowAtPoint(at.x(), at.y()));
    } else if (event->type() == QEvent::Leave && watched == panel_) {
      // Leaving is watched on the panel and not on the viewport, so a mouse that goes from the
      // cells onto the heading or the panel's margin does not hide the picture through this
      // branch.
      if (QWidget *thumb = form_->Panel("panThumbnail")) thumb->setVisible(false);
    } else if (event->type() == QEvent::KeyPress && watched == form_->grTargets() && form_->grTargets()->hasFocus()) {
      // Keys of the cell's editor come here too once it has seen them:
      // those end the edit through the editor, after its text is taken.
      const int key = static_cast<QKeyEvent *>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) form_->EndTargetCommentEdit();
    }
    return false;
  }

private:
  TbaKorNavForm *form_;
  QWidget *panel_;
};

// A target's picture file as the markers read it: once for every row and
// thumbnail that shows it, and no larger than the chart shows it.
QImage TargetPicture(TTrackPointManager &markers, const std::string &file) {
  return markers.Pictures().Read(file, TTrackPoint::kMaxReadPictureSide).Picture;
}

} // namespace

TENRec TbaKorNavForm::VehicleGridPosition() const {
  const std::array<double, 3> &v = conKorNav1_->VehiclePosition;
  // The figures are the fix's, of the fix's own zone; the chart's zone
  // names them only when the fix names none (the ship-relative chart's
  // zone is no place in the world).
  const TNAVCoord &fix = conKorNav1_->KorNavCalcProc().VehicleAbsFilt;
  // UTM zones run from 1 to 60 and the band letters leave out O, so a fix with zone 0, no letter
  // or the letter O names no zone and the chart's is used.
  const bool ownZone = fix.Zone >= 1 && fix.Zone <= 60 && fix.ZoneLetter != 0 && fix.ZoneLetter != 'O';
  const TUTMZoneRec zone = ownZone ? TUTMZoneRec{fix.ZoneLetter, fix.Zone} : chart_->ChartZone();
  return TENRec{v[0], v[1], v[2], zone.Band, zone.Zone};
}

// Rows count from 1 here, and callers pass currentRow() + 1. With no current row that is 0, which
// gives -1 like a row past the end. AddTargetRow puts the same -1 in a row that has no marker yet.
int64_t TbaKorNavForm::TargetRowMarker(int row) const {
  return row >= 1 && row <= int(targetRows_.size()) ? targetRows_[size_t(row - 1)] : -1;
}

// The test is written as !(depth > 0) so that a NaN depth ends as "n/a" along with zero and
// negative ones. The decimal is dropped above 100 of the unit shown, not of metres: 12.34 m reads
// "12.3m", and 40 m in feet is 131.23 and reads "131ft".
std::string TbaKorNavForm::TargetDepthText(double depth, bool imperial) {
  if (!(depth > 0)) return "n/a";
  const double v = imperial ? depth * kTargetsFeet : depth;
  const char *unit = imperial ? "ft" : "m";
  return QString::asprintf(v > 100 ? "%1.0f%s" : "%1.1f%s", v, unit).toStdString();
}

// The style is the marker's own coordinate system, not the one in the settings, so rows of one
// grid can differ in form. A system without a case of its own falls to the default and shows grid
// figures.
std::string TbaKorNavForm::TargetPositionText(const TTrackPoint &marker) {
  const TGeoRec &g = marker.GeoPos();
  const QString deg = QString::fromUtf8("\u00b0");
  switch (marker.CoordinateSystem()) {
  case csDecimalDegrees:
    return QString::asprintf("%2.4f   %2.4f", g.LatDeg + g.LatMin / 60, g.LonDeg + g.LonMin / 60).toStdString();
  case csDegreesMinutesSeconds: {
    // Splits decimal minutes into whole minutes and seconds: 30.5 minutes gives whole 30, and the
    // remaining 0.5 times 60 gives 30.00 seconds. Truncating first keeps the half minute from
    // being counted in both figures.
    const auto part = [&](const char *lead, double d, double m) {
      const double whole = std::trunc(m);
      return QString::asprintf(lead, d) + deg + QString::asprintf("%2.0f'", whole) +
             QString::asprintf(" %2.2f", (m - whole) * 60) + QChar('"');
    };
    return (part("%2.0f", g.LatDeg, g.LatMin) + QStringLiteral("  ") + part("%3.0f", g.LonDeg, g.LonMin)).toStdString();
  }
  case csDegreesDecimalminutes:
    return (QString::asprintf("%2.0f", g.LatDeg) + deg + QString::asprintf("%2.4f'", g.LatMin) +
            QChar(g.South ? 'S' : 'N') + QStringLiteral(" ") + QString::asprintf("   %3.0f", g.LonDeg) + deg +
            QString::asprintf("%2.4f'", g.LonMin) + QChar(g.West ? 'W' : 'E'))
        .toStdString();
  default: {
    const TENRec &e = marker.GridPos();
    return QString::asprintf("%8.2fE   %8.2fN", e.East, e.North).toStdString();
  }
  }
}

// --- The panel ---

void TbaKorNavForm::BuildTargetsPanel() {
  // The targets panel floats over the chart's right edge (docked: the
  // chart's full height); the thumbnail beside it.
  panTargets_ = new QWidget(chart_);
  panTargets_->setObjectName(QStringLiteral("panTargets"));
  panTargets_->setAutoFillBackground(true);
  auto *tl = new QVBoxLayout(panTargets_);
  tl->setContentsMargins(1, 1, 1, 1);
  grTargets_->setParent(panTargets_);
  grTargets_->setColumnCount(6);
  grTargets_->setHorizontalHeaderLabels({"ID", "Comment", "Position", "Time", "Depth", "Image"});
  grTargets_->verticalHeader()->setVisible(false);
  grTargets_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grTargets_->setSelectionMode(QAbstractItemView::SingleSelection);
  grTargets_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grTargets_->setColumnWidth(0, 24);
  grTargets_->setColumnWidth(2, 130);
  grTargets_->setColumnWidth(4, 44);
  grTargets_->setColumnWidth(5, 60);
  grTargets_->setMouseTracking(true);
  // QWidget::setParent hides the widget it moves, even one that was visible, so the grid has to be
  // shown again inside its new panel.
  grTargets_->setVisible(true);
  tl->addWidget(grTargets_);
  ClearTargetsGrid();
  panTargets_->setVisible(context_.VehicleMode);
  panThumbnail_ = new QWidget(chart_);
  panThumbnail_->setObjectName(QStringLiteral("panThumbnail"));
  panThumbnail_->setAutoFillBackground(true);
  panThumbnail_->resize(160, 120);
  auto *thl = new QVBoxLayout(panThumbnail_);
  thl->setContentsMargins(1, 1, 1, 1);
  auto *img = new QLabel(panThumbnail_);
  img->setObjectName(QStringLiteral("ImgThumbnail"));
  img->setAlignment(Qt::AlignCenter);
  thl->addWidget(img);
  panThumbnail_->setVisible(false);
  // Comes after both panels exist, because docking also places the thumbnail beside or below the
  // targets panel.
  DockTargetsPanel(false);

  auto *hover = new TKorNavTargetsHover(this, panTargets_);
  grTargets_->viewport()->installEventFilter(hover);
  grTargets_->installEventFilter(hover);
  panTargets_->installEventFilter(hover);
  connect(grTargets_, &QTableWidget::cellClicked, this, [this] { grTargetsClick(); });
  connect(grTargets_, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
    // The comment becomes writable; whole-row selection would hide the cell.
    if (column == 1) {
      // Opens the comment for editing. EndTargetCommentEdit undoes both settings, and the open
      // edit triggers also tell the itemChanged handler below that a change comes from the
      // operator.
      grTargets_->setSelectionBehavior(QAbstractItemView::SelectItems);
      grTargets_->setEditTriggers(QAbstractItemView::AllEditTriggers);
      if (QTableWidgetItem *cell = grTargets_->item(grTargets_->currentRow(), 1)) grTargets_->editItem(cell);
    }
  });
  connect(grTargets_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // FillTargetRow raises itemChanged too when it writes cells. With the triggers at
    // NoEditTriggers a change is taken as the program's own and is not written back to the marker.
    if (item->column() != 1 || grTargets_->editTriggers() == QAbstractItemView::NoEditTriggers) return;
    // grTargetsCellEdit counts columns and rows from 1, so the comment column, 1 in Qt's count, is
    // passed as 2.
    grTargetsCellEdit(2, item->row() + 1);
    EndTargetCommentEdit();
  });
  connect(grTargets_, &QTableWidget::currentCellChanged, this, [this] { EndTargetCommentEdit(); });
  // Enter keeps the typed comment and Escape puts the old one back (the
  // cell's editor does both); either way the comment is read-only again,
  // also when the text was left as it was.
  connect(grTargets_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { EndTargetCommentEdit(); });
  grDatum_->setRowCount(1);
  grDatum_->setRowHeight(0, 31);
  connect(grDatum_, &QTableWidget::cellClicked, this, [this] { grDatumClick(); });
  connect(grNavigation_, &QTableWidget::cellPressed, this,
          [this](int row, int column) { grNavigationClickCell(column + 1, row + 1); });
  connect(&diverAlarmTimer_, &QTimer::timeout, this, [this] { DiverAlarmTimerTimer(); });
  // The targets popup: safety zones, edit and delete.
  if (pmTargets_ && pmTargets_->actions().isEmpty()) {
    auto *zones = pmTargets_->addMenu(QStringLiteral("Safety Zone"));
    zones->setObjectName(QStringLiteral("pmTargetsSZ"));
    auto *group = new QActionGroup(zones);
    for (int i = 0; i < 9; ++i) {
      QAction *a = zones->addAction(QString::number(settings_.TargetZones[size_t(i)]) + "m");
      a->setCheckable(true);
      a->setData(i);
      group->addAction(a);
      // The handler keeps the entry's position and not its radius. It reads the radius from the
      // settings at the moment of the click, so a zone changed since the menu was built is applied
      // with its new value.
      connect(a, &QAction::triggered, this, [this, i] {
        const int64_t id = TargetRowMarker(grTargets_->currentRow() + 1);
        TTrackPointManager &m = chart_->Manager();
        if (TTrackPoint *p = m.FindPointById(TTrackPointManager::pkMarker, uint64_t(id), 0)) {
          p->SetIndex(settings_.TargetZones[size_t(i)]);
          m.UpdatePoint(TTrackPointManager::pkMarker, *p, m.IndexOfMarker(p));
          // Keeps the row's remembered zone in step with the marker, since aboutToShow ticks the
          // entry from this list and does not look at the marker.
          if (grTargets_->currentRow() >= 0 && grTargets_->currentRow() < int(targetZoneIdx_.size()))
            targetZoneIdx_[size_t(grTargets_->currentRow())] = i;
          chart_->update();
        }
      });
    }
    QAction *edit = pmTargets_->addAction(QStringLiteral("Edit Marker"));
    edit->setObjectName(QStringLiteral("pmTargetsEM"));
    connect(edit, &QAction::triggered, this, [this] { Editmarker1Click(); });
    QAction *del = pmTargets_->addAction(QStringLiteral("Delete Marker"));
    del->setObjectName(QStringLiteral("pmTargetsDM"));
    connect(del, &QAction::triggered, this, [this] { Deletemarker1Click(); });
    // The tick is set anew at each opening because one menu serves all rows. A row outside the
    // list, or no current row, falls back to the first entry.
    connect(pmTargets_, &QMenu::aboutToShow, this, [this, zones] {
      const int row = grTargets_->currentRow();
      const int zone = row >= 0 && row < int(targetZoneIdx_.size()) ? targetZoneIdx_[size_t(row)] : 0;
      if (zone < zones->actions().size()) zones->actions()[zone]->setChecked(true);
    });
  }
}

// The wish is stored even before the panel exists, because RefreshTargetsGrid reads targetsDocked_
// to decide whether rows are filled. The width is a third of the chart held between 60 and 360: a
// chart 900 wide gives 300, one 1500 wide gives 360 and not 500.
void TbaKorNavForm::DockTargetsPanel(bool docked) {
  targetsDocked_ = docked;
  if (!panTargets_) return;
  const int width = std::clamp(chart_->width() / 3, 60, 360);
  if (docked) {
    panTargets_->setGeometry(chart_->width() - width, 0, width, chart_->height());
  } else {
    panTargets_->setGeometry(chart_->width() - width, 0, width, kTargetsFloatHeight);
  }
  panTargets_->raise();
  if (panThumbnail_) {
    if (docked)
      panThumbnail_->move(panTargets_->x() - panThumbnail_->width(), 0);
    else
      panThumbnail_->move(chart_->width() - panThumbnail_->width(), panTargets_->height());
  }
}

void TbaKorNavForm::SizeTargetColumns() {
  // With the scroll bar the time gives its room to the comment. The
  // widths grow with the font beyond the designed 33 and 49 (66).
  const QFontMetrics fm(grTargets_->font());
  // Qt's item views draw text with the focus frame margin plus one pixel on each side, and 2
  // pixels are added to spare. A margin of 2 gives 2 * 3 + 2 = 8.
  const int pad = 2 * (grTargets_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grTargets_) + 1) + 2;
  const int time = std::max(33, std::max(fm.horizontalAdvance(QStringLiteral("23:59")),
                                         grTargets_->horizontalHeader()->fontMetrics().horizontalAdvance("Time")) +
                                    pad);
  const int comment = std::max(49, grTargets_->horizontalHeader()->fontMetrics().horizontalAdvance("Comment") + pad);
  const bool bar = grTargets_->verticalScrollBar()->isVisible();
  grTargets_->setColumnWidth(3, bar ? 0 : time);
  // With the bar shown, what the time column had gained over its designed 33 goes to the comment,
  // with 66 as the floor. Time 33 and comment 49 give 66; time 45 and comment 70 give 82.
  grTargets_->setColumnWidth(1, bar ? std::max(66, comment + time - 33) : comment);
}

// Leaves one blank row and not none: AddTargetRow copies the height of row 0 for the rows it adds,
// and uses this blank row for the first marker.
void TbaKorNavForm::ClearTargetsGrid() {
  grTargets_->clearContents();
  grTargets_->setRowCount(1);
  grTargets_->setRowHeight(0, kTargetRowHeight);
  auto *id = new QTableWidgetItem(QStringLiteral("1"));
  id->setBackground(kTargetsCream);
  grTargets_->setItem(0, 0, id);
}

// Grows the marker ids and zone indices together, so the two lists stay the same length, and adds
// a grid row only when the ids outnumber the rows. The first id takes the blank row already there;
// the second finds one row for two ids and adds the row numbered 2.
void TbaKorNavForm::AddTargetRow() {
  targetRows_.push_back(-1);
  targetZoneIdx_.push_back(0);
  if (grTargets_->rowCount() < int(targetRows_.size()) && !(targetRows_.size() == 1 && grTargets_->rowCount() == 1)) {
    const int r = grTargets_->rowCount();
    grTargets_->setRowCount(r + 1);
    grTargets_->setRowHeight(r, grTargets_->rowHeight(0));
    auto *id = new QTableWidgetItem(QString::number(r + 1));
    id->setBackground(kTargetsCream);
    grTargets_->setItem(r, 0, id);
  }
}

// Walks the markers in their order and counts only those that get a row. With a marker, its
// picture target and another marker, the first goes to row 1, the picture target is offered row 2
// but passes its picture back to row 1, and the last takes row 2. While the panel is not docked,
// no row is filled and only the columns are sized.
void TbaKorNavForm::RefreshTargetsGrid() {
  const int noted = std::max(0, grTargets_->currentRow());
  const TTrackPointManager &m = chart_->Manager();
  int i = 0;
  for (const auto &p : m.Markers()) {
    const bool skipped =
        p->SymbolKind() == TTrackPoint::skRange && !p->PictureFile().empty() && p->SymbolName().empty();
    if (targetsDocked_) FillTargetRow(int64_t(p->Id()), i + 1, i == noted && !skipped);
    if (!skipped) ++i;
  }
  SizeTargetColumns();
}

void TbaKorNavForm::LoadTargetPicture(int64_t markerId, int row) {
  const TTrackPoint *p = chart_->Manager().FindPointById(TTrackPointManager::pkMarker, uint64_t(markerId), 0);
  // Row 0 does occur: a picture target that comes first in the list has no row before it, and
  // FillTargetRow then passes 0. It is turned away here.
  if (!p || p->PictureFile().empty() || row < 1 || row > grTargets_->rowCount()) return;
  if (!QFileInfo::exists(QString::fromStdString(p->PictureFile()))) return;
  const QImage picture = TargetPicture(chart_->Manager(), p->PictureFile());
  if (picture.isNull()) return;
  auto *cell = new QTableWidgetItem;
  // The picture is fitted inside the cell with a pixel free on each side. A row 45 high and a
  // column 60 wide leave 58 by 43, in which a 160 by 120 picture becomes 57 by 43. The floor of 20
  // covers a very narrow column.
  const int h = grTargets_->rowHeight(row - 1) - 2, w = std::max(20, grTargets_->columnWidth(5) - 2);
  cell->setData(Qt::DecorationRole, QPixmap::fromImage(picture.scaled(w, h, Qt::KeepAspectRatio)));
  cell->setData(Qt::UserRole, QString::fromStdString(p->PictureFile()));
  grTargets_->setItem(row - 1, 5, cell);
}

// Looks the marker up by id, grows the lists until the row exists and then replaces its cells. The
// table owns its items and deletes the old one when setItem puts another in its place, so no item
// pointer may be kept across a fill.
void TbaKorNavForm::FillTargetRow(int64_t markerId, int row, bool select) {
  const TTrackPoint *p = chart_->Manager().FindPointById(TTrackPointManager::pkMarker, uint64_t(markerId), 0);
  if (!p || row < 1) return;
  // A picture target only lends its picture to the row before it.
  if (p->SymbolKind() == TTrackPoint::skRange && !p->PictureFile().empty() && p->SymbolName().empty()) {
    LoadTargetPicture(markerId, row - 1);
    return;
  }
  while (int(targetRows_.size()) < row) AddTargetRow();
  targetRows_[size_t(row - 1)] = markerId;
  // The marker stores a radius and not a place in the zone list, so the list is searched for an
  // equal radius. The first match wins, and a radius that is no longer in the settings shows as
  // the first zone.
  int zone = 0;
  for (size_t z = 0; z < settings_.TargetZones.size(); ++z)
    if (settings_.TargetZones[z] == p->Index()) {
      zone = int(z);
      break;
    }
  targetZoneIdx_[size_t(row - 1)] = zone;
  QStringList notes;
  for (const std::string &l : p->TextLines()) notes << QString::fromStdString(l);
  const auto set = [&](int col, const QString &text, bool editable) {
    auto *item = new QTableWidgetItem(text);
    if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    grTargets_->setItem(row - 1, col, item);
  };
  set(0, QString::number(row), false);
  set(1, notes.join(QChar(' ')), true);
  set(2, QString::fromStdString(TargetPositionText(*p)), false);
  set(3, QString::fromStdString(FormatDateTime("h:nn", p->TimeStamp())), false);
  set(4, QString::fromStdString(TargetDepthText(p->GridPos().Height, conKorNav1_->ImperialUnits())), false);
  LoadTargetPicture(markerId, row);
  if (select) {
    // The current cell has to be set before grTargetsClick, which takes its row from the grid and
    // has no row argument.
    grTargets_->setCurrentCell(row - 1, 0);
    grTargets_->scrollToItem(grTargets_->item(row - 1, 0));
    grTargetsClick();
    if (cbAutoCentre_->currentIndex() == 3) CentreOnSelection();
  }
}

int TbaKorNavForm::TargetRowAtPoint(int x, int y) const {
  const int heading = grTargets_->horizontalHeader()->height();
  if (y < heading || x > grTargets_->width() - 7) return -1;
  const bool bar = grTargets_->verticalScrollBar()->isVisible();
  // The height of row 0 stands for that of the other rows, which holds because AddTargetRow copies
  // it. The floor of 1 keeps the division below from dividing by zero.
  const int rowHeight = std::max(1, grTargets_->rowHeight(0));
  const int first = grTargets_->rowAt(0) + 1;
  // With a 25 pixel heading and rows of 45, y = 120 gives 95 / 45 = 2, so row 3 when nothing is
  // scrolled. With the bar shown and row 5 at the top, the same point is row 7.
  const int row = (y - heading) / rowHeight + (bar ? first : 1);
  if (row < 1 || row > grTargets_->rowCount()) return -1;
  // Only the image column answers. In a grid 360 wide with that column at 60 and a bar of 16 it
  // begins at x = 284, and a point left of it gives -1, which hides the thumbnail.
  const int left =
      grTargets_->width() - grTargets_->columnWidth(5) - (bar ? grTargets_->verticalScrollBar()->width() : 0);
  return x >= left ? row : -1;
}

// A row of -1 hides the thumbnail. A row beyond the known ids returns at once and leaves the
// thumbnail as it was.
void TbaKorNavForm::ShowTargetThumbnail(int row) {
  if (row > int(targetRows_.size())) return;
  bool shown = false;
  const TTrackPointManager &m = chart_->Manager();
  if (row >= 1) {
    const TTrackPoint *p = m.FindPointById(TTrackPointManager::pkMarker, uint64_t(targetRows_[size_t(row - 1)]), 0);
    if (p) {
      // A marker named "SonarWiz" carries its own picture. For others the picture is looked for on
      // the next marker in the list, matching the way a picture target lends its picture to the
      // row before it.
      const int index = m.IndexOfMarker(p) + (p->Name() == "SonarWiz" ? 0 : 1);
      const TTrackPoint *holder = index >= 0 && index < int(m.Markers().size()) ? m.GetMarker(index) : nullptr;
      if (holder && !holder->PictureFile().empty() &&
          QFileInfo::exists(QString::fromStdString(holder->PictureFile()))) {
        if (auto *img = panThumbnail_->findChild<QLabel *>(QStringLiteral("ImgThumbnail"))) {
          const QImage picture = TargetPicture(chart_->Manager(), holder->PictureFile());
          img->setPixmap(QPixmap::fromImage(picture.scaled(img->size(), Qt::KeepAspectRatio)));
          img->setProperty("PictureFile", QString::fromStdString(holder->PictureFile()));
        }
        shown = true;
      }
    }
  }
  panThumbnail_->setVisible(shown);
  if (shown) panThumbnail_->raise();
}

// --- Selection, range and bearing ---

void TbaKorNavForm::SetTargetSelectionLook(bool datumSelected) {
  const QString face = datumSelected ? TargetsWinColour(0xFFBE80).name() : QString();
  for (const char *name : {"panShip", "panShipX", "panShipY"})
    if (QWidget *w = Panel(name))
      w->setStyleSheet(datumSelected ? QStringLiteral("background-color: %1;").arg(face) : QString());
  QPalette pal = grTargets_->palette();
  pal.setColor(QPalette::Highlight, TargetsWinColour(datumSelected ? 0xF0FBFF : 0xFFBE80));
  grTargets_->setPalette(pal);
}

void TbaKorNavForm::grTargetsClick() {
  // Set before the centring below, since CentreOnSelection reads this flag to choose between the
  // marker and the vessel.
  targetMode_ = true;
  UpdateTargetRangeBearing(VehicleGridPosition(), true);
  SetTargetSelectionLook(false);
  if (QLabel *l = findChild<QLabel *>(QStringLiteral("pan_TargetRng"))) l->setText(QStringLiteral("Target Range"));
  if (QLabel *l = findChild<QLabel *>(QStringLiteral("pan_TargetBrg"))) l->setText(QStringLiteral("Target Bearing"));
  if (cbAutoCentre_->currentIndex() == 3) {
    CentreOnSelection();
    CentreOnSelection();
  }
  selectedMarker_ = TargetRowMarker(grTargets_->currentRow() + 1);
}

// The counterpart of grTargetsClick. It leaves selectedMarker_ and the grid's current row alone,
// so the row last chosen is still there when the operator returns to targets.
void TbaKorNavForm::grDatumClick() {
  targetMode_ = false;
  UpdateTargetRangeBearing(VehicleGridPosition(), false);
  SetTargetSelectionLook(true);
  if (QLabel *l = findChild<QLabel *>(QStringLiteral("pan_TargetRng"))) l->setText(QStringLiteral("Datum Range"));
  if (QLabel *l = findChild<QLabel *>(QStringLiteral("pan_TargetBrg"))) l->setText(QStringLiteral("Datum Bearing"));
  if (cbAutoCentre_->currentIndex() == 3) {
    CentreOnSelection();
    CentreOnSelection();
  }
}

// Measures from the given position to the selected marker or, in datum mode, to the vessel, and
// writes the texts, the frame colour and the shared nav target. In target mode without a current
// row it returns early and the earlier figures stay.
void TbaKorNavForm::UpdateTargetRangeBearing(const TENRec &position, bool targetMode) {
  const TTrackPointManager &m = chart_->Manager();
  const int row = grTargets_->currentRow() + 1;
  const TTrackPoint *marker = nullptr;
  if (targetMode) {
    if (row < 1) return;
    marker = m.FindPointById(TTrackPointManager::pkMarker, uint64_t(TargetRowMarker(row)), 0);
  }
  // The panels are framed in the colour of what they measure to: the
  // target's, or the ship's (its track's first point; black without one).
  const TColor32 frame = targetMode              ? (marker ? marker->Colour() : targetFrameColour_.rgba())
                         : m.ShipTrack().empty() ? TColor32(0xFF000000u)
                                                 : m.ShipTrack().front()->Colour();
  targetFrameColour_ = QColor::fromRgb(frame | 0xFF000000u);
  StyleTargetPanels();
  const bool imperial = conKorNav1_->ImperialUnits();
  std::string range = "0m", bearing = "0\u00b0";
  UpdateWorldTrackAvailable();
  // The vessel in the world where the markers are (on the ship-relative
  // chart its grid position there is 0, 0).
  const std::optional<TENRec> vesselAt = VesselWorldGrid();
  const TENRec vessel = vesselAt.value_or(TENRec{});
  // A position of 0, 0 counts as no position, and the vessel is then measured from instead. With
  // neither known, ref stays empty and the texts keep their starting zeros.
  std::optional<TENRec> ref;
  if (position.East != 0 || position.North != 0)
    ref = position;
  else if (vessel.East != 0 && vessel.North != 0)
    ref = vessel;
  double dE = 0, dN = 0;
  bool have = false;
  if (worldTrack_ && ref) {
    if (targetMode && marker && (marker->GridPos().East != 0 || marker->GridPos().North != 0)) {
      // A marker of another grid zone than the ship's is measured in the
      // ship's zone: the raw difference of two zones' eastings is hundreds
      // of kilometres.
      const TENRec &at = marker->GridPosInZone(TUTMZoneRec{ref->Band, ref->Zone}, chart_->Transform().Ellipsoid);
      dE = at.East - ref->East;
      dN = at.North - ref->North;
      have = true;
    } else if (!targetMode && vessel.East != 0 && vessel.North != 0) {
      TENRec at = vessel;
      if (vessel.Zone != ref->Zone || vessel.Band != ref->Band)
        UTMToUTMInZone(at, vessel, chart_->Transform().Ellipsoid, TUTMZoneRec{ref->Band, ref->Zone});
      dE = at.East - ref->East;
      dN = at.North - ref->North;
      have = true;
    }
  }
  TNavTargetRec record;
  if (have) {
    // Offsets of 30 east and 40 north give 50.0m or 164.0ft. The record keeps metres in either
    // case; feet are applied to the text only.
    record.Range = std::sqrt(dE * dE + dN * dN);
    range = imperial ? QString::asprintf("%.1fft", record.Range * kTargetsFeet).toStdString()
                     : QString::asprintf("%.1fm", record.Range).toStdString();
    // Two points at the same place have no direction between them, so the bearing text stays at
    // zero and the shared nav target is not replaced.
    if (dE != 0 || dN != 0) {
      record.Bearing = CartesianToPolar(dE, dN).Bearing;
      bearing = QString::asprintf("%.1f", record.Bearing).toStdString() + "\u00b0";
      WindowGlobals().SetNavTarget(record);
    }
  }
  targetRangeText_ = range;
  targetBearingText_ = bearing;
  if (QLabel *l = findChild<QLabel *>(QStringLiteral("pan_TargetRngVal"))) l->setText(QString::fromStdString(range));
  if (QLabel *l = findChild<QLabel *>(QStringLiteral("pan_TargetBrgVal"))) l->setText(QString::fromStdString(bearing));
}

void TbaKorNavForm::CentreOnSelection() {
  const TTrackPointManager &m = chart_->Manager();
  if (targetMode_) {
    if (targetRows_.empty()) return;
    // With no current row the first row's marker is centred on. A row whose marker is gone leaves
    // the chart where it is.
    const int row = grTargets_->currentRow() >= 0 ? grTargets_->currentRow() + 1 : 1;
    // Where the chart shows it: on the ship-relative chart its offset from
    // the ship.
    if (const TTrackPoint *p = m.FindPointById(TTrackPointManager::pkMarker, uint64_t(TargetRowMarker(row)), 0))
      chart_->CentreOn(chart_->MarkerOnChart(*p));
  } else if (const std::optional<TENRec> vessel = VesselWorldGrid()) {
    // On the ship-relative chart the vessel is its origin.
    chart_->CentreOn(chart_->IsRelativeChart() ? vesselGrid_ : *vessel);
  }
}

// One edit can end here several times, through the key, the changed item, the closing editor and
// the new current cell. It just sets two fixed values, so repeated calls do no harm.
void TbaKorNavForm::EndTargetCommentEdit() {
  grTargets_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grTargets_->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void TbaKorNavForm::grTargetsCellEdit(int column, int row) {
  if (column != 2) return;
  TTrackPointManager &m = chart_->Manager();
  TTrackPoint *p = m.FindPointById(TTrackPointManager::pkMarker, uint64_t(TargetRowMarker(row)), 0);
  QTableWidgetItem *cell = grTargets_->item(row - 1, 1);
  if (!p || !cell) return;
  // The whole comment becomes a single line. FillTargetRow joined the marker's lines with spaces
  // for the cell, so an edited two-line comment does not get its line break back.
  p->SetTextLines({cell->text().toStdString()});
  conKorNav1_->NotifyTrackPointEdit(m.IndexOfMarker(p));
}

// --- Sonar snapshots as picture targets ---

void TbaKorNavForm::AddSonarTarget(const TLLRec &pos, int32_t rangeMetres, int slot, double edgeA, double edgeB,
                                   double heading, const QImage &bitmap, bool gate, bool flagB, bool flagA,
                                   bool useHeading) {
  // Without the gate a snapshot is still made, provided the window is in vehicle mode and saving
  // of sonar bitmaps is on.
  if (!gate && !(context_.VehicleMode && settings_.SaveSonarBitmap)) return;
  const TColor32 colour = SetAlpha(WinColorToColor32(settings_.SonarSnapShotColour), settings_.SonarSnapShotOpacity);
  // The symbol's size is its full width: a range of 50 m gives 100. The marker editor halves it
  // again for display.
  const int size = int(Round(2.0 * rangeMetres));
  auto point = TTrackPoint::CreateSymbol(TTrackPoint::skRange, true, colour, colour, size);
  point->SetScale(chart_->YRes());
  point->SetSize(size);
  point->SetTimeStamp(Now());
  // In the chart's zone on a world chart; on the ship-relative chart,
  // whose zone is no place in the world, in its own.
  const TENRec grid = chart_->WorldGrid(pos);
  point->SetZone(grid.Band, grid.Zone);
  // The ellipsoid its grid position is on, which its latitude and longitude
  // (the targets grid's column, a marker file) are read back with.
  point->SetEllipsoid(uint8_t(chart_->ChartEllipsoid()));
  point->SetIsMarker(true);
  point->SetCoordinateSystem(TCoordinateSystem(std::min<uint8_t>(settings_.CoordinateSystem, 3)));
  const TConGlobals &g = WindowGlobals();
  // A valid slot takes the heading stored with that sonar plot, and the heading passed in is used
  // when the slot is out of range.
  const double h =
      !useHeading ? 0
                  : (slot >= 0 && slot < int(g.SonarPlots().size()) ? g.SonarPlots()[size_t(slot)].Heading : heading);
  // Each edge is scaled by 0.9 / 16 and turned by half a circle, then counted the other way with a
  // quarter turn added. Edges of 1600 and 0 with no heading give 270 and 180 here, and 180 and 270
  // for the sector.
  const int64_t a = Round(edgeA * 0.9 / 16 + 180) % 360, b = Round(edgeB * 0.9 / 16 + 180) % 360;
  point->SetSector(double(Round(360 - a - h + 90) % 360), double(Round(360 - b - h + 90) % 360));
  point->SetOutlined(flagA && gate);
  point->SetShowPicture(flagB && gate);
  // The snapshot keeps its own pixels; the chart shows it at the snapshot
  // opacity, which the marker editor may change later.
  if (!bitmap.isNull()) {
    point->SetPicture(bitmap.convertToFormat(QImage::Format_ARGB32));
    point->SetPictureAlpha(settings_.SonarSnapShotOpacity);
  }
  point->SetGridPosition(grid);
  TTrackPointManager &m = chart_->Manager();
  // The markers and their info are switched on so the new target can be seen, and the two buttons
  // are checked to agree with that.
  m.SetShowMarkers(true);
  m.ShowTargetInfo = true;
  if (auto *btn = findChild<QToolButton *>(QStringLiteral("sbToggleMarkers"))) btn->setChecked(true);
  if (auto *btn = findChild<QToolButton *>(QStringLiteral("sbShowTargetInfo"))) btn->setChecked(true);
  point->SetAlpha(128);
  point->SetName(QString::number(lastUnitFix_.Time, 'g', 15).toStdString());
  // The symbol is drawn before the point is handed over: after the std::move below, point is empty
  // and must not be used.
  point->RenderSymbol();
  m.AddPoint(TTrackPointManager::pkMarker, std::move(point), 0);
  chart_->update();
}

// Goes by position, not by id: the name is given to the last marker in the list, so it has to be
// called before another marker is added. If the last one is not of the range kind, nothing
// happens.
void TbaKorNavForm::SetLastTargetPicture(const std::string &fileName) {
  TTrackPointManager &m = chart_->Manager();
  if (m.Markers().empty()) return;
  TTrackPoint &last = *m.Markers().back();
  if (last.SymbolKind() != TTrackPoint::skRange) return;
  last.SetPictureFile(fileName);
  m.UpdatePoint(TTrackPointManager::pkMarker, last, int(m.Markers().size()) - 1);
}

// --- Unit alarms ---

void TbaKorNavForm::grNavigationClickCell(int column, int row) {
  // Column and row count from 1, as the grid's cells are named.
  if (column != 1 || row < 1 || row > grNavigation_->rowCount() || row > kNavRows) return;
  const int unit = navRowUnits_[size_t(row - 1)];
  // UnitStatus is indexed up to 255. Units above that, such as the 304 that SelectTrackedUnitItem
  // uses for INS, cannot be sent a command from here.
  if (unit < 0 || unit > 255) return;
  const auto &status = conKorNav1_->UnitStatus[size_t(unit)];
  TKor100PingRec entry;
  entry.UnitId = uint16_t(unit);
  entry.Interrogate = 1;
  entry.CodeLength = 16;
  entry.Code[0] = status[0];
  // Sends the code one above the unit's present one. In UpdateUnitAlarmStates 128 is the flashing
  // red and 129 the steady one, 130 the flashing green and 131 the steady one.
  entry.Code[1] = uint8_t(status[1] + 1);
  conKorNav1_->SendNavCommand(2, entry);
}

// Turns each unit's status code into a state that the timer reads. For codes 0 and 128 to 131 the
// state moves on only when the unit has a row, so a unit without one is tried again at the next
// call and coloured once it has a row.
void TbaKorNavForm::UpdateUnitAlarmStates() {
  for (int unit = 0; unit <= 255; ++unit) {
    const uint8_t code = conKorNav1_->UnitStatus[size_t(unit)][1];
    uint8_t &state = alarmStates_[size_t(unit)];
    const int row = NavRowOfUnit(unit);
    switch (code) {
    case 0:
      if (state != 0 && row >= 0) {
        SetStatusCellColour(row, kAlarmGreen);
        state = 0;
      }
      break;
    case 128:
    case 129:
    case 130:
    case 131: {
      const uint8_t next = code == 128 ? 1 : code == 129 ? 3 : code == 130 ? 4 : 5;
      // An unchanged state must not repaint the cell: the timer takes the phase of the flashing
      // from the cell's colour, and a repaint would reset it.
      if (state == next) break;
      if (!diverAlarmTimer_.isActive()) diverAlarmTimer_.start();
      if (row >= 0) {
        SetStatusCellColour(row, code <= 129 ? kAlarmRed : kAlarmGreen);
        state = next;
      }
      break;
    }
    case 132: {
      // The low battery is the reporting unit's: its reply can come after
      // another unit has been pinged.
      const int r = NavRowTaken(unit);
      if (r >= 0) {
        // Orange is set only from the idle state, so a low battery does not paint over an alarm in
        // progress. The "Low Batt" text is written either way.
        if (state == 0) {
          SetStatusCellColour(r, kAlarmOrange);
          state = 6;
        }
        SetGridCell(grNavigation_, r, 0, "Low Batt");
      }
      break;
    }
    default:
      break;
    }
  }
}

// Has no phase flag of its own: the cell's present background tells which colour comes next. State
// 1 swaps red and white, state 2 red and orange, state 4 green and white; other states keep their
// colour. A cell found orange in state 4 is left so.
void TbaKorNavForm::DiverAlarmTimerTimer() {
  for (int row = 0; row < grNavigation_->rowCount() && row < kNavRows; ++row) {
    const int unit = navRowUnits_[size_t(row)];
    if (unit < 0) continue;
    const uint8_t state = alarmStates_[size_t(std::clamp(unit, 0, 304))];
    QTableWidgetItem *cell = grNavigation_->item(row, 0);
    const QColor now = cell ? cell->background().color() : QColor();
    if (state == 1 || state == 2) {
      if (now == TargetsWinColour(kAlarmRed))
        SetStatusCellColour(row, state == 1 ? kAlarmWhite : kAlarmOrange);
      else
        SetStatusCellColour(row, kAlarmRed);
    } else if (state == 4 && now != TargetsWinColour(kAlarmOrange)) {
      SetStatusCellColour(row, now == TargetsWinColour(kAlarmGreen) ? kAlarmWhite : kAlarmGreen);
    }
  }
}

void TbaKorNavForm::SelectTrackedUnitItem() {
  if (!context_.VehicleMode || !cmbUnitID_) return;
  cmbUnitID_->clear();
  for (const std::string &u : ActiveUnitList()) cmbUnitID_->addItem(QString::fromStdString(u));
  cmbUnitID_->addItem(QStringLiteral("Auto"));
  // The first entry is the fallback for when no entry matches the tracked unit.
  cmbUnitID_->setCurrentIndex(0);
  for (int i = cmbUnitID_->count() - 1; i >= 0; --i) {
    const QString t = cmbUnitID_->itemText(i);
    // "INS" stands for unit 304, "Auto" keeps -1, and other texts lose their T, B and R before
    // they are read, so "T12" is unit 12. Counting down means the last of several entries for one
    // unit is chosen.
    int unit = -1;
    if (t == QLatin1String("INS"))
      unit = 304;
    else if (t != QLatin1String("Auto"))
      unit = QString(t).remove(QChar('T')).remove(QChar('B')).remove(QChar('R')).toInt();
    if (unit == SelectedUnitID) {
      cmbUnitID_->setCurrentIndex(i);
      break;
    }
  }
}
