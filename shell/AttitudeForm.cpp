/*
 * Builds the attitude window and feeds it from a listener node. The constructor lays out the
 * widgets, then gives the listener its exchange, clock, timers, settings and key, hooks its data
 * callback and activates it last. From then on each message body the listener hands over is
 * decoded in one handler, which updates the picture and both figures together. The destructor
 * deactivates the listener before the widgets go.
 */
#include "shell/AttitudeForm.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/GlobalRecords.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "ins/ConAttitude.h"
#include "sonar/controls/AttitudeDisplay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

TbaAttitudeForm::TbaAttitudeForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimeNow *timeNow,
                                 TTimerList *timers, TRegistryCtrl *settings)
    : TBasicAppForm(args) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The tool bar is not shown: its button and lamp have nothing to do yet.
  ToolBar = new QToolBar(this);
  btnSettings = ToolBar->addAction(QStringLiteral("Settings"));
  ledMaster = new TLED(ToolBar);
  ledMaster->setObjectName(QStringLiteral("ledMaster"));
  ToolBar->addWidget(ledMaster);
  ToolBar->hide();
  layout->addWidget(ToolBar);

  panTop = new QWidget(this);
  auto *top = new QHBoxLayout(panTop);
  top->setContentsMargins(2, 2, 2, 2);
  // Adds a caption and its value panel to the top row. Only the panel gets a stretch factor, so
  // the two panels share the spare width and the captions keep theirs.
  auto figure = [this, top](const char *caption, const char *name) {
    top->addWidget(new QLabel(QString::fromLatin1(caption), panTop));
    auto *p = new TPanel(panTop);
    p->setObjectName(QString::fromLatin1(name));
    p->setMinimumSize(60, 20);
    top->addWidget(p, 1);
    return p;
  };
  panPitch = figure("Pitch", "panPitch");
  panRoll = figure("Roll", "panRoll");
  layout->addWidget(panTop);

  AttitudeDisp = new TAttitudeDisplay(this);
  AttitudeDisp->setObjectName(QStringLiteral("AttitudeDisp"));
  // The look is read, changed and set back whole, so fields not named here keep the control's own
  // values.
  TAttitudeLook look = AttitudeDisp->Look();
  look.SkyColor = QColor(166, 202, 240);  // sky blue
  look.GroundColor = QColor(128, 128, 0); // olive
  look.CompassOn = true;
  look.PitchRollOn = true;
  AttitudeDisp->SetLook(look);
  AttitudeDisp->setMinimumSize(100, 100);
  layout->addWidget(AttitudeDisp, 1);

  mnuAttitude = new QMenu(QStringLiteral("Attitude"), this);
  mnuAttitude->setProperty("GroupIndex", kOwnMenuGroup);
  mnuSetup = mnuAttitude->addAction(QStringLiteral("Setup"));
  SetOwnMenus({mnuAttitude});

  ConAttitudeClient = new TConAttitudeClient(this);
  ConAttitudeClient->setObjectName(QStringLiteral("ConAttitudeClient"));
  ConAttitudeClient->SetConnection(exchange);
  ConAttitudeClient->SetTimeNow(timeNow);
  ConAttitudeClient->SetTimerList(timers);
  ConAttitudeClient->SetRegCtrl(settings);
  ConAttitudeClient->SetKey(RegPath());
  // Must follow SetRegCtrl and SetKey, since it passes on the settings object the listener holds
  // after them.
  SetWindowSettings(ConAttitudeClient->RegCtrl());
  ConAttitudeClient->OnAttitudeData = [this](TConAttitudeClient *, ByteSpan body) {
    ConAttitudeClientAttitudeData(body);
  };
  // Comes last because the callback uses the picture and both panels, which must exist by then.
  ConAttitudeClient->SetActive(true);
}

// Child objects are deleted only later, in the base destructor, with the picture and panels ahead
// of the listener; an active listener could still call into them.
TbaAttitudeForm::~TbaAttitudeForm() { ConAttitudeClient->SetActive(false); }

void TbaAttitudeForm::ConAttitudeClientAttitudeData(ByteSpan body) {
  TAttData rec;
  // A failed load leaves the last attitude on show.
  if (!rec.Load(body)) return;
  // Dividing by 1000.0 keeps the fraction: a roll of 12345 becomes 12.345 and is shown as "12.3".
  const double roll = rec.Roll / 1000.0, pitch = rec.Pitch / 1000.0;
  AttitudeDisp->SetAttitude(0, roll, pitch);
  panPitch->SetCaption(QString::asprintf("%.1f", pitch));
  panRoll->SetCaption(QString::asprintf("%.1f", roll));
}
