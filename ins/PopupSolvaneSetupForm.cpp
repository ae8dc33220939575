/*
 * Builds the INS setup popup and carries values between its controls and the node. FillControls
 * copies the node's settings into the controls, and ReadControls builds a configuration from them
 * that goes back only on "Save Config", while the comms mode, data choices and option boxes reach
 * the node as soon as the user changes them. Code that sets controls first turns changes off, so
 * the handlers do not take a fill for an edit. Four panels share one place and one exit button
 * steps back through them. Calibration runs through a wizard whose view is redrawn after each
 * step, and a shared tick ages the status lamps.
 */
#include "ins/PopupSolvaneSetupForm.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/LED.h"
#include "core/widgets/RadioGroup.h"
#include "heads/controls/CfgControls.h"
#include "ins/ConSolvane.h"
#include "ins/PopupSolvaneDiagForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace cfg;

namespace {

// The smallest client size; the constructor goes beyond it when the layout needs more room.
constexpr int kSolvaneSetupWidth = 460, kSolvaneSetupHeight = 330;
// These texts are data as well as captions: FillControls finds a rate by its text and ReadControls
// parses the text back to a number.
const QStringList kBauds = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};
// ReadControls takes the first character as the number of bits, so each entry must begin with its
// digit.
const QStringList kDataBits = {"8 Bits", "7 Bits", "6 Bits", "5 Bits"};
const QStringList kParities = {"None", "Odd", "Even"};
// FillControls and ReadControls map these by position: 0 is one bit, 1 is kStopBits15, 2 is two
// bits. A new order here needs both changed.
const QStringList kStopBits = {"1 Bit", "1.5 Bits", "2 Bits"};
const QStringList kTimeouts = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
const QStringList kPowers = {"Power Off", "Power On"};
// The degree signs lie outside ASCII, so the label decodes this text with fromUtf8 and not with
// fromLatin1 as the other captions do.
const char *const kInstructions =
    "Instructions: To commence, click 'Start Calibration'. 16 good samples are required at approx 22.5\u00B0 "
    "increments (+/- 5\u00B0). For each sample, ensure unit is stationary and press 'Take Sample # '.";

// Keeps the order of kDeviceNames, because ReadControls stores the list index as the port's device
// type.
QStringList DeviceNames() {
  QStringList l;
  for (const char *n : solvane::kDeviceNames) l << QString::fromLatin1(n);
  return l;
}

QString Score(double v) { return QString::fromStdString(FormatFixed(v, 2)); }

// Makes a lamp that starts off. The true colour set here is the one SetLed reads back when a
// status is good, so a lamp made without it would not light green.
TLED *Lamp(QWidget *parent, const char *name) {
  auto *led = new TLED(parent);
  led->setObjectName(QString::fromLatin1(name));
  led->SetLEDColour(LED_Yellow);
  led->SetLEDTrueColour(LED_Green);
  led->SetLEDState(LED_Off);
  led->setFixedSize(led->sizeHint());
  return led;
}

} // namespace

// The index is what the configuration stores, so the order is fixed. The first angle picks a group
// of four and the last one the place within it: index 6 is group 1, place 2, "90,0,180". The
// orientation picture takes the index apart in the same way.
const char *const TfrmPopupSolvaneSetup::kOrientations[16] = {
    "0,0,0",   "0,0,90",   "0,0,180",   "0,0,270",   "90,0,0",   "90,0,90",   "90,0,180",   "90,0,270",
    "-90,0,0", "-90,0,90", "-90,0,180", "-90,0,270", "-180,0,0", "-180,0,90", "-180,0,180", "-180,0,270",
};

// --- The orientation picture ---

TOrientationPicture::TOrientationPicture(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("imgOrientation"));
  setMinimumSize(56, 56);
}

// An index outside 0 to 15 is ignored and the picture keeps the last valid one, so paintEvent can
// rely on the range. The same index again causes no repaint.
void TOrientationPicture::SetOrientation(int index) {
  if (index < 0 || index > 15 || index == index_) return;
  index_ = index;
  update();
}

void TOrientationPicture::paintEvent(QPaintEvent *) {
  // The unit seen from above: an arrow along its forward axis turned by the
  // heading; filled when upright, open when upside down, with a bar across
  // when it lies on its side.
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setRenderHint(QPainter::Antialiasing);
  // Index 13 gives roll 3 and heading 1, which is "-180,0,90": an open arrow pointing right. Rolls
  // 1 and 2 are the entries at 90 and -90.
  const int roll = index_ / 4, heading = index_ % 4;
  // Leaves a margin of 4 pixels on each side for the pen; at the minimum size of 56 the circle is
  // 48 across.
  const double side = std::min(width(), height()) - 8.0;
  // The origin moves to the centre before the rotation, so the arrow turns about the middle of the
  // circle and not about a corner.
  p.translate(width() / 2.0, height() / 2.0);
  p.setPen(QPen(Qt::gray, 1));
  p.drawEllipse(QPointF(0, 0), side / 2, side / 2);
  p.rotate(90.0 * heading);
  QPainterPath arrow;
  // The y axis points down, so a negative y puts the tip at the top for heading 0. Positive angles
  // turn clockwise, and each heading step adds a quarter turn.
  arrow.moveTo(0, -side / 2 + 3);
  arrow.lineTo(side / 5, side / 6);
  arrow.lineTo(0, side / 12);
  arrow.lineTo(-side / 5, side / 6);
  arrow.closeSubpath();
  p.setPen(QPen(Qt::darkBlue, 2));
  p.setBrush(roll == 3 ? Qt::NoBrush : QBrush(Qt::darkBlue));
  p.drawPath(arrow);
  if (roll == 1 || roll == 2) {
    p.setPen(QPen(Qt::red, 3));
    // The painter is still rotated, so the bar keeps its side of the arrow at every heading: to
    // the right of the forward axis for roll 1, to the left for roll 2.
    const double x = roll == 1 ? side / 3 : -side / 3;
    p.drawLine(QPointF(x, -side / 6), QPointF(x, side / 6));
  }
}

// --- The popup ---

TfrmPopupSolvaneSetup::TfrmPopupSolvaneSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConSolvane>(data)), wizard_({[this] {
                                                                              // The wizard reaches the node through these four
                                                                              // callbacks. Each one tests node_ when it is called,
                                                                              // so without a node it does nothing.
                                                                              if (node_) node_->EnterCalibration();
                                                                            },
                                                                            [this] {
                                                                              if (node_) node_->TakeCalSample();
                                                                            },
                                                                            [this] {
                                                                              if (node_) node_->RequestCalStatus();
                                                                            },
                                                                            [this](bool accept) {
                                                                              if (node_) node_->ExitCalibration(accept);
                                                                            }}) {
  SetCaption(QStringLiteral("Pellix INS Setup"));
  QWidget *c = Client();

  // Options.
  pnlOptions = NewGroup(c, "pnlOptions", QStringLiteral("Main Options"));
  {
    auto *g = new QGridLayout(pnlOptions);
    g->setContentsMargins(4, 2, 4, 4);
    g->setSpacing(3);
    cmbCommsMode = NewList(pnlOptions, "cmbCommsMode", {"Serial Port", "Ethernet", "Sonar Aux Port"});
    lblData = new QLabel(QStringLiteral("Data"), pnlOptions);
    lblData->setObjectName(QStringLiteral("lblData"));
    cmbStatSel = NewList(pnlOptions, "cmbStatSel", {"Full, Attitude", "Full, DVL"});
    cmbDataRate = NewList(pnlOptions, "cmbDataRate", {"1Hz", "2Hz", "3Hz", "4Hz", "5Hz"});
    cbGetDVL = NewCheck(pnlOptions, "cbGetDVL", QStringLiteral("Get DVL"));
    cbPlotAll = NewCheck(pnlOptions, "cbPlotAll", QStringLiteral("Also Plot USBL Trail"));
    cbShowPanel = NewCheck(pnlOptions, "cbShowPanel", QStringLiteral("Show Status Panel"));
    cbEnabled = NewCheck(pnlOptions, "cbEnabled", QStringLiteral("Pellix INS Enabled"));
    panRevision = NewPanel(pnlOptions, "panRevision");
    panRevision->setToolTip(QStringLiteral("Firmware Revision"));
    butChangeConfig = NewButton(pnlOptions, "butChangeConfig", QStringLiteral("Change Configuration"));
    butCalMode = NewButton(pnlOptions, "butCalMode", QStringLiteral("Enter Calibration Mode"));
    butZero = NewButton(pnlOptions, "butZero", QStringLiteral("Zero the Depth"));
    butResetTrips = NewButton(pnlOptions, "butResetTrips", QStringLiteral("Reset Trips"));
    butResetPosition = NewButton(pnlOptions, "butResetPosition", QStringLiteral("Reset Position"));
    butReboot = NewButton(pnlOptions, "butReboot", QStringLiteral("Reboot INS"));
    butDiag = NewButton(pnlOptions, "butDiag", QStringLiteral("Diagnostics"));
    butSaveConfig = NewButton(pnlOptions, "butSaveConfig", QStringLiteral("Save Config"));
    g->addWidget(new QLabel(QStringLiteral("Comms"), pnlOptions), 0, 0);
    g->addWidget(cmbCommsMode, 0, 1);
    g->addWidget(lblData, 1, 0);
    g->addWidget(cmbStatSel, 1, 1);
    g->addWidget(cbGetDVL, 1, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Rate"), pnlOptions), 2, 0);
    g->addWidget(cmbDataRate, 2, 1);
    g->addWidget(cbPlotAll, 3, 0, 1, 2);
    g->addWidget(cbShowPanel, 4, 0, 1, 2);
    g->addWidget(cbEnabled, 5, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Revision"), pnlOptions), 6, 0);
    g->addWidget(panRevision, 6, 1);
    g->addWidget(butChangeConfig, 0, 2);
    g->addWidget(butCalMode, 1, 2);
    g->addWidget(butZero, 2, 2);
    g->addWidget(butResetTrips, 3, 2);
    g->addWidget(butResetPosition, 4, 2);
    g->addWidget(butReboot, 5, 2);
    g->addWidget(butDiag, 6, 2);
    g->addWidget(butSaveConfig, 7, 2);
    // The empty row below the last button takes the spare height, which keeps the rows above
    // together at the top.
    g->setRowStretch(8, 1);
    // "Data" with its list and "Get DVL" share a row; one shows at a time.
    for (QWidget *w :
         {static_cast<QWidget *>(lblData), static_cast<QWidget *>(cmbStatSel), static_cast<QWidget *>(cbGetDVL)}) {
      QSizePolicy sp = w->sizePolicy();
      // A hidden widget keeps its space, so the rows do not shift when the comms mode swaps the
      // two.
      sp.setRetainSizeWhenHidden(true);
      w->setSizePolicy(sp);
    }
  }

  // INS setup.
  pnlInsSetup = NewGroup(c, "pnlInsSetup", QStringLiteral("INS Setup"));
  {
    auto *g = new QGridLayout(pnlInsSetup);
    g->setContentsMargins(4, 2, 4, 4);
    g->setSpacing(3);
    QGroupBox *decl = NewGroup(pnlInsSetup, "gbDeclination", QStringLiteral("Magnetic Declination"));
    auto *dl = new QHBoxLayout(decl);
    seDeclination = NewEdit(decl, "seDeclination", 2, QStringLiteral("Magnetic Declination"));
    seDeclination->SetLimits(-180, 180);
    // "Save Config" sends the value as it stands: one typed beyond the
    // limits is refused by the edit itself.
    seDeclination->SetRefusesBeyondLimits(true);
    cbAuto = NewCheck(decl, "cbAuto", QStringLiteral("Auto"));
    dl->addWidget(seDeclination, 1);
    dl->addWidget(cbAuto);
    cbCoords = new TRadioGroup(QStringLiteral("Coordinates"), {"Absolute", "Relative"}, pnlInsSetup, 2);
    cbCoords->setObjectName(QStringLiteral("cbCoords"));
    QGroupBox *orient = NewGroup(pnlInsSetup, "gbOrientation", QStringLiteral("Orientation"));
    auto *ol = new QHBoxLayout(orient);
    QStringList orientations;
    for (const char *o : kOrientations) orientations << QString::fromLatin1(o);
    cmbOrientation = NewList(orient, "cmbOrientation", orientations);
    imgOrientation = new TOrientationPicture(orient);
    ol->addWidget(cmbOrientation, 1);
    ol->addWidget(imgOrientation);
    QGroupBox *ports = NewGroup(pnlInsSetup, "gbPorts", QStringLiteral("Aiding Sensor Ports"));
    auto *pl = new QGridLayout(ports);
    cmbPort1Device = NewList(ports, "cmbPort1Device", DeviceNames());
    cmbPort2Device = NewList(ports, "cmbPort2Device", DeviceNames());
    butPort1 = NewButton(ports, "butPort1", QStringLiteral("..."));
    butPort2 = NewButton(ports, "butPort2", QStringLiteral("..."));
    pl->addWidget(new QLabel(QStringLiteral("B1"), ports), 0, 0);
    pl->addWidget(cmbPort1Device, 0, 1);
    pl->addWidget(butPort1, 0, 2);
    pl->addWidget(new QLabel(QStringLiteral("B2"), ports), 1, 0);
    pl->addWidget(cmbPort2Device, 1, 1);
    pl->addWidget(butPort2, 1, 2);
    g->addWidget(decl, 0, 0);
    g->addWidget(cbCoords, 0, 1);
    g->addWidget(orient, 1, 0, 1, 2);
    g->addWidget(ports, 2, 0, 1, 2);
    g->setRowStretch(3, 1);
  }

  // Port settings.
  pnlPorts = NewGroup(c, "pnlPorts", QStringLiteral("Sensor Ports"));
  {
    auto *h = new QHBoxLayout(pnlPorts);
    h->setContentsMargins(4, 2, 4, 4);
    for (size_t p = 0; p < 2; ++p) {
      // Names and captions count from 1 and the arrays from 0: p = 0 makes "cmbBaud1" inside
      // "Sensor Port 1 (B1) Settings".
      const std::string n = std::to_string(p + 1);
      gbPort[p] = NewGroup(pnlPorts, ("gbPort" + n).c_str(),
                           QString::fromStdString("Sensor Port " + n + " (B" + n + ") Settings"));
      TRows rows(gbPort[p]);
      rows.Add(QStringLiteral("Baud"), cmbBaud[p] = NewList(gbPort[p], ("cmbBaud" + n).c_str(), kBauds));
      rows.Add(QStringLiteral("Data"), cmbDataBits[p] = NewList(gbPort[p], ("cmbDataBits" + n).c_str(), kDataBits));
      rows.Add(QStringLiteral("Parity"), cmbParity[p] = NewList(gbPort[p], ("cmbParity" + n).c_str(), kParities));
      rows.Add(QStringLiteral("Stop"), cmbStopBits[p] = NewList(gbPort[p], ("cmbStopBits" + n).c_str(), kStopBits));
      rows.Add(QStringLiteral("Time-out"), cmbTimeout[p] = NewList(gbPort[p], ("cmbTimeout" + n).c_str(), kTimeouts));
      rows.Add(QStringLiteral("Power"), cmbPower[p] = NewList(gbPort[p], ("cmbPower" + n).c_str(), kPowers));
      rows.Stretch();
      h->addWidget(gbPort[p]);
    }
  }

  // Calibration.
  pnlCalibration = NewGroup(c, "pnlCalibration", QStringLiteral("Calibration Setup"));
  {
    auto *g = new QGridLayout(pnlCalibration);
    g->setContentsMargins(4, 2, 4, 4);
    g->setSpacing(3);
    lblInstructions = new QLabel(QString::fromUtf8(kInstructions), pnlCalibration);
    lblInstructions->setObjectName(QStringLiteral("lblInstructions"));
    lblInstructions->setWordWrap(true);
    butStartCal = NewButton(pnlCalibration, "butStartCal", QStringLiteral("Start Calibration"));
    butTakeSample = NewButton(pnlCalibration, "butTakeSample", QStringLiteral("Take Sample #16"));
    // The width is measured with the two-digit caption set above, so the button does not change
    // size as the sample number grows.
    butTakeSample->setMinimumWidth(butTakeSample->sizeHint().width());
    butRetry = NewButton(pnlCalibration, "butRetry", QStringLiteral("Retry"));
    butExitCal = NewButton(pnlCalibration, "butExitCal", QStringLiteral("Abort Calibration"));
    // Measured with "Abort Calibration" in place, before ShowWizard puts the wizard's own caption
    // on the button.
    butExitCal->setMinimumWidth(butExitCal->sizeHint().width());
    panSample = NewPanel(pnlCalibration, "panSample");
    panScore = NewPanel(pnlCalibration, "panScore");
    lblCalStatus = new QLabel(pnlCalibration);
    lblCalStatus->setObjectName(QStringLiteral("lblCalStatus"));
    lblCalStatus->setWordWrap(true);
    // Room for three lines is kept from the start, so a status text up to that length does not
    // move the layout.
    lblCalStatus->setMinimumHeight(lblCalStatus->fontMetrics().lineSpacing() * 3);
    g->addWidget(lblInstructions, 0, 0, 1, 4);
    g->addWidget(butStartCal, 1, 0);
    g->addWidget(butTakeSample, 1, 1);
    g->addWidget(butRetry, 1, 2);
    g->addWidget(butExitCal, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Sample"), pnlCalibration), 2, 0);
    g->addWidget(panSample, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Score"), pnlCalibration), 2, 2);
    g->addWidget(panScore, 2, 3);
    g->addWidget(lblCalStatus, 3, 0, 1, 4);
    g->setRowStretch(4, 1);
  }

  // Status lamps.
  pnlStatus = NewGroup(c, "pnlStatus", QStringLiteral("Status"));
  {
    auto *g = new QGridLayout(pnlStatus);
    g->setContentsMargins(4, 2, 4, 4);
    g->setSpacing(3);
    ledSystem = Lamp(pnlStatus, "ledSystem");
    ledInit = Lamp(pnlStatus, "ledInit");
    ledAttitude = Lamp(pnlStatus, "ledAttitude");
    ledBottomLock = Lamp(pnlStatus, "ledBottomLock");
    ledPcomms = Lamp(pnlStatus, "ledPcomms");
    int row = 0;
    const std::pair<TLED *, const char *> lamps[] = {{ledPcomms, "PCOMMS"},
                                                     {ledSystem, "System Okay"},
                                                     {ledInit, "Initialisation Complete"},
                                                     {ledAttitude, "Attitude Okay"},
                                                     {ledBottomLock, "Bottom Lock Okay"}};
    for (const auto &lamp : lamps) {
      g->addWidget(lamp.first, row, 0);
      g->addWidget(new QLabel(QString::fromLatin1(lamp.second), pnlStatus), row, 1);
      ++row;
    }
    g->setRowStretch(row, 1);
  }

  butExit = NewButton(c, "butExit", QStringLiteral("Return"));
  // The width is taken while the caption is "Return", then "Exit" is set, so ShowPanel can switch
  // between the two without resizing the button.
  butExit->setMinimumWidth(butExit->sizeHint().width());
  butExit->setText(QStringLiteral("Exit"));

  auto *top = new QGridLayout(c);
  top->setContentsMargins(4, 4, 4, 4);
  top->setSpacing(4);
  for (QGroupBox *panel : {pnlOptions, pnlInsSetup, pnlPorts, pnlCalibration}) {
    QSizePolicy sp = panel->sizePolicy();
    // All four panels lie in the same grid cell. Because hidden ones still count, the minimum size
    // below fits the largest panel and the popup keeps its size when another is shown.
    sp.setRetainSizeWhenHidden(true);
    panel->setSizePolicy(sp);
    top->addWidget(panel, 0, 0);
  }
  top->addWidget(pnlStatus, 0, 1);
  top->addWidget(butExit, 1, 1);
  top->setColumnStretch(0, 1);
  const QSize need = top->minimumSize();
  SetClientSize(std::max(kSolvaneSetupWidth, need.width()), std::max(kSolvaneSetupHeight, need.height()));

  // Handlers.
  auto onCheck = [this](QCheckBox *box, auto apply) {
    connect(box, &QCheckBox::toggled, this, [this, apply](bool on) {
      // toggled also fires when code calls setChecked, so without the ChangesEnabled test a fill
      // would send the node's own values back to it.
      if (ChangesEnabled() && node_) apply(on);
    });
  };
  onCheck(cbEnabled, [this](bool on) { node_->SetEnabled(on); });
  onCheck(cbPlotAll, [this](bool on) { node_->SetPlotAllTrails(on); });
  onCheck(cbShowPanel, [this](bool on) { node_->SetShowPanel(on); });
  onCheck(cbGetDVL, [this](bool on) { node_->SetGetDVL(on); });
  onCheck(cbAuto, [this](bool) { ConfigEdited(); });
  // activated fires only for a choice made by the user, unlike currentIndexChanged, which the
  // configuration lists below use.
  connect(cmbCommsMode, &QComboBox::activated, this, [this] { cmbCommsModeChange(); });
  connect(cmbStatSel, &QComboBox::activated, this, [this](int i) {
    // The index is cast straight to TStatSelect, so the list must keep the order of that enum.
    if (ChangesEnabled() && node_ && i >= 0) node_->SetStatSel(TStatSelect(i));
  });
  connect(cmbDataRate, &QComboBox::activated, this, [this](int i) {
    // The list starts at 1 Hz, so index 2 sends a rate of 3. ApplyModeVisibility takes the 1 off
    // again.
    if (ChangesEnabled() && node_ && i >= 0) node_->SetDataRate(i + 1);
  });
  auto onClick = [this](QPushButton *b, auto handler) { connect(b, &QPushButton::clicked, this, handler); };
  onClick(butZero, [this] {
    if (node_) node_->ZeroDepth();
  });
  onClick(butResetTrips, [this] {
    if (node_) node_->ResetTrips();
  });
  onClick(butResetPosition, [this] { butResetPositionClick(); });
  onClick(butReboot, [this] {
    if (node_) node_->RebootINS();
  });
  onClick(butDiag, [this] { butDiagClick(); });
  onClick(butSaveConfig, [this] { butSaveConfigClick(); });
  onClick(butChangeConfig, [this] { ShowPanel(pkInsSetup); });
  // Both port buttons open the same panel, which holds the settings of the two ports side by side.
  onClick(butPort1, [this] { ShowPanel(pkPorts); });
  onClick(butPort2, [this] { ShowPanel(pkPorts); });
  onClick(butExit, [this] { butExitClick(); });
  onClick(butCalMode, [this] { butCalModeClick(); });
  onClick(butStartCal, [this] {
    wizard_.Start();
    ShowWizard();
  });
  onClick(butTakeSample, [this] {
    wizard_.TakeButton();
    ShowWizard();
  });
  onClick(butRetry, [this] {
    wizard_.Retry();
    ShowWizard();
  });
  onClick(butExitCal, [this] { butExitCalClick(); });
  connect(seDeclination, &QDoubleSpinBox::valueChanged, this, [this] { ConfigEdited(); });
  cbCoords->OnClick = [this](QObject *) { ConfigEdited(); };
  // This also fires when FillControls selects an entry, so the picture follows a fill as well;
  // ConfigEdited then does nothing because changes are off.
  connect(cmbOrientation, &QComboBox::currentIndexChanged, this, [this](int i) {
    imgOrientation->SetOrientation(i);
    ConfigEdited();
  });
  for (QComboBox *box :
       {cmbPort1Device, cmbPort2Device, cmbBaud[0], cmbBaud[1], cmbDataBits[0], cmbDataBits[1], cmbParity[0],
        cmbParity[1], cmbStopBits[0], cmbStopBits[1], cmbTimeout[0], cmbTimeout[1], cmbPower[0], cmbPower[1]})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { ConfigEdited(); });

  // Everything up to the matching call below sets controls from code and must not count as an edit
  // or reach the node.
  SetChangesEnabled(false);
  FillControls();
  // Needs FillControls first, as the data rate list is enabled according to the comms mode now
  // selected.
  EnableForMaster();
  butSaveConfig->setEnabled(false);
  // "Auto" only displays the node's setting: it cannot be clicked, and ReadControls hands the same
  // value back.
  cbAuto->setEnabled(false);
  wizard_.Reset();
  ShowWizard();
  ShowPanel(pkOptions);
  AllLedsOff();
  SetChangesEnabled(true);

  // Whenever the node reports a configuration change the controls are filled again. The former
  // state of changes is put back rather than simply set to true, so a report that arrives while
  // they are off leaves them off.
  if (node_)
    node_->ConfigListeners.Add(this, [this](QObject *) {
      const bool was = ChangesEnabled();
      SetChangesEnabled(false);
      FillControls();
      SetChangesEnabled(was);
    });
  tick_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { Tick(); });
  // The timer joins the node's timer list before it is enabled, so that Tick runs with the node's
  // own ticks.
  if (node_) tick_->SetTimerList(node_->TimerList());
  tick_->SetEnabled(true);
}

TfrmPopupSolvaneSetup::~TfrmPopupSolvaneSetup() {
  // The timer and the listener both hold lambdas that use this form, so both are stopped before
  // its members go.
  tick_->SetEnabled(false);
  if (node_) node_->ConfigListeners.RemoveComponent(this);
}

// --- Filling and reading ---

void TfrmPopupSolvaneSetup::Loaded() {
  TfrmPopup::Loaded();
  const bool was = ChangesEnabled();
  SetChangesEnabled(false);
  FillControls();
  SetChangesEnabled(was);
}

// Callers turn changes off first. The node's own options are always shown; the INS configuration
// follows only when both ports have a baud rate.
void TfrmPopupSolvaneSetup::FillControls() {
  if (!node_) return;
  cmbCommsMode->setCurrentIndex(node_->CommsMode());
  cmbStatSel->setCurrentIndex(node_->StatSel());
  cbGetDVL->setChecked(node_->GetDVL());
  cbEnabled->setChecked(node_->Enabled());
  cbShowPanel->setChecked(node_->ShowPanel());
  cbPlotAll->setChecked(node_->PlotAllTrails());
  ApplyModeVisibility();
  panScore->setText(Score(node_->CalScore()));
  const TSolvaneCfg &cfg = node_->Config();
  // A baud of zero means the port settings are not filled in, so the configuration controls keep
  // what they show instead of taking empty values.
  if (cfg.Ports[0].Baud() == 0 || cfg.Ports[1].Baud() == 0) return;
  seDeclination->setValue(cfg.Declination);
  cbAuto->setChecked(cfg.AutoDeclination);
  cbCoords->SetItemIndex(cfg.CoordMode);
  // An orientation of 16 or more clears the list, and the picture keeps its last valid one.
  cmbOrientation->setCurrentIndex(cfg.Orientation < 16 ? cfg.Orientation : -1);
  imgOrientation->SetOrientation(cfg.Orientation);
  QComboBox *devices[] = {cmbPort1Device, cmbPort2Device};
  for (size_t p = 0; p < 2; ++p) {
    const TSolvanePort &port = cfg.Ports[p];
    // A device type of 12 or more has no name and clears the list. ReadControls then leaves the
    // type as the node holds it.
    devices[p]->setCurrentIndex(
        port.DeviceType < 12 ? devices[p]->findText(QString::fromLatin1(solvane::kDeviceNames[port.DeviceType])) : -1);
    // The number becomes plain digits and is looked up as text: 9600 finds index 2. A rate that is
    // not in the list selects nothing.
    cmbBaud[p]->setCurrentIndex(cmbBaud[p]->findText(QString::fromStdString(FormatFloat("0", port.Baud()))));
    cmbParity[p]->setCurrentIndex(port.Parity() >= 0 && port.Parity() <= 2 ? int(Round(port.Parity())) : -1);
    cmbDataBits[p]->setCurrentIndex(
        cmbDataBits[p]->findText(QString::fromStdString(FormatFloat("0", port.DataBits())) + " Bits"));
    // Values other than 2.0 and kStopBits15 show as one stop bit.
    cmbStopBits[p]->setCurrentIndex(port.StopBits() == 2.0 ? 2 : port.StopBits() == kStopBits15 ? 1 : 0);
    const double t = port.Timeout();
    // The list begins at 1, so a time-out of 5 selects index 4. Values outside 1 to 9 select
    // nothing.
    cmbTimeout[p]->setCurrentIndex(t >= 1 && t <= 9 ? int(Round(t)) - 1 : -1);
    cmbPower[p]->setCurrentIndex(port.Power() == 1.0 ? 1 : 0);
  }
}

// Swaps the data selection for "Get DVL" according to the mode in the list, not the one in the
// node, so the list must be set first.
void TfrmPopupSolvaneSetup::ApplyModeVisibility() {
  const bool mic = cmbCommsMode->currentIndex() == cmMic;
  lblData->setVisible(mic);
  cmbStatSel->setVisible(mic);
  cbGetDVL->setVisible(!mic);
  if (mic) {
    // In this mode the rate shows as 1Hz and is locked. Setting the index from code does not fire
    // activated, so the node's own rate stays as it was and comes back when another mode is
    // chosen.
    cmbDataRate->setCurrentIndex(0);
    cmbDataRate->setEnabled(false);
  } else {
    // A node rate of 3 selects index 2, "3Hz".
    cmbDataRate->setCurrentIndex(node_ ? node_->DataRate() - 1 : 1);
    EnableDataChoices();
  }
}

// Starts from the node's present configuration, so whatever has no control here, or has a list
// with nothing selected, keeps its value instead of falling to zero.
TSolvaneCfg TfrmPopupSolvaneSetup::ReadControls() const {
  TSolvaneCfg cfg = node_ ? node_->Config() : TSolvaneCfg{};
  cfg.Declination = seDeclination->value();
  cfg.AutoDeclination = cbAuto->isChecked();
  cfg.CoordMode = cbCoords->ItemIndex() == 1 ? umRel : umAbs;
  if (cmbOrientation->currentIndex() >= 0) cfg.Orientation = uint8_t(cmbOrientation->currentIndex());
  QComboBox *devices[] = {cmbPort1Device, cmbPort2Device};
  for (size_t p = 0; p < 2; ++p) {
    TSolvanePort &port = cfg.Ports[p];
    if (devices[p]->currentIndex() >= 0) port.DeviceType = uint8_t(devices[p]->currentIndex());
    double baud = 0;
    if (TryStrToFloat(cmbBaud[p]->currentText().toStdString(), baud)) port.Values[0] = baud;
    const QString data = cmbDataBits[p]->currentText();
    // "7 Bits" gives 7. An empty text means no selection and leaves the stored value.
    if (!data.isEmpty()) port.Values[1] = data.at(0).digitValue();
    if (cmbParity[p]->currentIndex() >= 0) port.Values[2] = cmbParity[p]->currentIndex();
    const int stop = cmbStopBits[p]->currentIndex();
    if (stop >= 0) port.Values[3] = stop == 0 ? 1.0 : stop == 1 ? kStopBits15 : 2.0;
    double timeout = 0;
    if (TryStrToFloat(cmbTimeout[p]->currentText().toStdString(), timeout)) port.Values[4] = timeout;
    if (cmbPower[p]->currentIndex() >= 0) port.Values[5] = cmbPower[p]->currentIndex();
  }
  return cfg;
}

void TfrmPopupSolvaneSetup::ConfigEdited() {
  // An edit only lights the button; nothing is sent until it is clicked. Fills run with changes
  // off and so leave it alone.
  if (ChangesEnabled()) butSaveConfig->setEnabled(true);
}

// --- Panels ---

void TfrmPopupSolvaneSetup::ShowPanel(TPanelKind kind) {
  // shown_ also decides where the exit button leads and whether Tick drives the wizard, so panels
  // should be switched through here and not by their visibility.
  shown_ = kind;
  pnlOptions->setVisible(kind == pkOptions);
  pnlInsSetup->setVisible(kind == pkInsSetup);
  pnlPorts->setVisible(kind == pkPorts);
  pnlCalibration->setVisible(kind == pkCalibration);
  butExit->setText(kind == pkOptions ? QStringLiteral("Exit") : QStringLiteral("Return"));
}

// Only a master may change the INS. Without a node the form counts as not master, and these
// controls are all disabled.
void TfrmPopupSolvaneSetup::EnableForMaster() {
  const bool master = node_ && node_->IsMaster();
  pnlInsSetup->setEnabled(master);
  pnlPorts->setEnabled(master);
  EnableCommands(master);
  EnableDataChoices();
}

void TfrmPopupSolvaneSetup::EnableDataChoices() {
  // The data choices need a master that is neither calibrating nor replaying. The rate has the
  // further condition that the mode is not cmMic, where it stays locked.
  const bool on = node_ && node_->IsMaster() && !node_->CalibrationMode() && !replaying_;
  cbGetDVL->setEnabled(on);
  cmbStatSel->setEnabled(on);
  cmbDataRate->setEnabled(on && cmbCommsMode->currentIndex() != cmMic);
}

void TfrmPopupSolvaneSetup::SetReplaying(bool on) {
  replaying_ = on;
  EnableDataChoices();
}

void TfrmPopupSolvaneSetup::EnableCommands(bool on) {
  for (QPushButton *b : {butChangeConfig, butCalMode, butResetPosition, butResetTrips, butZero, butReboot})
    b->setEnabled(on);
}

// Changes are off while the box is set, so its handler does not pass the value on to the node.
void TfrmPopupSolvaneSetup::SetPlotAllCheck(bool on) {
  const bool was = ChangesEnabled();
  SetChangesEnabled(false);
  cbPlotAll->setChecked(on);
  SetChangesEnabled(was);
}

// --- Handlers ---

void TfrmPopupSolvaneSetup::cmbCommsModeChange() {
  if (!ChangesEnabled() || !node_) return;
  // The mode goes to the node at once, without "Save Config". An empty selection, index -1, counts
  // as the first mode.
  node_->SetCommsMode(TCommsMode(std::max(cmbCommsMode->currentIndex(), 0)));
  const bool was = ChangesEnabled();
  SetChangesEnabled(false);
  ApplyModeVisibility();
  SetChangesEnabled(was);
}

void TfrmPopupSolvaneSetup::butSaveConfigClick() {
  if (!node_) return;
  // The controls are read before the node is touched: a configuration report during SetCommsMode
  // would refill them and lose the edits.
  const TSolvaneCfg cfg = ReadControls();
  node_->SetCommsMode(TCommsMode(std::max(cmbCommsMode->currentIndex(), 0)));
  node_->SetConfig(cfg);
  butSaveConfig->setEnabled(false);
}

void TfrmPopupSolvaneSetup::butResetPositionClick() {
  if (!node_) return;
  // The coordinate mode goes to the INS again, with a reset of the position.
  node_->SetForceCoordMode(true);
  // Sets the mode the node already has; the force flag must be up before this call for the mode to
  // be sent again.
  node_->SetUSBLMode(node_->USBLMode());
}

void TfrmPopupSolvaneSetup::butDiagClick() {
  if (!node_) return;
  node_->ToggleDiag();
  // The toggle may just as well have hidden the form, so labels and values are brought up to date
  // only if it is now visible. The labels follow the coordinate choice on this form, saved or not.
  if (node_->IsDiagFormVisible()) {
    node_->SetDiagCoordLabels(cbCoords->ItemIndex() == 1);
    node_->UpdateDiagPanels();
  }
}

void TfrmPopupSolvaneSetup::butCalModeClick() {
  wizard_.Reset();
  ShowPanel(pkCalibration);
  panScore->setText(Score(node_ ? node_->CalScore() : 0.0));
  ShowWizard();
}

void TfrmPopupSolvaneSetup::butExitCalClick() {
  // One button has two meanings, told apart by the wizard's caption. The text must match the
  // wizard's exactly, or an abort would take the path below, which leaves with accept set. After
  // an abort the panel stays open.
  if (wizard_.View().exitCal == std::string("Abort Calibration")) {
    wizard_.Abort();
    ShowWizard();
    return;
  }
  if (node_ && node_->CalibrationMode()) node_->ExitCalibration(true);
  wizard_.Reset();
  ShowWizard();
  ShowPanel(pkOptions);
  EnableForMaster();
}

void TfrmPopupSolvaneSetup::butExitClick() {
  // Steps back one panel at a time: ports to INS setup, INS setup to options, and from options the
  // popup is released.
  switch (shown_) {
  case pkOptions:
    Release();
    break;
  case pkCalibration:
    // Leaving this way also takes the node out of calibration mode, with accept set, before the
    // wizard is reset.
    if (node_ && node_->CalibrationMode()) node_->ExitCalibration(true);
    wizard_.Reset();
    ShowWizard();
    ShowPanel(pkOptions);
    break;
  case pkPorts:
    ShowPanel(pkInsSetup);
    break;
  case pkInsSetup:
    ShowPanel(pkOptions);
    break;
  }
}

// --- The wizard ---

void TfrmPopupSolvaneSetup::ShowWizard() {
  // Copies the wizard's state to the controls and decides nothing itself, so it must follow every
  // call that can change the wizard.
  const TCalView &v = wizard_.View();
  butTakeSample->setText(QString::fromStdString(wizard_.TakeCaption()));
  butTakeSample->setEnabled(v.takeEnabled);
  butRetry->setEnabled(v.retryEnabled);
  butStartCal->setEnabled(v.startEnabled);
  // The wizard can switch "Save Config" off but not on, as the present state is part of the
  // condition; ConfigEdited lights it again.
  butSaveConfig->setEnabled(v.saveEnabled && butSaveConfig->isEnabled());
  butExit->setEnabled(v.exitEnabled);
  butExitCal->setText(QString::fromLatin1(v.exitCal));
  lblCalStatus->setText(QString::fromStdString(wizard_.StatusText()));
  // In other states the panel keeps the score it already shows.
  if (wizard_.State() == TCalState::Scored || wizard_.State() == TCalState::Finished)
    panScore->setText(Score(wizard_.Score()));
}

void TfrmPopupSolvaneSetup::ShowCalSample(const TSTAT_Cal &rec) {
  // Value 0 is the sample number and value 1 the score. Outside calibration mode only the score is
  // shown and the wizard does not see the record.
  const double number = rec.Double(0), score = rec.Double(1);
  if (!node_ || !node_->CalibrationMode()) {
    panScore->setText(Score(score));
    return;
  }
  wizard_.Sample(number, score);
  // Read after Sample, so the panel shows the number the wizard holds once it has dealt with this
  // record.
  panSample->setText(QString::number(wizard_.LastSample()));
  ShowWizard();
}

// --- Status ---

void TfrmPopupSolvaneSetup::SetLed(TLED *led, bool ok) {
  // A good status takes the lamp's true colour and lights it; otherwise it goes back to yellow and
  // off.
  led->SetLEDColour(ok ? led->LEDTrueColour() : LED_Yellow);
  led->SetLEDState(ok ? LED_On : LED_Off);
}

void TfrmPopupSolvaneSetup::AllLedsOff() {
  for (TLED *led : {ledSystem, ledInit, ledAttitude, ledBottomLock, ledPcomms}) SetLed(led, false);
}

void TfrmPopupSolvaneSetup::ShowPcommsStatus() {
  const double pcomms = node_ ? node_->Pcomms() : 0.0;
  // Only exactly 1.0 counts as good; the tooltip gives the value itself, which tells other values
  // apart when the lamp is off.
  SetLed(ledPcomms, pcomms == 1.0);
  ledPcomms->setToolTip(QStringLiteral("Pcomms OK = ") + QString::fromStdString(FloatToStr(pcomms)));
  statusHold_ = kHoldTicks;
}

void TfrmPopupSolvaneSetup::ShowSystemStatus(const TSTAT_System &rec) {
  // Values 0, 2, 3 and 4 have lamps, and value 1 is not shown. The PCOMMS lamp comes from the node
  // and not from this record.
  SetLed(ledSystem, rec.Double(0) == 1.0);
  SetLed(ledInit, rec.Double(2) == 1.0);
  SetLed(ledAttitude, rec.Double(3) == 1.0);
  SetLed(ledBottomLock, rec.Double(4) == 1.0);
  SetLed(ledPcomms, node_ && node_->Pcomms() == 1.0);
  // Each status restarts the hold that all the lamps share; when none arrives for kHoldTicks
  // ticks, Tick puts them all out.
  statusHold_ = kHoldTicks;
}

void TfrmPopupSolvaneSetup::RefreshStatus() {
  if (!node_) return;
  ShowPcommsStatus();
  ShowSystemStatus(node_->SystemRec());
}

void TfrmPopupSolvaneSetup::ShowRevision(const TSTAT_Rev &rec) {
  const double rev = rec.Double(0);
  // Both limits are excluded, so 1 and 99999 are not shown. A rejected value leaves the earlier
  // text in place.
  if (node_ && node_->IsMaster() && rev > 1 && rev < 99999) panRevision->setText(QString::number(Round(rev)));
}

void TfrmPopupSolvaneSetup::Tick() {
  // The lamps go out once, on the tick that takes the hold from 1 to 0. At 0 the first test fails,
  // so nothing is repeated until a new status arrives.
  if (statusHold_ > 0 && --statusHold_ == 0) AllLedsOff();
  // The wizard's time runs only while its panel is shown, and it is redrawn each tick because a
  // tick may change its state.
  if (shown_ == pkCalibration) {
    wizard_.Tick();
    ShowWizard();
  }
  // While calibrating, each tick counts as activity on the diagnostics form. Its visibility is
  // tested first because DiagForm() is used directly.
  if (node_ && node_->CalibrationMode() && node_->IsDiagFormVisible()) node_->DiagForm()->MarkActivity();
}
