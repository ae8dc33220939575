// The navigation window's answers to the positioning head's pings, alives,
// time-outs and parameters: the responder fired for unit R0 by its wiring
// mode, the lost-reply timers and the USBL status indicator.

#include "navigation/window/KorNavForm.h"

#include "core/exchange/ConMsg.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/LED.h"
#include "links/ALed.h"
#include "logging/Logger.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConResponder.h"
#include "sonar/node/ConBasicSonar.h"
#include "sonar/plot/SonPlot.h"

#include <QLabel>
#include <QTableWidget>

namespace {

// The lowest byte is red, the next green and the third blue, the reverse of the usual RRGGBB
// reading. 0xFF0000 therefore gives blue, and 0x00FFFF gives yellow.
QColor WinColour(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

} // namespace

// The responder-link baud code the head takes for a sonar port's "Baud"
// setting; -1 leaves the code as it is.
int ResponderBaudCode(int baud) {
  // Settings without an entry, such as 7 or 10, give -1, and CheckSonarLink then leaves the head's
  // configuration alone.
  switch (baud) {
  case 6:
    return 3;
  case 8:
    return 4;
  case 9:
    return 5;
  case 11:
    return 6;
  case 12:
    return 7;
  default:
    return -1;
  }
}

// Marks the ping as awaited before anything is displayed, so UpdateUsblStatus does not report it
// lost at once. The unit's bit in unanswered_ is set only within range, as set() throws beyond it.
// The "Ping" label is written after the update, which sets the same label itself.
void TbaKorNavForm::ConKorNav1NavPingID(TConKorNav *sender, uint16_t id) {
  (void)sender;
  conKorNav1_->FixUsable = false;
  timerLostUSBL_.start();
  pingedUnit_ = id;
  // Nothing is known of this ping yet: the indicator shows it awaited.
  statusUnit_ = id;
  statusAwaited_ = true;
  if (id < unanswered_.size()) unanswered_.set(id);
  if (hubModeWarning_)
    StatusMessage(QStringLiteral("Node 90 NavHub set to wrong Unit OpMode! Re-configure using Drosna Setup"));
  if (id != 0) GyroHoldCount = 3;
  // Only unit 0 has a responder to fire. This comes before the status update, which reads the
  // responder's availability and wiring mode.
  if (id == 0) RespondToPing();
  if (settings_.BeepOnPingOk) Beep(3000, 50);
  UpdateUsblStatus();
  lblHS4_->setText(QString::fromStdString("Ping " + PingedUnitLabel()));
  if (context_.VehicleMode) VehicleLabel("panHS4")->setText(lblHS4_->text());
}

void TbaKorNavForm::RespondToPing() {
  TConKorNav &nav = *conKorNav1_;
  TConResponder &resp = *conResponder1_;
  // Looks up unit 0's ping record for the modes where the head is sent a command. If the list has
  // no such unit, a default record is sent instead.
  const auto entry0 = [&nav] {
    for (const TKor100PingRec &e : nav.PingList())
      if (e.UnitId == 0) return e;
    return TKor100PingRec{};
  };
  switch (nav.RespConMode) {
  case 0: // on the sonar's port B
    if (resp.Node() != 2) resp.SetNode(2);
    if (resp.IsAvailable()) {
      resp.Fire();
    } else {
      // When the sonar's responder is not available, the head's own responder object takes over;
      // it is activated first if need be.
      if (!conResponderHead1_->Active()) conResponderHead1_->SetActive(true);
      conResponderHead1_->SendFire();
    }
    CheckSonarLink('B', 4);
    break;
  case 1: // on the sonar's port D
    // The rate is raised to the entry for 2000 only when a sonar shares the line and the present
    // rate is lower; a higher rate stays.
    if (SonarResponderSharesLine() && nav.GetRate() < 2000) nav.SetRateIndex(nav.FindRateIndex(2000));
    resp.SetNode(2);
    if (resp.IsAvailable()) resp.Fire();
    CheckSonarLink('D', 6);
    break;
  case 2:
  case 3: // fired by the positioning head
    nav.SendNavCommand(3, entry0());
    break;
  case 4: // a generic serial responder, fired after the responder delay
    if (resp.Node() != 100) resp.SetNode(100);
    resp.DirectTrigger = true;
    if (resp.IsAvailable()) {
      nav.SendNavCommand(3, entry0());
      // The delay runs on a timer: nothing waits on the main thread.
      responderDelayTimer_.start(std::max(0, nav.USBLProc().RespDelayusecs / 1000));
    }
    if (!sonarWindowFound_ && !FindSonarWindow())
      StatusMessage(QStringLiteral("Responder Error! Requires Sonar in Application"));
    break;
  case 5:
    // Nothing is fired for this ping; the mode falls back to 0, so a following ping goes out by
    // port B.
    nav.RespConMode = 0;
    break;
  default:
    break;
  }
}

bool TbaKorNavForm::FindSonarWindow() {
  // Once a sonar window has been found the answer stays true, and the configurations are not asked
  // for again.
  if (!sonarWindowFound_ && context_.SonarWindowConfigs && !context_.SonarWindowConfigs().empty())
    sonarWindowFound_ = true;
  return sonarWindowFound_;
}

bool TbaKorNavForm::SonarResponderSharesLine() const {
  if (!context_.SonarWindowConfigs) return false;
  // The length is tested first, as bytes 153 and 154 exist only in a record of at least 155 bytes.
  // One window with both set to 1 is enough.
  for (const std::vector<uint8_t> &cfg : context_.SonarWindowConfigs())
    if (cfg.size() > 154 && cfg[153] == 1 && cfg[154] == 1) return true;
  return false;
}

// Checks the settings of the port that has just been used and reports the first thing that does
// not fit. A warning about the port does not stop the baud step below, but a missing sonar,
// registry or key does.
void TbaKorNavForm::CheckSonarLink(char port, int linkType) {
  if (!FindSonarWindow()) {
    StatusMessage(QStringLiteral("Responder Error! Requires Sonar in Application"));
    return;
  }
  TRegistryCtrl *reg = WindowSettings();
  if (!HasRegPath() || !reg) return;
  const std::string key = context_.NodeLinkKey ? context_.NodeLinkKey(2) : std::string();
  const QString p = QString(QChar(port));
  if (key.empty()) {
    StatusMessage(QStringLiteral("Responder Error! Sonar Port %1 connection error!").arg(p));
    return;
  }
  const bool enabled = reg->ReadBool(key, "Enabled", false);
  const int type = reg->ReadInteger(key, "Type", 0);
  const int baud = reg->ReadInteger(key, "Baud", 12);
  if (!enabled)
    StatusMessage(QStringLiteral("Responder Error! Port %1 not Enabled!").arg(p));
  else if (type != linkType)
    StatusMessage(QStringLiteral("Responder Error! Port %1 not configured for Sonar!").arg(p));
  // The head's responder link runs at the port's baud rate.
  TConKorNav &nav = *conKorNav1_;
  const int code = ResponderBaudCode(baud);
  uint8_t &stored = nav.BBUserRec[kMsgHdrLen + 150];
  // The configuration is sent only when the code changes; otherwise every ping of unit 0 would
  // send it again. With no "Baud" entry the default 12 gives code 7.
  if (code >= 0 && stored != uint8_t(code)) {
    stored = uint8_t(code);
    nav.SendUserConfig(nav.Node(), nav.UserCfg());
  }
}

void TbaKorNavForm::ConKorNav1Alive(TConKorNav *sender, TNodes nd, ByteSpan alive) {
  (void)nd;
  headAliveSeen_ = true;
  // A message too short to hold the flags counts as 0, which reads as no USBL fitted.
  const uint8_t flags = alive.size() > 7 ? alive[7] : 0;
  usblFitted_ = (flags & 0x02) != 0;
  TConKorNav &nav = *conKorNav1_;
  if (nav.GetPingTimerEnabled()) UpdateUsblStatus();
  // Pinging starts by itself only if bit 0x40 is clear, the configuration is valid and no ping is
  // running or awaited. Flags of 0x42 report a fitted USBL but do not start it.
  if (!(flags & 0x40) && nav.ConfigValid && !nav.GetPingTimerEnabled() && !nav.AwaitingReply)
    nav.SetPingTimerEnabled(true);
  (void)sender;
}

void TbaKorNavForm::ConKorNav1Timeout(TConKorNav *sender, TNodes nd) {
  (void)sender;
  (void)nd;
  // The flags change before the update, so the indicator goes straight to its "No NavHub" state.
  headTimedOut_ = true;
  headAliveSeen_ = false;
  usblFitted_ = false;
  UpdateUsblStatus();
}

void TbaKorNavForm::ConKorNav1Params(TConKorNav *sender, TNodes nd) {
  (void)sender;
  (void)nd;
  SetPPIRange();
  // A reply counts as late two seconds after the next ping was due: an interval of 1000 ms gives
  // 3000 ms.
  timerLostUSBL_.setInterval(conKorNav1_->GetPingInterval() + 2000);
}

void TbaKorNavForm::ConKorNav1Master(TConKorNav *sender, TNodes nd) {
  if (!sender || nd != sender->Node()) return;
  const bool master = sender->IsMaster();
  SetLedState(masterLED_, master);
  SetLedState(led1_, master);
  EnableRangeRateControls(master);
}

void TbaKorNavForm::SetStatusCellColour(int row, uint32_t winColour) {
  // Callers may pass -1 for a unit without a row, which is ignored. A missing cell is created, and
  // the table then owns it.
  if (row < 0 || row >= grNavigation_->rowCount()) return;
  QTableWidgetItem *item = grNavigation_->item(row, 0);
  if (!item) grNavigation_->setItem(row, 0, item = new QTableWidgetItem);
  item->setBackground(WinColour(winColour));
}

// Redraws the indicator from the present state. With declare set, lost pings are also written to
// the event log; plain refreshes leave it unset so that one loss is not logged repeatedly.
void TbaKorNavForm::UpdateUsblStatus(bool declare) {
  TConKorNav &nav = *conKorNav1_;
  const bool replaying = context_.Logger && context_.Logger->IsReplaying();
  // A replay shows only what the record says and returns before the live head's state, alarm
  // states or timers are touched.
  if (replaying) {
    lblHS4_->setText(QString());
    lblNavHub_->setText(replayedNavRecord_ ? QStringLiteral("USBL Ok") : QString());
    ledPing_->SetValue(replayedNavRecord_);
    return;
  }
  const auto logLost = [this](const QString &text) {
    if (context_.Logger && (context_.Logger->LogEvents() & lePingLost)) context_.Logger->LogEvent(text.toStdString());
  };
  // The unit's lamp and text are those of the unit the state is about (the
  // record's, or the awaited ping's), never of another unit pinged since.
  const std::string label = UnitLabel(statusUnit_);
  const int row = label.empty() ? -1 : NavRowOfUnit(statusUnit_);
  // The unit is held within 0 to 304 so that the index stays inside the table, even when no valid
  // unit is set.
  uint8_t &state = alarmStates_[size_t(std::clamp(statusUnit_, 0, 304))];
  if (headAliveSeen_) {
    ledPing_->SetBlinkColor(WinColour(0xFF0000));
    lblHS4_->setText(QString());
    if (usblFitted_ && nav.GetModemMode()) {
      // No pings go out while the modem has the link: the last fix's "Ok"
      // would say positioning goes on.
      lblNavHub_->setText(QStringLiteral("USBL Modem Mode"));
      lblHS4_->setText(QStringLiteral("Pings Paused"));
      ledPing_->SetFalseColor(WinColour(kColourAlarm));
      ledPing_->SetBlinking(false);
      noPingReplyTimer_.stop();
    } else if (usblFitted_) {
      QString link;
      if (nav.ResponderActive()) {
        const bool available = conResponder1_->IsAvailable();
        if (available)
          link = nav.GetTransmitEnabled() ? QStringLiteral("USBL Resp/Xpdr Ok") : QStringLiteral("USBL Resp Ok");
        else if (!nav.FixUsable && (nav.Params().Units()[0] & 1) && nav.RespConMode <= 1)
          link = QStringLiteral("SonarResp ComErr");
      } else {
        link = nav.GetTransmitEnabled() ? QStringLiteral("USBL Xpdr Ok") : QStringLiteral("USBL No Resp/Xpdr");
      }
      lblNavHub_->setText(link);
      if (timerLostUSBL_.isActive() && headTimedOut_) {
        lblNavHub_->setText(QStringLiteral("No USBL Reply"));
        ledPing_->SetFalseColor(WinColour(kColourAlarm));
        ledPing_->SetBlinking(true);
        noPingReplyTimer_.start();
        // Every unit whose ping has had no answer: when answers come late,
        // that is not only the unit pinged last.
        for (int unit = 0; unit < int(unanswered_.size()); ++unit) {
          if (!unanswered_[size_t(unit)]) continue;
          const std::string lost = UnitLabel(unit);
          if (lost.empty()) continue;
          const int r = NavRowOfUnit(unit);
          if (r >= 0) {
            SetStatusCellColour(r, kColourLost);
            // State 1 becomes 2 when the unit's reply is lost, and a usable fix turns 2 back into
            // 1. Other states are left as they are.
            if (alarmStates_[size_t(unit)] == 1) alarmStates_[size_t(unit)] = 2;
          }
          if (declare) logLost(QString::fromStdString("Ping " + lost + " Lost"));
        }
      } else if (nav.FixUsable) {
        ledPing_->SetFalseColor(WinColour(kColourGood));
        if (state == 2) state = 1;
        if (row >= 0) {
          // State 0 gets the good colour and states 1 to 3 the alarm colour. State 6 fails both
          // tests, so its cell keeps the colour it has.
          if (state != 1 && state != 2 && state != 3 && state != 6)
            SetStatusCellColour(row, kColourGood);
          else if (state != 6)
            SetStatusCellColour(row, kColourAlarm);
        }
        if (!label.empty()) lblHS4_->setText(QString::fromStdString("Ping " + label + " Ok"));
        ledPing_->SetBlinking(false);
        noPingReplyTimer_.stop();
      } else {
        ledPing_->SetFalseColor(WinColour(kColourAlarm));
        if (!label.empty() && statusAwaited_) {
          // Just pinged: not lost before it could answer.
          lblHS4_->setText(QString::fromStdString("Ping " + label));
        } else if (!label.empty()) {
          const QString lost = QString::fromStdString("Ping " + label + " Lost");
          lblHS4_->setText(lost);
          if (row >= 0 && headTimedOut_) {
            SetStatusCellColour(row, kColourLost);
            if (state == 1) state = 2;
          }
          if (declare) logLost(lost);
        }
        noPingReplyTimer_.start();
      }
    } else {
      lblNavHub_->setText(QStringLiteral("NavHub Ok"));
      ledPing_->SetValue(false);
    }
  } else {
    lblNavHub_->setText(QStringLiteral("No NavHub"));
    lblHS4_->setText(QStringLiteral("No USBL"));
    ledPing_->SetFalseColor(WinColour(kColourAlarm));
    ledPing_->SetBlinkColor(WinColour(0x00FFFF));
    ledPing_->SetValue(false);
    ledPing_->SetBlinking(true);
    noPingReplyTimer_.start();
  }
  // Reached by every live branch, so the pending reply has the last word on the lamp's value,
  // whatever a branch set before.
  ledPing_->SetValue(nav.AwaitingReply);
}
