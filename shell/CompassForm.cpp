/*
 * Shows heading, pitch and roll of either the ship's or the sub's compass, as figures, an attitude
 * picture and a compass dial. The constructor builds the window and starts its timer but
 * subscribes to neither compass; SetCompassKind does that and may be called again to switch. Each
 * notification makes CompassNotification read the chosen record from the node and update only the
 * values flagged in it. Timer ticks put the lamp out and age the figures.
 */
#include "shell/CompassForm.h"

#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "links/ALed.h"
#include "shell/ValuePanel.h"
#include "sonar/controls/AttitudeDisplay.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

namespace {
constexpr int kCompassFormWidth = 240, kCompassFormHeight = 200;
const QColor kLime(0, 255, 0);

QString Degrees1(double v) { return QString::asprintf("%.1f\u00B0", v); }
} // namespace

TfrmCompass::TfrmCompass(QWidget *owner, QObject *data) : TfrmPopup(owner, data), node_(PopupData<TConGlobals>(data)) {
  // The current globals stand in when data holds no node; the later calls through node_ rely on
  // one being found.
  if (!node_) node_ = CurrentGlobals.Get();
  SetCaption(QStringLiteral("Compass"));
  QWidget *client = Client();
  auto *grid = new QGridLayout(client);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  auto panel = [client](const char *name) {
    auto *p = new TValuePanel(client, QStringLiteral("N/A"));
    p->setObjectName(QString::fromLatin1(name));
    return p;
  };
  panHeading = panel("panHeading");
  panPitch = panel("panPitch");
  panRoll = panel("panRoll");
  const std::pair<const char *, TValuePanel *> rows[3] = {
      {"Heading", panHeading}, {"Pitch", panPitch}, {"Roll", panRoll}};
  for (int r = 0; r < 3; ++r) {
    grid->addWidget(new QLabel(QString::fromLatin1(rows[r].first), client), r, 0);
    grid->addWidget(rows[r].second, r, 1);
  }
  rxLED = new TALed(client);
  rxLED->setObjectName(QStringLiteral("rxLED"));
  rxLED->setFixedSize(rxLED->size());
  rxLED->SetBlinkColor(QColor(0, 255, 255));
  grid->addWidget(rxLED, 3, 0, Qt::AlignLeft | Qt::AlignVCenter);

  AttitudeDisp = new TAttitudeDisplay(client);
  AttitudeDisp->setObjectName(QStringLiteral("AttitudeDisp"));
  // Changing a copy of the present look and setting it back leaves the remaining fields as the
  // control had them.
  TAttitudeLook look = AttitudeDisp->Look();
  look.CompassOn = false;
  look.PitchRollOn = true;
  AttitudeDisp->SetLook(look);
  AttitudeDisp->setMinimumSize(90, 90);
  grid->addWidget(AttitudeDisp, 0, 2, 4, 1);

  CompassDisp = new TCompassDisplay(client);
  CompassDisp->setObjectName(QStringLiteral("CompassDisp"));
  TCompassLook dial = CompassDisp->Look();
  dial.View = cvHalf;
  dial.BackColor = QColor(0, 0, 128);
  CompassDisp->SetLook(dial);
  CompassDisp->setMinimumSize(200, 50);
  grid->addWidget(CompassDisp, 4, 0, 1, 3);

  chkGlobalAttitude = new QCheckBox(QStringLiteral("Compass is Global Attitude"), client);
  grid->addWidget(chkGlobalAttitude, 5, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);
  // The layout's own minimum wins where it exceeds the constants: a need of 260 by 180 gives 260
  // by 200.
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(kCompassFormWidth, need.width()), std::max(kCompassFormHeight, need.height()));

  // Only the operator's clicks change the flag, not the window showing it.
  connect(chkGlobalAttitude, &QCheckBox::clicked, this, &TfrmCompass::chkGlobalAttitudeClick);
  TimerClient = new TTimerClient(this);
  TimerClient->setObjectName(QStringLiteral("TimerClient"));
  TimerClient->SetTimerList(node_->TimerList());
  TimerClient->OnTimer = [this](QObject *) { TimerClientTimer(); };
  TimerClient->SetEnabled(true);
}

// Both the timer and the notify list hold callbacks capturing this window, so both are cut off
// while its members still exist.
TfrmCompass::~TfrmCompass() {
  TimerClient->SetEnabled(false);
  Unsubscribe();
}

// Leaves the list that ship_ selects, so it has to run while ship_ still names the compass
// subscribed to. With no kind set there is no list to leave.
void TfrmCompass::Unsubscribe() {
  if (!kindSet_) return;
  (ship_ ? node_->ShipCompassNotifyList : node_->SubCompassNotifyList).RemoveComponent(this);
}

void TfrmCompass::SetCompassKind(bool ship) {
  // Before ship_ changes: going from sub to ship, a later call would look in the ship's list and
  // leave the window on the sub's. It also keeps a repeated call with the same kind from
  // subscribing twice.
  Unsubscribe();
  ship_ = ship;
  kindSet_ = true;
  (ship ? node_->ShipCompassNotifyList : node_->SubCompassNotifyList).Add(this, [this](QObject *) {
    CompassNotification();
  });
  SetCaption(ship ? QStringLiteral("Ship Compass") : QStringLiteral("Sub Compass"));
  // Each compass has its own global-attitude flag in the node, so the box is reloaded on every
  // switch.
  chkGlobalAttitude->setChecked(ship ? node_->ShipCompassAttitudeIsGlobal() : node_->SubCompassAttitudeIsGlobal());
}

// Values whose flag is missing keep their last reading. A record with heading alone updates the
// heading panel, the dial and the picture's heading, while pitch and roll stay as they were.
void TfrmCompass::CompassNotification() {
  // While hold_ is set, records are dropped, not queued; the display resumes with the next
  // notification after it clears.
  if (hold_ || !kindSet_) return;
  const TCompassRec c = ship_ ? node_->ShipCompass() : node_->SubCompass();
  if (c.Flags & TCompassRec::cfHeading) {
    panHeading->ShowValue(Degrees1(c.Heading));
    CompassDisp->SetCompass(c.Heading);
    AttitudeDisp->SetCompass(c.Heading);
  }
  if (c.Flags & TCompassRec::cfPitch) {
    panPitch->ShowValue(Degrees1(c.Pitch));
    AttitudeDisp->SetPitch(c.Pitch);
  }
  if (c.Flags & TCompassRec::cfRoll) {
    panRoll->ShowValue(Degrees1(c.Roll));
    AttitudeDisp->SetRoll(c.Roll);
  }
  rxLED->SetTrueColor(kLime);
  // The cfAttitudeRec bit is masked out and does not count as data: a record with that bit alone
  // sets the lamp off, with cfHeading added it lights.
  rxLED->SetValue((c.Flags & ~TCompassRec::cfAttitudeRec) != 0);
}

void TfrmCompass::chkGlobalAttitudeClick(bool checked) {
  // Until a kind is set the click has no compass to apply to, and the node's flags stay untouched.
  if (!kindSet_) return;
  if (ship_)
    node_->SetShipCompassAttitudeIsGlobal(checked);
  else
    node_->SetSubCompassAttitudeIsGlobal(checked);
}

void TfrmCompass::TimerClientTimer() {
  rxLED->SetValue(false);
  // The panels age separately, so pitch can go stale while heading is still being renewed.
  for (TValuePanel *p : {panHeading, panPitch, panRoll}) p->Age();
}
