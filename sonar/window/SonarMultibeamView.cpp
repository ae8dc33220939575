/*
 * Ties one sonar window to its multibeam head. The head's reports arrive through callbacks on the
 * node, the operator's actions through Qt signals and an event filter, and both end as changes to
 * the node's parameters, the plot and the window's controls. StatusReport notices a head that
 * moved between a fixed and a steerable fan and runs Setup again. SelectorChanged writes the
 * shared selection record, and SelectionChanged brings this window's selector and head into line
 * with it. Node, plot and global state are held by weak pointers, so the handlers test them before
 * use.
 */
#include "sonar/window/SonarMultibeamView.h"

#include "core/base/Bytes.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/ImgPanel.h"
#include "platform/Trace.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/SonPlot.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QWidget>
#include <algorithm>

namespace {

// Counted from the end of the message header, so kMsgHdrLen is added before it is used on
// BBUserRec.
constexpr size_t kUserCfgHeadType = 46;
const QString kMultibeamViewNoSonar = QStringLiteral("ID N/C");

// Reads a little-endian word. StatusReport checks the record's length once, before its first call.
uint16_t Word(ByteSpan r, size_t at) { return GetLE<uint16_t>(r, at); }

void Show(QWidget *w, bool on) {
  if (w) w->setVisible(on);
}
void Enable(QWidget *w, bool on) {
  if (w) w->setEnabled(on);
}
void ShowAction(QAction *a, bool on) {
  if (a) a->setVisible(on);
}

} // namespace

TSonarMultibeamView::TSonarMultibeamView(const TMultibeamViewParts &parts, const TMultibeamViewHooks &hooks,
                                         QObject *parent)
    : QObject(parent), p_(parts), h_(hooks), node_(parts.Node), plot_(parts.Plot), globals_(CurrentGlobals.Get()) {
  // These are single callback slots, not lists: a second view on the same node or plot would
  // displace this one.
  if (node_) {
    node_->OnTalmiraStatus = [this](TConHead *, TNodes, ByteSpan body) { StatusReport(body); };
    node_->OnTalmiraParams = [this](TConHead *, TNodes) { ParamsReport(); };
  }
  if (plot_) {
    plot_->OnTalmiraFlipped = [this](QObject *) { PlotFlipped(); };
    plot_->OnTalmiraInverted = [this](QObject *) { PlotInverted(); };
  }
  // Being hidden also marks the selector as not yet set up: Setup fills it only in that state, and
  // NodeConfigured leaves it alone until then.
  if (p_.Select) {
    p_.Select->hide();
    // activated is emitted for the operator's choices only, so a setCurrentIndex made by this
    // class does not come back as a selection.
    connect(p_.Select, &QComboBox::activated, this, [this] { SelectorChanged(); });
  }
  if (p_.Simulate) connect(p_.Simulate, &QCheckBox::clicked, this, [this] { SimulateClicked(); });
  for (QWidget *w : {p_.Width, p_.Dir})
    if (w) w->installEventFilter(this);
  if (TConGlobals *g = Globals()) g->TalmiraSelectionNotifyList.Add(this, [this](QObject *) { SelectionChanged(); });
}

// The callbacks capture this, so they must be cleared while the node and plot can still call them.
// Either may already be gone, in which case its weak pointer is null.
TSonarMultibeamView::~TSonarMultibeamView() {
  if (TConGlobals *g = Globals()) g->TalmiraSelectionNotifyList.RemoveComponent(this);
  if (node_) {
    node_->OnTalmiraStatus = nullptr;
    node_->OnTalmiraParams = nullptr;
  }
  if (plot_) {
    plot_->OnTalmiraFlipped = nullptr;
    plot_->OnTalmiraInverted = nullptr;
  }
}

TConGlobals *TSonarMultibeamView::Globals() const { return globals_.data(); }

uint16_t TSonarMultibeamView::ItemId(const QString &text) {
  if (!text.startsWith(QStringLiteral("ID ")) || text == kMultibeamViewNoSonar) return 0;
  bool ok = false;
  // The number starts after the three characters of the prefix. ID 1234 gives 1234, while ID 70000
  // does not fit 16 bits and gives 0, the same as no sonar.
  const uint v = text.mid(3).toUInt(&ok);
  return ok && v <= 0xFFFF ? uint16_t(v) : 0;
}

QString TSonarMultibeamView::ItemText(uint16_t id) {
  return id ? QStringLiteral("ID %1").arg(id) : kMultibeamViewNoSonar;
}

bool TSonarMultibeamView::HasItemFor(uint16_t id) const {
  if (!p_.Select) return false;
  for (int i = 0; i < p_.Select->count(); ++i)
    if (p_.Select->itemText(i) != kMultibeamViewNoSonar && ItemId(p_.Select->itemText(i)) == id) return true;
  return false;
}

void TSonarMultibeamView::Highlight(QWidget *w, const QColor &c, bool enabled) {
  if (!w) return;
  w->setEnabled(enabled);
  if (auto *panel = qobject_cast<TImgPanel *>(w)) {
    // An image panel shows its highlight as its face.
    panel->SetHighlightColor(c);
    panel->SetHighlight(true);
    panel->update();
    return;
  }
  // Both roles are set because widgets differ in which one they paint as background, and a plain
  // widget paints neither unless autoFillBackground is on.
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  pal.setColor(QPalette::Base, c);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
  w->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Set-up

void TSonarMultibeamView::ShowWindowKeys() { Show(p_.TalmiraYerk, h_.WindowCount && h_.WindowCount() > 1); }

// Reads the steerable flag from the plot, so a caller that changes the flag must do so first. It
// can run again at any time: the selector is filled on the first run only, the rest is set anew.
void TSonarMultibeamView::Setup(bool reset) {
  if (!node_ || !plot_) return;
  ShowWindowKeys();
  if (p_.Select && p_.Select->isHidden()) {
    const QSignalBlocker block(p_.Select);
    p_.Select->show();
    // The window may have given it the item already.
    if (p_.Select->findText(kMultibeamViewNoSonar) < 0) p_.Select->addItem(kMultibeamViewNoSonar);
    p_.Select->setCurrentIndex(p_.Select->findText(kMultibeamViewNoSonar));
    const uint16_t id = node_->TalmiraSonarId();
    if (id != 0 && !HasItemFor(id)) {
      p_.Select->addItem(ItemText(id));
      p_.Select->setCurrentIndex(1);
    }
  }
  if (p_.Select) p_.Select->setEnabled(!(h_.ReplayWindow && h_.ReplayWindow()));
  Show(p_.Resolution, false);

  const bool steer = plot_->SteerableMultibeam();
  Highlight(p_.Width, steer ? kSteerColour : kFixedColour, steer);
  Highlight(p_.Dir, steer ? kSteerColour : kFixedColour, steer);
  // A fixed fan looks straight ahead at full width. Without reset the node's stored direction and
  // width are kept.
  if (!steer && reset) {
    node_->SetScanDir(0);
    node_->SetScanWidth(120);
  }
  WidthChanged();
  Enable(p_.LookUp, steer);
  Enable(p_.CentreDisplay, steer);

  plot_->SetBearMarkOn(false);
  Enable(p_.LookDown, false);
  Enable(p_.LookLeft, false);
  Enable(p_.LookRight, false);
  Show(p_.Simulate, false);

  plot_->SetMultibeam(true);
  node_->SetScreenLock(false);
  plot_->show();
  Show(p_.Back, false);
  node_->OwnerControl = plot_.data();

  if (p_.SonarMenu) p_.SonarMenu->setText(QStringLiteral("Talmira"));
  const TConGlobals *g = Globals();
  const bool service = g && g->ServiceMode();
  Show(p_.ColBar, service);
  Show(p_.DynRange, service);
  if (h_.SetOverlayCfg50Two) h_.SetOverlayCfg50Two(node_->TalmiraParams().Byte(talmiraparam::Cfg50Two));
}

// ---------------------------------------------------------------------------
// Reports from the head

void TSonarMultibeamView::SetStatusText(const QString &text) {
  if (h_.StatusText) {
    h_.StatusText(text);
    return;
  }
  if (!p_.StatusText) return;
  p_.StatusText->setStyleSheet(QStringLiteral("color: red"));
  p_.StatusText->setText(text);
}

// Takes one status record: stores its figures in the node, follows a change of head model, then
// picks the status text. The minimum length is the last field's offset plus its two bytes, 108 + 2
// = 110, so it covers each Word read below.
void TSonarMultibeamView::StatusReport(ByteSpan r) {
  // A record too short to name its sonar cannot be this window's.
  if (!node_ || !plot_ || r.size() < kStatusMinLength) return;
  // Reports of other sonars are dropped here, before they can touch this window's node or plot.
  if (Word(r, kStatusId) != node_->TalmiraSonarId()) return;
  const uint16_t flags = Word(r, kStatusFlags);
  const uint16_t version = Word(r, kStatusVersion);
  node_->TalmiraStatusFlags = flags;
  node_->TalmiraLinkFigures = {Word(r, kStatusLinkC), Word(r, kStatusLinkA), Word(r, kStatusLinkD),
                               Word(r, kStatusLinkB)};
  node_->TalmiraFirmwareVersion = version;
  node_->RefreshPopups();

  const uint16_t modelWord = Word(r, kStatusModel);
  // The model is the low seven bits of the high byte, and the bit above them is the in-use flag
  // tested further down. For 0x9E00 the high byte is 0x9E, which gives model 30 with the sonar in
  // use.
  const int model = (modelWord >> 8) & 0x7F;
  const bool wide = model == 2;
  // Must be asked before the new value is set, or the change from narrow to wide could not be
  // seen.
  const bool wasWide = h_.OverlayWideFan && h_.OverlayWideFan();
  if (h_.SetOverlayWideFan) h_.SetOverlayWideFan(wide);
  if (wide && !wasWide && h_.RedrawOverlay) h_.RedrawOverlay();

  uint8_t *headType = node_->BBUserRec.data() + kMsgHdrLen + kUserCfgHeadType;
  // Both branches act on a difference between the head and the plot's flag, so the costly Setup
  // runs once per change and not with each report. The flag is set before Setup, which reads it.
  if (model == 30 || model == 33) {
    if (!plot_->SteerableMultibeam()) {
      plot_->SetSteerableMultibeam(true);
      if (h_.SteerableChanged) h_.SteerableChanged(true);
      *headType = model == 30 ? 41 : 38;
      Setup(true);
      node_->RefreshSetupForms();
    }
    // The comparison is strict: version 8194 hides the two items, 8195 shows them.
    ShowAction(p_.AcousticZoom, version > kZoomVersion);
    ShowAction(p_.ZoomSetup, version > kZoomVersion);
    ShowAction(p_.Zoom, false);
  } else {
    if (plot_->SteerableMultibeam()) {
      plot_->SetSteerableMultibeam(false);
      if (h_.SteerableChanged) h_.SteerableChanged(false);
      *headType = 34;
      node_->RefreshSetupForms();
      Setup(true);
    }
    ShowAction(p_.AcousticZoom, false);
    ShowAction(p_.Zoom, false);
    ShowAction(p_.ZoomSetup, false);
    // An open zoom of a head that no longer offers it is closed.
    for (QAction *a : {p_.AcousticZoom, p_.ZoomSetup})
      if (a && a->isChecked()) {
        // setChecked alone does not emit triggered, so the trigger comes first to run what the
        // window attached to it. The second call then makes sure the tick is gone.
        a->trigger();
        a->setChecked(false);
      }
  }

  // The first match wins, so the order is the priority: alarms of 5 have bits 1 and 4 set and show
  // the over-temperature text. The flags count only when there is no alarm, and flags of 9 show
  // the acquiring text.
  const uint16_t alarms = Word(r, kStatusAlarms);
  if (p_.Select && p_.Select->currentText() == kMultibeamViewNoSonar)
    SetStatusText(QStringLiteral("ID deselected"));
  else if (modelWord & 0x8000)
    SetStatusText(QStringLiteral("Sonar in use"));
  else if (alarms & 1)
    SetStatusText(QStringLiteral("Over Temp!"));
  else if (alarms & 2)
    SetStatusText(QStringLiteral("Out of Water!"));
  else if (alarms & 4)
    SetStatusText(QStringLiteral("Out of Water"));
  else if (!(flags & 8))
    SetStatusText(QString());
  else if (flags & 1)
    SetStatusText(QStringLiteral("Acquiring..."));
}

void TSonarMultibeamView::ParamsReport() {
  // setChecked does not emit clicked, so clearing the box here does not send the parameters again
  // through SimulateClicked.
  if (p_.Simulate) p_.Simulate->setChecked(false);
}

void TSonarMultibeamView::SimulateClicked() {
  if (node_ && node_->IsMultibeamHead()) node_->SetTalmiraParams(node_->TalmiraParams());
}

// ---------------------------------------------------------------------------
// Selection of the sonar this window serves

void TSonarMultibeamView::ApplySonarId(uint32_t id) {
  // Changes one field in a copy and hands the whole record back, so the other parameters keep
  // their values. The node is not tested here, callers must have done so.
  TTalmiraParamRec rec = node_->TalmiraParams();
  rec.SetSonarId(id);
  node_->SetTalmiraParams(rec);
}

void TSonarMultibeamView::SelectorChanged() {
  if (!node_ || !p_.Select) return;
  // Stays set for the life of the view and stops NodeConfigured from moving the selector off the
  // operator's choice.
  operatorChose_ = true;
  if (p_.Toolbar) p_.Toolbar->setFocus();
  const uint16_t chosen = p_.Select->currentIndex() < 0 ? 0 : ItemId(p_.Select->currentText());
  TConGlobals *g = Globals();
  if (!g) return;
  TTalmiraSelection sel = g->TalmiraSelection();
  const uint8_t self = uint8_t(node_->Node());
  auto mine = std::find_if(sel.begin(), sel.end(), [&](const TTalmiraSelectionRec &e) { return e.Node == self; });
  if (mine != sel.end()) {
    // The two windows swap sonars. Only entries of another window take part:
    // a free entry (node 0) holds no sonar, even though its identifier is 0.
    const uint16_t old = mine->Id;
    // Example: this window holds 100 and picks 200, which another window holds. This entry becomes
    // 200 and the other becomes 100, so no sonar is served twice.
    mine->Id = chosen;
    for (TTalmiraSelectionRec &e : sel)
      if (&e != &*mine && e.Node != 0 && e.Id == chosen) e.Id = old;
  } else {
    // A window with no entry yet takes a free one, and with none free the choice is not applied.
    // It has no old sonar to offer in exchange, so another holder of the chosen one is left with
    // 0.
    auto free = std::find_if(sel.begin(), sel.end(), [](const TTalmiraSelectionRec &e) { return e.Node == 0; });
    if (free == sel.end()) return;
    free->Node = self;
    free->Id = chosen;
    for (TTalmiraSelectionRec &e : sel)
      if (&e != &*free && e.Id == chosen) e.Id = 0;
  }
  g->SetTalmiraSelection(sel);
  ApplySonarId(chosen);
}

void TSonarMultibeamView::NodeConfigured() {
  if (!node_ || !p_.Select || p_.Select->isHidden()) return;
  // A window made before its node knew its sonar (a start before the
  // head's configuration came) shows it once the configuration names it.
  const uint16_t id = node_->TalmiraSonarId();
  if (id == 0) return;
  const QSignalBlocker block(p_.Select);
  if (!HasItemFor(id)) p_.Select->addItem(ItemText(id));
  // The item is added even when the operator has already chosen; only the automatic selection is
  // held back.
  if (operatorChose_ || p_.Select->currentText() != kMultibeamViewNoSonar) return;
  for (int i = 0; i < p_.Select->count(); ++i)
    if (p_.Select->itemText(i) != kMultibeamViewNoSonar && ItemId(p_.Select->itemText(i)) == id) {
      p_.Select->setCurrentIndex(i);
      break;
    }
}

void TSonarMultibeamView::SelectionChanged() {
  if (!node_ || !p_.Select) return;
  const TConGlobals *g = Globals();
  if (!g) return;
  const TTalmiraSelection sel = g->TalmiraSelection();
  const QSignalBlocker block(p_.Select);
  // Missing items are added first, for all windows' sonars, so that the search below can find the
  // one this window is given.
  for (const TTalmiraSelectionRec &e : sel)
    if (e.Id != 0 && !HasItemFor(e.Id)) p_.Select->addItem(ItemText(e.Id));
  const uint8_t self = uint8_t(node_->Node());
  for (const TTalmiraSelectionRec &e : sel) {
    if (e.Node != self) continue;
    ApplySonarId(e.Id);
    // The selector shows the sonar the window now drives, or none: a sonar
    // another window took away leaves this one on "ID N/C", whatever sonar
    // its head was last configured as.
    for (int i = 0; i < p_.Select->count(); ++i)
      if (ItemId(p_.Select->itemText(i)) == e.Id) {
        p_.Select->setCurrentIndex(i);
        break;
      }
  }
  if (h_.OverlayShown && h_.OverlayShown() && h_.RebuildPlotAndOverlay)
    for (int i = 0; i < 2; ++i) h_.RebuildPlotAndOverlay();
}

// ---------------------------------------------------------------------------
// Fan width and direction

void TSonarMultibeamView::WidthChanged() {
  if (!node_ || !plot_) return;
  if (plot_->Multibeam()) {
    const int width = std::clamp(node_->GetScanWidth(), 30, 120);
    if (width != node_->GetScanWidth()) node_->SetScanWidth(width);
    const int dir = node_->GetScanDir();
    // Turns the compass-style direction into an angle off ahead: 330 becomes 30. With a width of
    // 90 that gives 30 + 45 = 75, beyond 60, so the direction is set to 300 + 45 = 345. On the
    // other side 30 becomes 60 - 45 = 15.
    const int d = dir <= 60 ? dir : 360 - dir;
    // The fan never reaches beyond 60 degrees either side of ahead.
    if (d + width / 2 > 60) node_->SetScanDir(dir <= 60 ? 60 - width / 2 : 300 + width / 2);
    // The limits are read back only now, after width and direction have been clamped.
    plot_->SetTalmiraLeftLimit(node_->TalmiraLeftLimit());
    plot_->SetTalmiraRightLimit(node_->TalmiraRightLimit());
    if (h_.OverlayShown && h_.OverlayShown() && h_.OverlayFanChanged) h_.OverlayFanChanged();
  }
  plot_->PublishCoverage();
}

// A press counts only on a steerable fan, but a release is honoured whenever a press was taken. If
// the head turns fixed during a drag, the parameter hold is therefore still lifted.
void TSonarMultibeamView::SteeringPressed(bool down) {
  if (!node_ || !plot_) return;
  if (down && !(plot_->Multibeam() && plot_->SteerableMultibeam())) return;
  if (!down && !holding_) return;
  holding_ = down;
  node_->SetParamsHold(down);
  if (h_.SetControlDragging) h_.SetControlDragging(down);
}

bool TSonarMultibeamView::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonPress)
    SteeringPressed(true);
  else if (event->type() == QEvent::MouseButtonRelease)
    SteeringPressed(false);
  // The base class returns false, so the panel still receives the event. The filter runs before
  // the panel's own handling, so the hold is in place before a press can change a value.
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Plot flags and logging

void TSonarMultibeamView::PlotFlipped() {
  // The plot is the source here: its flag is read and passed to the node, never the other way
  // round.
  if (node_ && plot_) node_->SetTalmiraFlip(plot_->TalmiraFlipped());
}

void TSonarMultibeamView::PlotInverted() {
  if (node_ && plot_) node_->SetTalmiraInvert(plot_->TalmiraInverted());
}

void TSonarMultibeamView::ApplyInterPing(uint8_t index) {
  TTalmiraParamRec rec = node_->TalmiraParams();
  rec.SetByte(talmiraparam::InterPing, index);
  node_->SetTalmiraParams(rec);
}

// Does two separate things: in vehicle mode it swaps the inter-ping setting for the logging one
// and back, and in either mode it suspends an open acoustic zoom on a steerable head.
void TSonarMultibeamView::LogStateChanged(bool logging) {
  if (!node_ || !plot_ || !node_->IsMultibeamHead()) return;
  if (h_.VehicleMode && h_.VehicleMode()) {
    if (logging) {
      logging_ = true;
      // Must be read before ApplyInterPing overwrites it. Calls with on and off have to alternate,
      // as a second on would save the logging period in place of the operator's.
      savedInterPing_ = node_->TalmiraParams().Byte(talmiraparam::InterPing);
      ApplyInterPing(node_->LogPingPeriod());
      platform::Trace("Logging On: Inter Ping Period = " + std::to_string(node_->LogPingPeriod()));
    } else {
      logging_ = false;
      ApplyInterPing(savedInterPing_);
      platform::Trace("Logging Off: Inter Ping Period = " + std::to_string(savedInterPing_));
    }
  }
  const bool steer = plot_->SteerableMultibeam();
  const bool offersZoom = p_.AcousticZoom && p_.AcousticZoom->isVisible();
  if (logging && steer && offersZoom && h_.AcousticZoomPopupOpen && h_.AcousticZoomPopupOpen()) {
    if (h_.ShowMessage) h_.ShowMessage("The Zoom Option will be disabled whilst Logging.");
    if (h_.ControlKey) h_.ControlKey(8);
    zoomSuspended_ = true;
  } else if (!logging && steer && zoomSuspended_) {
    // The same key code is sent as at the start of the log, and only if the popup was open then. A
    // zoom the operator had closed is left alone.
    if (h_.ControlKey) h_.ControlKey(8);
    zoomSuspended_ = false;
  }
}
