#include "shell/DrosnaMainForm.h"

#include "core/base/DateTime.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>

namespace {
// Width and first text of each status panel.
struct TPanelSpec {
  int width;
  const char *text;
};
constexpr TPanelSpec kPanels[TDrosnaMainForm::kStatusPanels] = {
    {160, ""}, {60, "Qel N/A"}, {50, "Lan"}, {70, "Com N/A"}, {60, "Yerk N/A"}, {200, ""}};
} // namespace

TDrosnaMainForm::TDrosnaMainForm(TDataMod &dataMod, QWidget *parent) : QMainWindow(parent), dataMod_(dataMod) {
  setObjectName(QStringLiteral("DrosnaMainForm"));
  setWindowTitle(QString::fromLatin1(kTitle));
  resize(1024, 700);
  FormCreate();
}

TDrosnaMainForm::~TDrosnaMainForm() {
  FreeTimerClient(timerList_, timerClient_);
  CloseApp();
  dataMod_.SetMainWindow(nullptr);
  if (dataMod_.Logger()->MainWindow() == this) dataMod_.Logger()->SetMainWindow(nullptr);
}

void TDrosnaMainForm::FormCreate() {
  // Status bar: the panels, left to right.
  for (int i = 0; i < kStatusPanels; ++i) {
    auto *label = new QLabel(QString::fromLatin1(kPanels[i].text), this);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    label->setMinimumWidth(kPanels[i].width);
    label->setFrameShape(QFrame::StyledPanel);
    panels_[size_t(i)] = label;
    statusBar()->addWidget(label, i == kStatusPanels - 1 ? 1 : 0);
  }
  timeDateTimer_.setInterval(999);
  connect(&timeDateTimer_, &QTimer::timeout, this, &TDrosnaMainForm::TimeDateTimerTimer);
  timeDateTimer_.start();
  TimeDateTimerTimer();

  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerTick(); });
  timerList_ = dataMod_.TimerList();
  AddTimerClient(timerList_, timerClient_);
  timerClient_->SetEnabled(true);

  dataMod_.SetMainWindow(this);
  dataMod_.Logger()->SetMainWindow(this);
  dataMod_.Logger()->SetMainWindowReady(true);

  OpenApp(dataMod_.AppReg()->CurrentApp());
}

// ---------------------------------------------------------------------------
// Status bar

QLabel *TDrosnaMainForm::StatusPanel(int index) const {
  return index >= 0 && index < kStatusPanels ? panels_[size_t(index)] : nullptr;
}

void TDrosnaMainForm::SetStatusText(const QString &text) { SetStatusPanel(kStatusPanels - 1, text); }

void TDrosnaMainForm::SetStatusPanel(int index, const QString &text) {
  if (QLabel *panel = StatusPanel(index)) panel->setText(text);
}

void TDrosnaMainForm::SetStatusMessage(const QString &text) {
  SetStatusText(text);
  statusMessageCountdown_ = 2;
}

void TDrosnaMainForm::ShowBeaconMessage(const QString &text) { SetStatusMessage(text); }

void TDrosnaMainForm::UpdateLoggingDisplay() {
  SetStatusText(dataMod_.Logger()->IsLogging() ? QStringLiteral("Logging") : QString());
}

void TDrosnaMainForm::TimerTick() {
  if (statusMessageCountdown_ > 0 && --statusMessageCountdown_ == 0) SetStatusText(QString());
}

void TDrosnaMainForm::TimeDateTimerTimer() {
  const TDateTime now = dataMod_.TimeNow()->Now();
  SetStatusPanel(0, QString::fromStdString(FormatDateTime("ddd, dd-mmm-yyyy", now) + " " +
                                           FormatDateTime("hh:nn:ss", now)));
}

// ---------------------------------------------------------------------------
// Applications

void TDrosnaMainForm::OpenApp(const std::string &name) {
  CloseApp();
  if (name.empty()) return;
  openApp_ = name;
  dataMod_.AppReg()->SetCurrentApp(name);
  dataMod_.SwitchOnNodes(true);
}

void TDrosnaMainForm::CloseApp() {
  if (openApp_.empty()) return;
  dataMod_.SwitchOffNodes();
  dataMod_.SwitchOffExchange();
  openApp_.clear();
}

void TDrosnaMainForm::closeEvent(QCloseEvent *event) {
  if (dataMod_.Logger()->IsReplaying()) {
    closingWhileReplaying_ = true;
    dataMod_.Logger()->CloseReplayForm();
  }
  event->accept();
}
