/*
 * Shows live navigation and sensor readings below three icons and eight text boxes. Notification
 * lists in the globals call one method per source; it formats the values and passes them to
 * ShowValue, which fills the rows set to that quantity, or it fills the junction-box panels. Fresh
 * colours a panel and starts its countdown; Tick lowers the countdowns and greys what has had no
 * new value. The user's choices are stored in the globals. The constructor subscribes once the
 * widgets exist, and the destructor must undo each subscription.
 */
#include "shell/SideBarForm.h"

#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "logging/AuxProcessor.h"
#include "logging/CompassProcessor.h"
#include "logging/CoordinateEngine.h"
#include "logging/Geodesy.h"
#include "shell/IconFile.h"
#include "shell/LoadIconForm.h"
#include "shell/TextBoxEditForm.h"
#include "sonar/controls/AttitudeDisplay.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

// The resources of the shell library are linked in only when asked for.
static void InitShellResources() { Q_INIT_RESOURCE(ShellResources); }

namespace {

constexpr int kSideBarIconSize = 32;
constexpr int kMemoLines = 6;
// The property has two uses: on value panels and the memo it is the freshness countdown, on a
// row's combo box the row's index.
const char *const kTagProperty = "Tag";

QString Deg1(double v) { return QString::asprintf("%.1f\u00B0", v); }

// The background must be filled by the label itself, or the white Window colour would not show. A
// new panel has no Tag property, which reads as 0, so it counts as stale until Fresh is called.
QLabel *ValuePanel(QWidget *parent, const QString &text = QString()) {
  auto *l = new QLabel(text, parent);
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::WindowText, TSideBarFrm::FreshColour());
  l->setPalette(p);
  l->setMinimumHeight(TSideBarFrm::kRowHeight - 2);
  return l;
}

} // namespace

// The order is fixed: ShowValue compares a list position with a TQuantity, and the same position
// is stored in the globals as the row's choice. Inserting a name in the middle would shift both.
const QStringList &TSideBarFrm::QuantityNames() {
  static const QStringList names = {"Lat/Lon",  "Cog/Sog", "Hdg (Ship)", "Hdg (Sub)", "Pitch/Roll",
                                    "Altitude", "Depth",   "Turns",      "Cam Tilt",  "Heave"};
  return names;
}

// The resources have to be registered before the path is opened, else the image would be null.
// Icons 0 to 2 are sidebar0.svg to sidebar2.svg.
QImage TSideBarFrm::BuiltInIcon(int i) {
  InitShellResources();
  return QImage(QStringLiteral(":/shell/sidebar%1.svg").arg(i)).scaled(kSideBarIconSize, kSideBarIconSize);
}

// Each function runs its dialog to the end and returns false on cancel, before anything is applied
// or the file and index are written back, so the callers' values stay as they were.
TSideBarDialogs TSideBarDialogs::Modal() {
  TSideBarDialogs d;
  d.editTextBoxes = [](QWidget *parent, TConGlobals &globals) {
    TfrmTextBoxEdit dialog(globals, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.Apply();
    return true;
  };
  d.chooseIcon = [](QWidget *parent, const QImage &fallback, std::string &file, int &index) {
    TfrmLoadIcon dialog(parent);
    dialog.SetDefaultIcon(fallback);
    dialog.SetFileName(file);
    dialog.SetIconIndex(index);
    if (dialog.exec() != QDialog::Accepted) return false;
    file = dialog.FileName();
    index = dialog.IconIndex();
    return true;
  };
  return d;
}

TSideBarFrm::TSideBarFrm(const TAppFormArgs &args, TConGlobals &globals, TTimerList *timers, TAuxProcessor *jboxAux,
                         TCompassProcessor *jboxCompass, TSideBarDialogs dialogs)
    : TBasicAppForm(args), globals_(globals), jboxAux_(jboxAux), jboxCompass_(jboxCompass),
      dialogs_(std::move(dialogs)) {
  setWindowTitle(QStringLiteral("Sidebar"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);

  // Icons.
  auto *strip = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    QLabel *img = new QLabel(this);
    img->setObjectName(QStringLiteral("Image%1").arg(i + 1));
    img->setFixedSize(kSideBarIconSize + 4, kSideBarIconSize + 4);
    img->setAlignment(Qt::AlignCenter);
    // A QLabel has no double-click signal, so eventFilter picks the event up for the icons and, in
    // the same way, for the text boxes.
    img->installEventFilter(this);
    Image[size_t(i)] = img;
    strip->addWidget(img);
  }
  layout->addLayout(strip);

  // Text boxes.
  for (int k = 0; k < 8; ++k) {
    QLabel *t = ValuePanel(this);
    t->setObjectName(QStringLiteral("panTextBox%1").arg(k + 1));
    t->setToolTip(QStringLiteral("Double Click to Edit"));
    t->installEventFilter(this);
    panTextBox[size_t(k)] = t;
    layout->addWidget(t);
  }

  // Value rows.
  panSerInput = new QWidget(this);
  panSerInput->setObjectName(QStringLiteral("panSerInput"));
  panSerInput->setFocusPolicy(Qt::ClickFocus);
  auto *rows = new QVBoxLayout(panSerInput);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  layout->addWidget(panSerInput);

  // Junction-box auxiliary data.
  panAuxData = ValuePanel(this);
  panAuxData->setObjectName(QStringLiteral("panAuxData"));
  panAuxData->setToolTip(QStringLiteral("J-Box Aux Data"));
  panAuxData->hide();
  layout->addWidget(panAuxData);
  panAuxViewUnknown = new QWidget(this);
  auto *unknown = new QHBoxLayout(panAuxViewUnknown);
  unknown->setContentsMargins(0, 0, 0, 0);
  unknown->addWidget(new QLabel(QStringLiteral("  Unknown Aux Msg(s)"), panAuxViewUnknown), 1);
  btnAuxView = new QPushButton(QStringLiteral("View"), panAuxViewUnknown);
  unknown->addWidget(btnAuxView);
  panAuxViewUnknown->hide();
  layout->addWidget(panAuxViewUnknown);
  memAuxData = new QPlainTextEdit(this);
  memAuxData->setReadOnly(true);
  memAuxData->hide();
  layout->addWidget(memAuxData);
  gbAuxCompass = new QGroupBox(QStringLiteral(" J-Box Aux Compass "), this);
  auto *compass = new QGridLayout(gbAuxCompass);
  LabHeading = ValuePanel(gbAuxCompass, QStringLiteral("N/A"));
  LabPitch = ValuePanel(gbAuxCompass, QStringLiteral("N/A"));
  LabRoll = ValuePanel(gbAuxCompass, QStringLiteral("N/A"));
  const std::array<std::pair<const char *, QLabel *>, 3> values = {
      std::pair{"Heading", LabHeading}, {"Pitch", LabPitch}, {"Roll", LabRoll}};
  for (int r = 0; r < 3; ++r) {
    compass->addWidget(new QLabel(QString::fromLatin1(values[size_t(r)].first), gbAuxCompass), r, 0);
    compass->addWidget(values[size_t(r)].second, r, 1);
  }
  AttitudeDisp = new TAttitudeDisplay(gbAuxCompass);
  AttitudeDisp->setObjectName(QStringLiteral("AttitudeDisp"));
  // Works on a copy of the look, so settings not named here keep the control's own values.
  TAttitudeLook look = AttitudeDisp->Look();
  look.SkyColor = QColor(166, 202, 240); // sky blue
  look.GroundColor = QColor(128, 0, 0);  // maroon
  look.CompassOn = false;
  look.PitchRollOn = true;
  AttitudeDisp->SetLook(look);
  AttitudeDisp->setMinimumSize(80, 80);
  compass->addWidget(AttitudeDisp, 3, 0, 1, 2);
  gbAuxCompass->hide();
  layout->addWidget(gbAuxCompass);
  layout->addStretch(1);

  ToolBar = new QToolBar(this);
  actAddRow = ToolBar->addAction(QStringLiteral("+"));
  actAddRow->setToolTip(QStringLiteral("Add Row"));
  actDeleteRow = ToolBar->addAction(QStringLiteral("-"));
  actDeleteRow->setToolTip(QStringLiteral("Delete Row"));
  actGPSSetup = ToolBar->addAction(QStringLiteral("GPS"));
  actGPSSetup->setToolTip(QStringLiteral("GPS Setup"));
  actComSetup = ToolBar->addAction(QStringLiteral("Com"));
  actComSetup->setVisible(false);
  layout->addWidget(ToolBar);

  connect(actAddRow, &QAction::triggered, this, [this] { AddRowClick(); });
  connect(actDeleteRow, &QAction::triggered, this, [this] { DeleteRowClick(); });
  connect(actGPSSetup, &QAction::triggered, this, [this] { globals_.ShowGPSSetup(); });
  connect(btnAuxView, &QPushButton::clicked, this, [this] { btnAuxViewClick(); });

  // Icons, texts and rows are filled directly once, since the notifications below only report
  // later changes.
  LoadIcons();
  LoadTextBoxes();
  // The stored count has to be read before the loop, because AddRowClick writes the current row
  // count back. With 4 stored, the first row would set it to 1, and a loop reading it afresh would
  // stop there. The cap at kMaxRows matters too: AddRowClick adds nothing beyond it, so the loop
  // would not end.
  const int stored = std::min<int>(globals_.NumSerInputs(), kMaxRows);
  while (RowCount() < stored) AddRowClick();
  globals_.IconNotifyList.Add(this, [this](QObject *) { LoadIcons(); });
  globals_.TextBoxNotifyList.Add(this, [this](QObject *) { LoadTextBoxes(); });
  globals_.GPSNotifyList.Add(this, [this](QObject *) { GPSValues(); });
  globals_.ShipCompassNotifyList.Add(this, [this](QObject *) { ShipCompass(); });
  globals_.VehicleCompassNotifyList.Add(this, [this](QObject *) { VehicleCompass(); });
  globals_.AuxStringNotifyList.Add(this, [this](QObject *) { JBoxAuxData(); });
  globals_.AuxDataNotifyList.Add(this, [this](QObject *) { AuxDeviceData(); });
  globals_.ExtDepthNotifyList.Add(this, [this](QObject *) { ExtDepth(); });
  globals_.AltitudeNotifyList.Add(this, [this](QObject *) { Altitude(); });
  TimerClient = new TTimerClient(this);
  TimerClient->setObjectName(QStringLiteral("TimerClient"));
  TimerClient->SetTimerList(timers);
  TimerClient->OnTimer = [this](QObject *) { Tick(); };
  // Enabled last, when the panels that Tick walks through are all in place.
  TimerClient->SetEnabled(true);
}

TSideBarFrm::~TSideBarFrm() {
  // The timer stops first, so no Tick comes in during the teardown. The lists belong to the
  // globals and hold callbacks that capture this object; a list left out here would later call
  // into a destroyed form. A subscription added in the constructor needs its entry here.
  TimerClient->SetEnabled(false);
  for (TNotifyList *list :
       {&globals_.IconNotifyList, &globals_.TextBoxNotifyList, &globals_.GPSNotifyList, &globals_.ShipCompassNotifyList,
        &globals_.VehicleCompassNotifyList, &globals_.AuxStringNotifyList, &globals_.AuxDataNotifyList,
        &globals_.ExtDepthNotifyList, &globals_.AltitudeNotifyList})
    list->RemoveComponent(this);
}

// --- Rows ---

void TSideBarFrm::AddRowClick() {
  if (RowCount() >= kMaxRows) return;
  // The new row's index is the count before it is added. Rows come and go only at the end, so an
  // index captured by a row's handler stays right for as long as the row exists.
  const int index = RowCount();
  auto *row = new QWidget(panSerInput);
  row->setFixedHeight(kRowHeight);
  auto *h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(1);
  auto *list = new QComboBox(row);
  list->addItems(QuantityNames());
  // A stored choice outside the names is pulled to the nearest end: with ten names, 12 becomes 9
  // and -1 becomes 0.
  list->setCurrentIndex(std::clamp<int>(globals_.GetSerInput(index), 0, int(QuantityNames().size()) - 1));
  list->setProperty(kTagProperty, index);
  QLabel *value = ValuePanel(row);
  h->addWidget(list);
  h->addWidget(value, 1);
  panSerInput->layout()->addWidget(row);
  // activated is sent for a user's pick only, so setting the index in code does not run
  // RowListChange.
  connect(list, &QComboBox::activated, this, [this, index] { RowListChange(index); });
  // The three vectors run in parallel, one entry per row, and must grow and shrink together.
  rowPanels_.push_back(row);
  rowLists_.push_back(list);
  rowValues_.push_back(value);
  globals_.SetNumSerInputs(RowCount());
}

void TSideBarFrm::DeleteRowClick() {
  // At least one row stays.
  if (RowCount() < 2) return;
  // Deleting the row widget also deletes its combo box and value label, so their pointers are
  // dropped at once from the other two vectors. The row's stored choice is not touched here;
  // AddRowClick asks for it again.
  delete rowPanels_.back();
  rowPanels_.pop_back();
  rowLists_.pop_back();
  rowValues_.pop_back();
  globals_.SetNumSerInputs(RowCount());
}

void TSideBarFrm::RowListChange(int row) {
  const int choice = rowLists_[size_t(row)]->currentIndex();
  // Picking the same quantity again keeps the value on show. A real change blanks it, so that a
  // reading of the old quantity does not stand beside the new name until the next one arrives.
  if (choice != globals_.GetSerInput(row)) {
    globals_.SetSerInput(row, choice);
    rowValues_[size_t(row)]->setText(QStringLiteral(" "));
  }
  // Takes the keyboard focus off the list, so later key presses do not change the choice.
  panSerInput->setFocus();
}

// --- Freshness ---

int TSideBarFrm::Countdown(const QLabel *panel) { return panel->property(kTagProperty).toInt(); }

void TSideBarFrm::SetCountdown(QLabel *panel, int n) { panel->setProperty(kTagProperty, n); }

// The one way a value panel gets a reading: text, colour and countdown are set together, so a
// greyed panel recovers with its next value.
void TSideBarFrm::Fresh(QLabel *panel, const QString &text) {
  panel->setText(text);
  QPalette p = panel->palette();
  p.setColor(QPalette::WindowText, FreshColour());
  panel->setPalette(p);
  SetCountdown(panel, kFresh);
}

void TSideBarFrm::Grey(QLabel *panel) {
  QPalette p = panel->palette();
  p.setColor(QPalette::WindowText, StaleColour());
  panel->setPalette(p);
}

// A countdown of 2 falls to 1 and 0 on two ticks, and the third greys the panel. The text stays,
// so the last reading can still be seen.
void TSideBarFrm::CountDown(QLabel *panel) {
  if (Countdown(panel) <= 0)
    Grey(panel);
  else
    SetCountdown(panel, Countdown(panel) - 1);
}

// Several rows may show the same quantity and all are updated; when no row shows it, the value is
// dropped.
void TSideBarFrm::ShowValue(TQuantity q, const QString &text) {
  for (int r = 0; r < RowCount(); ++r)
    if (rowLists_[size_t(r)]->currentIndex() == q) Fresh(rowValues_[size_t(r)], text);
}

void TSideBarFrm::Tick() {
  for (int r = 0; r < RowCount(); ++r) {
    QLabel *v = rowValues_[size_t(r)];
    // A used-up row greys all rows with the same quantity, whatever their own countdowns. The next
    // ShowValue for that quantity makes them fresh together.
    if (Countdown(v) < 1) {
      const int q = rowLists_[size_t(r)]->currentIndex();
      for (int k = 0; k < RowCount(); ++k)
        if (rowLists_[size_t(k)]->currentIndex() == q) Grey(rowValues_[size_t(k)]);
    } else {
      SetCountdown(v, Countdown(v) - 1);
    }
  }
  // isHidden looks at the widget's own flag and not at its parents, so the countdowns go on while
  // the side bar itself is out of sight.
  if (!gbAuxCompass->isHidden())
    for (QLabel *l : {LabHeading, LabPitch, LabRoll}) CountDown(l);
  if (!panAuxData->isHidden()) CountDown(panAuxData);
  if (!memAuxData->isHidden()) {
    // The memo is no QLabel and draws its words in the palette's Text colour instead of
    // WindowText, so it needs its own countdown here.
    const int n = memAuxData->property(kTagProperty).toInt();
    QPalette p = memAuxData->palette();
    if (n <= 0) p.setColor(QPalette::Text, StaleColour());
    memAuxData->setPalette(p);
    if (n > 0) memAuxData->setProperty(kTagProperty, n - 1);
  }
}

// --- Icons and text boxes ---

void TSideBarFrm::LoadIcons() {
  for (int i = 0; i < 3; ++i) {
    const std::string file = globals_.GetIconFileName(i);
    // No icons in the file, or one that fails to load, leads to the built-in icon below, so a
    // place is not left with a null image.
    const int n = IconCount(file);
    QImage icon;
    if (n > 0) {
      // An index too large for the file is reset in the globals as well: with 4 icons, 6 becomes
      // 0.
      if (globals_.GetIconIndex(i) >= n) globals_.SetIconIndex(i, 0);
      icon = LoadIcon(file, globals_.GetIconIndex(i));
    }
    if (icon.isNull()) icon = BuiltInIcon(i);
    shownIcons_[size_t(i)] = icon;
    Image[size_t(i)]->setPixmap(
        QPixmap::fromImage(icon.scaled(kSideBarIconSize, kSideBarIconSize, Qt::KeepAspectRatio)));
  }
}

void TSideBarFrm::LoadTextBoxes() {
  // The globals number the text boxes from 1, the panel array from 0.
  for (int k = 1; k <= 8; ++k) panTextBox[size_t(k - 1)]->setText(FromCp1252(globals_.GetTextBox(k)));
}

void TSideBarFrm::TextBoxDblClick() {
  // The result is not needed: the labels change when TextBoxNotifyList calls LoadTextBoxes. The
  // dialog gets the whole globals, so it does not matter which box was clicked.
  if (dialogs_.editTextBoxes) dialogs_.editTextBoxes(this, globals_);
}

// The icon library beside the program when there is one, else the icon's
// own file.
void TSideBarFrm::ImageDblClick(int i) {
  const std::string lib = (QCoreApplication::applicationDirPath() + QStringLiteral("/ICONLIB.ICL")).toStdString();
  std::string file = QFileInfo::exists(QString::fromStdString(lib)) ? lib : globals_.GetIconFileName(i);
  int index = globals_.GetIconIndex(i);
  // The dialog changes the local file and index, which reach the globals only when it was
  // accepted.
  if (!dialogs_.chooseIcon || !dialogs_.chooseIcon(this, BuiltInIcon(i), file, index)) return;
  // The name goes before the index. LoadIcons resets an index that is too large for the current
  // file, so a reload between the two calls can only touch the old index, not the one just chosen.
  // The picture itself is changed by LoadIcons, not here.
  globals_.SetIconFileName(i, file);
  globals_.SetIconIndex(i, index);
}

bool TSideBarFrm::eventFilter(QObject *watched, QEvent *event) {
  // A double click on an icon or text box is consumed by returning true; other events and widgets
  // go on to the base form.
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (int i = 0; i < 3; ++i)
      if (watched == Image[size_t(i)]) {
        ImageDblClick(i);
        return true;
      }
    for (QLabel *t : panTextBox)
      if (watched == t) {
        TextBoxDblClick();
        return true;
      }
  }
  return TBasicAppForm::eventFilter(watched, event);
}

// --- Sources ---

void TSideBarFrm::GPSValues() {
  const TConGlobals &g = globals_;
  if (g.GPSPositionValid()) {
    // The position row shows either grid easting and northing or degrees and minutes, as the
    // globals choose. An invalid position writes nothing, so the old one stays and goes grey.
    if (g.LLtoEN()) {
      TENRec grid;
      if (g.IsUTM())
        LatLongToUTM(grid, g.GPSPosition(), g.Ellipsoid());
      else
        GIQLatLongToGrid(grid, g.GPSPosition(), 0);
      ShowValue(qLatLon, FromCp1252(FormatEasting(grid.East) + " " + FormatNorthing(grid.North)));
    } else {
      TDegMinRec dm;
      LatLongToDegMin(dm, g.GPSPosition());
      ShowValue(qLatLon, FromCp1252(FormatLatitudeDegMin(dm) + " " + FormatLongitudeDegMin(dm)));
    }
  }
  // Course and speed share one row, so both must be valid before it is written.
  if (g.GPSCourseValid() && g.GPSSpeedValid())
    ShowValue(qCogSog, FromCp1252(FormatCourse(g.GPSCourse()) + " " + FormatSpeedKnots(g.GPSSpeed())));
  // The ship's heading row is also written by ShipCompass; with both sources running, the later
  // one stands.
  if (g.GPSHeadingValid()) ShowValue(qHdgShip, FromCp1252(FormatHeading(g.GPSHeading())));
}

void TSideBarFrm::ShipCompass() {
  const TCompassRec &c = globals_.ShipCompass();
  if (c.Flags & TCompassRec::cfHeading) ShowValue(qHdgShip, Deg1(c.Heading));
}

void TSideBarFrm::VehicleCompass() {
  const TCompassRec &c = globals_.VehicleCompass();
  if (c.Flags & TCompassRec::cfHeading) ShowValue(qHdgSub, Deg1(c.Heading));
  // Pitch and roll share a row and are shown only as a pair; heading and heave each need just
  // their own flag.
  if ((c.Flags & TCompassRec::cfPitch) && (c.Flags & TCompassRec::cfRoll))
    ShowValue(qPitchRoll, Deg1(c.Pitch) + QLatin1Char(' ') + Deg1(c.Roll));
  if (c.Flags & TCompassRec::cfHeave) ShowValue(qHeave, QString::asprintf("%.2f", c.Heave));
}

void TSideBarFrm::AuxDeviceData() {
  // A copy, so the depth worked out below does not reach the globals until StoreAuxDataDepth is
  // called.
  TAuxDataRec a = globals_.AuxData();
  if (a.Depth.Present) ShowValue(qDepth, QString::asprintf("%.2fm", a.Depth.Value));
  if (a.Altitude.Present) ShowValue(qAltitude, QString::asprintf("%.2fm", a.Altitude.Value));
  if (a.Heading.Present) ShowValue(qHdgSub, Deg1(a.Heading.Value));
  // Comes after the measured depth on purpose of order: when a record holds both, the depth from
  // the pressure overwrites the other in the same row.
  if (a.Pressure.Present) {
    // The depth of the pressure is kept in the record.
    a.Depth.Value = globals_.PressureToDepth(a.Pressure.Value);
    globals_.StoreAuxDataDepth(a.Depth.Value);
    ShowValue(qDepth, QString::asprintf("%.2fm", a.Depth.Value));
  }
  // Two decimals, as the turns count is shown everywhere.
  if (a.Turns.Present) ShowValue(qTurns, QString::asprintf("%.2f", a.Turns.Value));
  if (a.CamTilt.Present) ShowValue(qCamTilt, Deg1(a.CamTilt.Value));
  if (a.Pitch.Present && a.Roll.Present)
    ShowValue(qPitchRoll, Deg1(a.Pitch.Value) + QLatin1Char(' ') + Deg1(a.Roll.Value));
}

void TSideBarFrm::ExtDepth() {
  // Shares the depth row with AuxDeviceData; the last source to report is the one shown.
  if (globals_.ExtDepthValid()) ShowValue(qDepth, QString::asprintf("%.2fm", globals_.ExtDepth()));
}

void TSideBarFrm::Altitude() {
  if (globals_.AltitudeValid()) ShowValue(qAltitude, QString::asprintf("%.2fm", globals_.Altitude()));
}

void TSideBarFrm::JBoxAuxData() {
  const std::string &text = globals_.LastAuxString();
  // Tries the junction-box compass first, then the auxiliary data, then the list of unknown
  // messages; the first that applies ends the method. Either processor may be null and is then
  // passed over.
  if (text.empty()) return;
  if (jboxCompass_ && jboxCompass_->IsValid()) {
    const TCompassRec &c = jboxCompass_->Rec;
    // Only the angles flagged in the record are refreshed. The others keep their text and go grey
    // through Tick, while the attitude picture holds its last angle.
    if (c.Flags & TCompassRec::cfHeading) {
      Fresh(LabHeading, Deg1(c.Heading));
      AttitudeDisp->SetCompass(c.Heading);
    }
    if (c.Flags & TCompassRec::cfPitch) {
      Fresh(LabPitch, Deg1(c.Pitch));
      AttitudeDisp->SetPitch(c.Pitch);
    }
    if (c.Flags & TCompassRec::cfRoll) {
      Fresh(LabRoll, Deg1(c.Roll));
      AttitudeDisp->SetRoll(c.Roll);
    }
    gbAuxCompass->show();
    return;
  }
  if (jboxAux_) {
    const TAuxDataRec &a = jboxAux_->Data;
    // One reading is shown, in the order depth, depth from pressure, altitude. A record with none
    // of these, such as a heading alone, leaves the text empty and is treated as unknown.
    QString shown;
    if (a.Depth.Present)
      shown = QString::asprintf("%.3fm", a.Depth.Value);
    else if (a.Pressure.Present)
      shown = QString::asprintf("%.2fm", globals_.PressureToDepth(a.Pressure.Value));
    else if (a.Altitude.Present)
      shown = QString::asprintf("%.2fm", a.Altitude.Value);
    if (!shown.isEmpty()) {
      Fresh(panAuxData, shown);
      panAuxData->show();
      return;
    }
  }
  // Nothing understood it: the bar, and the latest six in the memo.
  panAuxViewUnknown->show();
  // Lines are gathered only while the memo is open, so after View it starts with the next message.
  if (memAuxData->isHidden()) return;
  QStringList lines = memAuxData->toPlainText().split(QLatin1Char('\n'));
  // Splitting an empty text gives one empty string, which would stay as a blank first line.
  if (memAuxData->toPlainText().isEmpty()) lines.clear();
  // With six lines present the oldest goes, leaving five, and the new one makes six again.
  if (lines.size() > kMemoLines - 1) lines.removeFirst();
  std::string line = text;
  // The line feed is at the very end of a CR LF pair, so it has to go before the carriage return
  // can be found.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  lines << FromCp1252(line);
  memAuxData->setPlainText(lines.join(QLatin1Char('\n')));
  QPalette p = memAuxData->palette();
  p.setColor(QPalette::Text, FreshColour());
  memAuxData->setPalette(p);
  memAuxData->setProperty(kTagProperty, kFresh);
}

void TSideBarFrm::btnAuxViewClick() {
  memAuxData->setVisible(memAuxData->isHidden());
  // Read after the switch, so the caption names what the next click will do.
  btnAuxView->setText(memAuxData->isHidden() ? QStringLiteral("View") : QStringLiteral("Hide"));
}
