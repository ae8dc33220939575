/*
 * Shows the auxiliary-device record held by the global-state node and lets the operator set that
 * node's remote-event flag. The node calls AuxDataNotification through its notify list; the
 * handler reads the record, fills the panel with a summary or the raw text, and sets the lamp. A
 * timer client on the node's timer list puts the lamp out again and ages the panel. Both callbacks
 * capture the window, so the destructor ends them first.
 */
#include "shell/AuxDeviceForm.h"

#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "links/ALed.h"
#include "shell/ValuePanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>

namespace {
constexpr int kAuxFormWidth = 300, kAuxFormHeight = 80;
}

TfrmAuxDevice::TfrmAuxDevice(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConGlobals>(data)) {
  // Without a node in data the current globals serve; node_ is used unchecked from here on.
  if (!node_) node_ = CurrentGlobals.Get();
  SetCaption(QStringLiteral("Aux Device"));
  QWidget *client = Client();
  auto *grid = new QGridLayout(client);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  rxLED = new TALed(client);
  rxLED->setObjectName(QStringLiteral("rxLED"));
  rxLED->setFixedSize(rxLED->size());
  panAuxData = new TValuePanel(client);
  panAuxData->setObjectName(QStringLiteral("panAuxData"));
  chkViewRaw = new QCheckBox(QStringLiteral("View Raw Data"), client);
  chkRemoteEvent = new QCheckBox(QStringLiteral("Use As Remote Event"), client);
  btnOK = new QPushButton(QStringLiteral("OK"), client);
  grid->addWidget(rxLED, 0, 0, Qt::AlignCenter);
  grid->addWidget(panAuxData, 0, 1, 1, 3);
  grid->addWidget(chkViewRaw, 1, 1);
  grid->addWidget(chkRemoteEvent, 1, 2);
  grid->addWidget(btnOK, 1, 3);
  grid->setColumnStretch(1, 1);
  // Measured once all widgets are in the grid. The constants are lower limits: a need of 340 by 70
  // gives a client area of 340 by 80.
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(kAuxFormWidth, need.width()), std::max(kAuxFormHeight, need.height()));

  chkRemoteEvent->setChecked(node_->SerialAuxIsRemoteEvent());
  // Only the operator's clicks act, not the window showing the flag.
  connect(chkViewRaw, &QCheckBox::clicked, this, &TfrmAuxDevice::chkViewRawClick);
  connect(chkRemoteEvent, &QCheckBox::clicked, this, &TfrmAuxDevice::chkRemoteEventClick);
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
  node_->AuxDataNotifyList.Add(this, [this](QObject *) { AuxDataNotification(); });
  TimerClient = new TTimerClient(this);
  TimerClient->setObjectName(QStringLiteral("TimerClient"));
  TimerClient->SetTimerList(node_->TimerList());
  TimerClient->OnTimer = [this](QObject *) { TimerClientTimer(); };
  TimerClient->SetEnabled(true);
}

// The node is not owned here and may go on notifying, so the window leaves its list before the
// members the callback uses are gone.
TfrmAuxDevice::~TfrmAuxDevice() {
  TimerClient->SetEnabled(false);
  node_->AuxDataNotifyList.RemoveComponent(this);
}

// Joins the present values in a fixed order. Altitude 5 and heading 90 give "Altitude: 5.00m;
// Heading: 90.0°; ", the closing "; " staying because only the turns item, always last, has none.
// With nothing present the result is empty.
QString TfrmAuxDevice::Summary(const TAuxDataRec &a, const TConGlobals &globals) {
  QString s;
  if (a.Altitude.Present) s += QString::asprintf("Altitude: %.2fm; ", a.Altitude.Value);
  if (a.Heading.Present) s += QString::asprintf("Heading: %.1f\u00B0; ", a.Heading.Value);
  // One item for both: a roll that was not given shows as the record holds it.
  if (a.Pitch.Present || a.Roll.Present)
    s += QString::asprintf("Pitch: %.1f\u00B0; Roll: %.1f\u00B0; ", a.Pitch.Value, a.Roll.Value);
  // Pressure is converted to a depth by the node. A record with both pressure and depth therefore
  // lists two "Depth" items, the converted one first.
  if (a.Pressure.Present) s += QString::asprintf("Depth: %.2fm; ", globals.PressureToDepth(a.Pressure.Value));
  if (a.Depth.Present) s += QString::asprintf("Depth: %.2fm; ", a.Depth.Value);
  if (a.CamTilt.Present) s += QString::asprintf("Cam Tilt: %.1f\u00B0; ", a.CamTilt.Value);
  if (a.Turns.Present) s += QString::asprintf("Turns: %.2f", a.Turns.Value);
  return s;
}

// In either mode a record with nothing to show leaves the panel's text alone: an empty summary, or
// an empty raw line. The lamp is set in both cases from the record itself, not from what was
// shown.
void TfrmAuxDevice::AuxDataNotification() {
  const TAuxDataRec &a = node_->AuxData();
  if (!viewRawData_) {
    const QString s = Summary(a, *node_);
    if (!s.isEmpty()) panAuxData->ShowValue(s);
  } else if (!a.Text.empty()) {
    // The line's own end does not belong in a one-line panel.
    std::string text = a.Text;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    panAuxData->ShowValue(FromCp1252(text));
  }
  // Every record the line delivers counts as data received.
  rxLED->SetTrueColor(QColor(0, 255, 0));
  // A raw line with no decoded value still lights the lamp; a record with neither sets it off.
  rxLED->SetValue(a.Present != 0 || !a.Text.empty());
}

// Takes effect with the next record; until then the panel keeps the text of the former mode.
void TfrmAuxDevice::chkViewRawClick(bool checked) { viewRawData_ = checked; }

void TfrmAuxDevice::chkRemoteEventClick(bool checked) { node_->SetSerialAuxIsRemoteEvent(checked); }

// The lamp stays lit only until the next tick, so a steady flow of records shows as flashing. The
// panel ages on each tick, whether or not a record came.
void TfrmAuxDevice::TimerClientTimer() {
  rxLED->SetValue(false);
  panAuxData->Age();
}
