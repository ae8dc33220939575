/*
 * Shows the INS's measurements, message log and link state in a popup window. Each Show method
 * takes one kind of record and writes its values to the panels, several of which are fed by more
 * than one record, so the latest usable value stands. Values that fail a panel's check mostly
 * leave the old text in place. Two countdowns, run down by Tick, decide how long a status text and
 * the activity light last without new messages.
 */
#include "ins/PopupSolvaneDiagForm.h"

#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/widgets/LED.h"
#include "heads/controls/CfgControls.h"
#include "ins/ConSolvane.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace cfg;

namespace {

constexpr int kDesignedWidth = 520, kDesignedHeight = 420;
constexpr double kRateLimit = 999.0;
const char *const kNoComms = "No Comms";
const char *const kCommsOk = "Comms OK";

QString Fixed(double v, const char *pattern = "0.000") { return QString::fromStdString(FormatFloat(pattern, v)); }

// Shows v when it is a number and show(v) says so.
template <class Pred> void ShowIf(QLabel *panel, double v, Pred show) {
  // A rejected value leaves the panel as it was, so the text shown can be older than the latest
  // record. NaN has to be tested first only where show(v) would accept it; here it is ruled out
  // for all callers.
  if (std::isnan(v) || !show(v)) return;
  panel->setText(Fixed(v));
}

void ShowRate(QLabel *panel, double v) {
  ShowIf(panel, v, [](double x) { return std::fabs(x) <= kRateLimit; });
}

void ShowHeading(QLabel *panel, double v) {
  // Headings below 0.1 are not shown: 0.05 leaves the previous heading standing, while 360.0 is
  // accepted.
  ShowIf(panel, v, [](double x) { return x >= 0.1 && x <= 360.0; });
}

void ShowAngle(QLabel *panel, double v) {
  ShowIf(panel, v, [](double x) { return x >= -180.0 && x <= 180.0; });
}

void ShowDepth(QLabel *panel, double v) {
  // There is no lower limit, so a negative depth is shown as it is.
  ShowIf(panel, v, [](double x) { return x <= 9999.0; });
}

void ShowAltitude(QLabel *panel, double v) {
  if (std::isnan(v)) return;
  // Unlike the other helpers, this one replaces the text when the value is out of range: 1000.5
  // and -1 both give N/A, and 999.0 is still shown as a number.
  panel->setText(v > 999.0 || v < 0.0 ? QStringLiteral("N/A") : Fixed(v));
}

QGroupBox *Group(QWidget *parent, const char *name, const char *title, QGridLayout *&grid) {
  QGroupBox *g = NewGroup(parent, name, QString::fromUtf8(title));
  grid = new QGridLayout(g);
  grid->setContentsMargins(4, 2, 4, 4);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  return g;
}

QLabel *Row(QGridLayout *grid, int row, int col, const char *caption, const char *name, QLabel **captionOut = nullptr) {
  // The grid must already be installed on its group, as Group does, or there is no parent widget
  // for the label and panel.
  QWidget *parent = grid->parentWidget();
  auto *l = new QLabel(QString::fromUtf8(caption), parent);
  QLabel *p = NewPanel(parent, name);
  grid->addWidget(l, row, col);
  // A row takes two grid columns, so col is 0 for the left pair (0 and 1) and 2 for the right pair
  // (2 and 3).
  grid->addWidget(p, row, col + 1);
  if (captionOut) *captionOut = l;
  return p;
}

} // namespace

// Builds the whole window in code, then sets the starting state and starts the tick. node_ can be
// null, and each use of it here is guarded.
TfrmPopupSolvaneDiag::TfrmPopupSolvaneDiag(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConSolvane>(data)) {
  SetCaption(QStringLiteral("Pellix INS Diagnostics"));
  QWidget *c = Client();

  // Each Group call points g at its own new grid, so the Row calls that follow fill the group
  // created last; moving a Row past the next Group would put it in the wrong box.
  QGridLayout *g = nullptr;
  gbPosition = Group(c, "gbPosition", " Position Measurement ", g);
  panLatitude = Row(g, 0, 0, "Latitude", "panLatitude", &lblLatitude);
  panLongitude = Row(g, 1, 0, "Longitude", "panLongitude", &lblLongitude);
  panDepth = Row(g, 2, 0, "Depth", "panDepth");
  panAltitude = Row(g, 3, 0, "Altitude", "panAltitude");
  panFwdVel = Row(g, 0, 2, "Fwd Vel", "panFwdVel");
  panStbdVel = Row(g, 1, 2, "S/brd Vel", "panStbdVel");
  panDownVel = Row(g, 2, 2, "Down Vel", "panDownVel");
  {
    auto *usbl = new QHBoxLayout;
    usbl->setSpacing(2);
    usbl->addWidget(new QLabel(QStringLiteral("USBL ->"), gbPosition));
    usbl->addWidget(panUsbl1 = NewPanel(gbPosition, "panUsbl1"));
    usbl->addWidget(panUsbl2 = NewPanel(gbPosition, "panUsbl2"));
    usbl->addWidget(panUsbl3 = NewPanel(gbPosition, "panUsbl3"));
    g->addLayout(usbl, 4, 0, 1, 4);
  }

  gbInertial = Group(c, "gbInertial", " Inertial Measurement ", g);
  panHdgRate = Row(g, 0, 0, "Hdg Rate", "panHdgRate");
  panPitchRate = Row(g, 1, 0, "Pitch Rate", "panPitchRate");
  panRollRate = Row(g, 2, 0, "Roll Rate", "panRollRate");
  panXAccel = Row(g, 0, 2, "X Accel", "panXAccel");
  panYAccel = Row(g, 1, 2, "Y Accel", "panYAccel");
  panZAccel = Row(g, 2, 2, "Z Accel ", "panZAccel");

  gbAttitude = Group(c, "gbAttitude", " Attitude Sensor ", g);
  panHeading = Row(g, 0, 0, "Heading", "panHeading");
  panPitch = Row(g, 1, 0, "Pitch", "panPitch");
  panRoll = Row(g, 2, 0, "Roll", "panRoll");
  // The attitude group has three rows where the DVL group has a fourth for its beams; the stretch
  // takes up the spare height below them.
  g->setRowStretch(3, 1);

  gbDvl = Group(c, "gbDvl", " DVL Velocity Data ", g);
  panDvlHdgRate = Row(g, 0, 0, "Hdg Rate", "panDvlHdgRate");
  panDvlPitchRate = Row(g, 1, 0, "Pitch Rate", "panDvlPitchRate");
  panDvlRollRate = Row(g, 2, 0, "Roll Rate", "panDvlRollRate");
  panXVel = Row(g, 0, 2, "X Velocity", "panXVel");
  panYVel = Row(g, 1, 2, "Y Velocity", "panYVel");
  panZVel = Row(g, 2, 2, "Z Velocity ", "panZVel");
  {
    auto *beams = new QHBoxLayout;
    beams->setSpacing(2);
    beams->addWidget(new QLabel(QStringLiteral("Beam Altitudes (x4):"), gbDvl));
    beams->addWidget(panBeam1 = NewPanel(gbDvl, "panBeam1"));
    beams->addWidget(panBeam2 = NewPanel(gbDvl, "panBeam2"));
    beams->addWidget(panBeam3 = NewPanel(gbDvl, "panBeam3"));
    beams->addWidget(panBeam4 = NewPanel(gbDvl, "panBeam4"));
    g->addLayout(beams, 3, 0, 1, 4);
  }
  // The attitude and DVL groups share one place; one shows at a time.
  for (QGroupBox *box : {gbAttitude, gbDvl}) {
    // A hidden box keeps its room in the layout, so switching between the two does not resize or
    // shift the rest of the window.
    QSizePolicy sp = box->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    box->setSizePolicy(sp);
  }

  panStatus = NewPanel(c, "panStatus");
  panStatus->setAlignment(Qt::AlignCenter);
  ledActivity = new TLED(c);
  ledActivity->setObjectName(QStringLiteral("ledActivity"));
  ledActivity->SetLEDColour(LED_Green);
  ledActivity->SetLEDState(LED_Off);
  ledActivity->setFixedSize(ledActivity->sizeHint());

  auto memo = [c](const char *name) {
    auto *m = new QPlainTextEdit(c);
    m->setObjectName(QString::fromUtf8(name));
    m->setReadOnly(true);
    // The oldest lines fall out once the limit is reached, which bounds the memory of a window
    // left open.
    m->setMaximumBlockCount(kLogLines);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setMinimumHeight(m->fontMetrics().lineSpacing() * 4);
    return m;
  };
  memTx = memo("memTx");
  memRx = memo("memRx");
  btnClose = NewButton(c, "btnClose", QStringLiteral("Close"));

  auto *top = new QVBoxLayout(c);
  top->setContentsMargins(4, 4, 4, 4);
  top->setSpacing(4);
  top->addWidget(gbPosition);
  auto *mid = new QGridLayout;
  mid->setSpacing(4);
  mid->addWidget(gbInertial, 0, 0);
  mid->addWidget(gbAttitude, 0, 1);
  mid->addWidget(gbDvl, 0, 1);
  top->addLayout(mid);
  auto *status = new QHBoxLayout;
  status->addWidget(ledActivity);
  status->addWidget(panStatus, 1);
  top->addLayout(status);
  auto *logs = new QGridLayout;
  logs->setSpacing(2);
  logs->addWidget(new QLabel(QStringLiteral("Tx ->"), c), 0, 0);
  logs->addWidget(new QLabel(QStringLiteral("Rx <-"), c), 0, 1);
  logs->addWidget(memTx, 1, 0);
  logs->addWidget(memRx, 1, 1);
  top->addLayout(logs, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  top->addLayout(buttons);
  // The designed size is only a lower bound: larger fonts can make the layout need more, and then
  // the larger width or height is taken.
  const QSize need = top->minimumSize();
  SetClientSize(std::max(kDesignedWidth, need.width()), std::max(kDesignedHeight, need.height()));

  ShowGroups(true);
  SetStatus(QString::fromLatin1(kNoComms), ErrorColour());
  // With a node, closing goes through ShowDiag so that the node takes part in it; without one the
  // window releases itself.
  connect(btnClose, &QPushButton::clicked, this, [this] {
    if (node_)
      node_->ShowDiag(false);
    else
      Release();
  });
  // The tick is enabled last, after the panels and the light that Tick uses exist, and after it
  // has joined the node's timer list when there is a node.
  tick_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { Tick(); });
  if (node_) tick_->SetTimerList(node_->TimerList());
  tick_->SetEnabled(true);
}

// Stops the tick before the members it works on are torn down.
TfrmPopupSolvaneDiag::~TfrmPopupSolvaneDiag() { tick_->SetEnabled(false); }

QString TfrmPopupSolvaneDiag::StatusText() const { return panStatus->text(); }

void TfrmPopupSolvaneDiag::SetStatus(const QString &text, const QColor &colour) {
  panStatus->setText(text);
  QPalette p = panStatus->palette();
  p.setColor(QPalette::WindowText, colour);
  panStatus->setPalette(p);
}

// Adds one line to the Tx or Rx log; a code without a name is logged as its decimal number. A sent
// code up to cmdSave also restarts the status hold, during which MarkActivity leaves other texts
// than No Comms alone.
void TfrmPopupSolvaneDiag::LogMessage(uint16_t code, bool sent) {
  std::string name = solvane::CodeName(code, sent);
  if (name.empty()) name = std::to_string(code);
  (sent ? memTx : memRx)->appendPlainText(QString::fromStdString(name));
  // A configuration command keeps an error it may have caused in view.
  if (sent && code <= solvane::cmdSave) statusHold_ = kHoldTicks;
}

// The id is tried as an INS error first, then as the checksum marker 0x9999, and otherwise shown
// in hex, so an id of 0x42 with no error text reads "Unhandled Msg: $42". Both holds start
// together: if nothing else arrives they end on the same tick, and No Comms is what remains.
void TfrmPopupSolvaneDiag::ShowUnknownId(uint16_t id) {
  QString text;
  const std::string error = solvane::ErrorText(id);
  if (!error.empty())
    text = QString::fromStdString(error);
  else if (id == 0x9999)
    text = QStringLiteral("Checksum Fail on Rx");
  else
    text = QStringLiteral("Unhandled Msg: $") + QString::fromStdString(IntToHex(id, 2));
  SetStatus(text, ErrorColour());
  statusHold_ = kHoldTicks;
  activityHold_ = kHoldTicks;
}

// Restarts the activity hold on each call, so No Comms appears only after kHoldTicks ticks without
// one. No Comms is replaced at once, even while a status hold is running.
void TfrmPopupSolvaneDiag::MarkActivity() {
  // An error in view stays until its hold ends.
  if (statusHold_ == 0 || panStatus->text() == QLatin1String(kNoComms))
    SetStatus(QString::fromLatin1(kCommsOk), OkColour());
  ledActivity->SetLEDState(LED_On);
  activityHold_ = kHoldTicks;
}

// Each hold acts once, on the tick that takes it from 1 to 0, and does nothing while at 0. The
// status hold is handled first, so when both end together its blank text is overwritten by No
// Comms. A blanked status stays blank until the next activity or the end of the activity hold.
void TfrmPopupSolvaneDiag::Tick() {
  if (statusHold_ > 0 && --statusHold_ == 0 && panStatus->text() != QLatin1String(kCommsOk))
    SetStatus(QString(), OkColour());
  if (activityHold_ > 0 && --activityHold_ == 0) {
    SetStatus(QString::fromLatin1(kNoComms), ErrorColour());
    ledActivity->SetLEDState(LED_Off);
  }
}

void TfrmPopupSolvaneDiag::ShowGroups(bool attitude) {
  gbAttitude->setVisible(attitude);
  gbDvl->setVisible(!attitude);
}

void TfrmPopupSolvaneDiag::SetCoordLabels(bool relative) {
  // ShowPosition reads this flag, so captions and number format change together; values already in
  // the panels stay until the next record.
  relative_ = relative;
  lblLatitude->setText(relative ? QStringLiteral("X (N)") : QStringLiteral("Latitude"));
  lblLongitude->setText(relative ? QStringLiteral("Y (E)") : QStringLiteral("Longitude"));
}

// Out-of-range values show zero instead of keeping the old text: a relative 1200 or a latitude of
// 95 both read 0.000. Absolute positions have five decimals, relative ones three.
void TfrmPopupSolvaneDiag::ShowPosition(QLabel *panel, double v, double absLimit) {
  if (std::isnan(v)) return;
  if (relative_)
    panel->setText(std::fabs(v) <= 1000.0 ? Fixed(v) : Fixed(0));
  else
    panel->setText(std::fabs(v) <= absLimit ? Fixed(v, "0.00000") : Fixed(0));
}

void TfrmPopupSolvaneDiag::ShowFullData(const TSTAT_Full_Data &r) {
  ShowPosition(panLatitude, r.Double(0), 90.0);
  ShowPosition(panLongitude, r.Double(1), 180.0);
  ShowDepth(panDepth, r.Double(2));
  ShowAltitude(panAltitude, r.Double(3));
  ShowHeading(panHeading, r.Double(4));
  ShowAngle(panPitch, r.Double(5));
  ShowAngle(panRoll, r.Double(6));
}

// Only the velocities, doubles 4 to 6, are taken from this record.
void TfrmPopupSolvaneDiag::ShowPositionData(const TSTAT_Position_Data &r) {
  ShowRate(panFwdVel, r.Double(4));
  ShowRate(panStbdVel, r.Double(5));
  ShowRate(panDownVel, r.Double(6));
}

void TfrmPopupSolvaneDiag::ShowAttitudeData(const TSTAT_Att_Data &r) {
  ShowHeading(panHeading, r.Double(0));
  ShowAngle(panPitch, r.Double(1));
  ShowAngle(panRoll, r.Double(2));
  ShowRate(panHdgRate, r.Double(3));
  ShowRate(panPitchRate, r.Double(4));
  ShowRate(panRollRate, r.Double(5));
}

void TfrmPopupSolvaneDiag::ShowImuData(const TSTAT_Imu_Data &r) {
  ShowRate(panXAccel, r.Double(1));
  ShowRate(panYAccel, r.Double(2));
  ShowRate(panZAccel, r.Double(3));
}

// Here the values are addressed by offset, not by index: they start at 1 and step by 8, the size
// of a double, giving 1, 9, 17 up to 41.
void TfrmPopupSolvaneDiag::ShowVelData(const TSTAT_Vel_Data &r) {
  ShowRate(panXVel, r.DoubleAt(1));
  ShowRate(panYVel, r.DoubleAt(9));
  ShowRate(panZVel, r.DoubleAt(17));
  ShowRate(panDvlHdgRate, r.DoubleAt(25));
  ShowRate(panDvlPitchRate, r.DoubleAt(33));
  ShowRate(panDvlRollRate, r.DoubleAt(41));
}

// Writes the same three velocity panels as ShowVelData, so whichever record came last is seen.
void TfrmPopupSolvaneDiag::ShowDvlData(const TSTAT_Dvl_Data &r) {
  ShowRate(panXVel, r.Double(2));
  ShowRate(panYVel, r.Double(3));
  ShowRate(panZVel, r.Double(4));
  QLabel *beams[] = {panBeam1, panBeam2, panBeam3, panBeam4};
  // Beams 1 to 4 are doubles 5 to 8; a negative altitude leaves that beam's last value standing.
  for (size_t i = 0; i < 4; ++i) ShowIf(beams[i], r.Double(5 + i), [](double x) { return x >= 0.0; });
}

// The solution's doubles: roll, pitch, heading, the three rates, east
// (longitude), north (latitude), depth, two further values, the three
// velocities, the three accelerations; the altitude is double 19.
void TfrmPopupSolvaneDiag::ShowNavSoln(const TSTAT_Nav_soln &r) {
  // Roll comes first here, while ShowFullData and ShowAttitudeData read heading, pitch, roll; the
  // indexes cannot be carried over between them.
  ShowAngle(panRoll, r.Double(0));
  ShowAngle(panPitch, r.Double(1));
  ShowHeading(panHeading, r.Double(2));
  ShowRate(panHdgRate, r.Double(3));
  ShowRate(panPitchRate, r.Double(4));
  ShowRate(panRollRate, r.Double(5));
  // Longitude precedes latitude in this record, the reverse of ShowFullData, and each needs its
  // own limit of 180 or 90.
  ShowPosition(panLongitude, r.Double(6), 180.0);
  ShowPosition(panLatitude, r.Double(7), 90.0);
  ShowDepth(panDepth, r.Double(8));
  ShowRate(panFwdVel, r.Double(11));
  ShowRate(panStbdVel, r.Double(12));
  ShowRate(panDownVel, r.Double(13));
  ShowRate(panXAccel, r.Double(14));
  ShowRate(panYAccel, r.Double(15));
  ShowRate(panZAccel, r.Double(16));
  ShowAltitude(panAltitude, r.Double(19));
}

void TfrmPopupSolvaneDiag::ShowUSBLPosition(double a, double b, double c, bool relative) {
  // Nothing is shown while the window reports No Comms, so the USBL panels keep their earlier
  // values until the link is active again.
  if (panStatus->text() == QLatin1String(kNoComms)) return;
  // The pattern applies to the first two values; the third has three decimals in either mode. A
  // NaN skips its own panel without holding back the others.
  const char *pattern = relative ? "0.000" : "0.00000";
  QLabel *panels[] = {panUsbl1, panUsbl2, panUsbl3};
  const double v[] = {a, b, c};
  for (size_t i = 0; i < 3; ++i)
    if (!std::isnan(v[i])) panels[i]->setText(Fixed(v[i], i == 2 ? "0.000" : pattern));
}
