// The sonar window's panels: the on-screen hand controller, the status
// panels, the vehicle modes' compact panels with their track bars, the
// palette's colours on them, the "3D" check box and the frequency toggle of
// the heads that change frequency through their configuration.
#include "sonar/window/SonarForm.h"

#include "core/base/Text.h"
#include "core/binding/Prop.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "heads/controls/HeadControls.h"
#include "logging/ConYerk.h"
#include "sonar/node/ConSonar.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarCompactPanels.h"
#include "sonar/window/SonarHandPanel.h"
#include "sonar/window/SonarMultibeamView.h"

#include <QCursor>
#include <QEvent>
#include <QLayout>
#include <QSignalBlocker>

namespace {

// HandPanelTick counts this down by one for each tick on which the mouse is away from both the
// head controls and the panel, so the values run 3, 2, 1, 0 and the panel goes on the third such
// tick.
constexpr int kHandPanelIdleTicks = 3;
// Head-control bits.
constexpr uint16_t kAdc8On = 1u << 0;
// Bit 7, mask 0x0080. BpFrequencyClick reads it to find which of the two frequency profiles to
// leave.
constexpr uint16_t kChan2 = 1u << 7;

// The palette packs red in the low byte and blue in the third, the reverse of Qt's QRgb, so the
// bytes are taken apart here. For example 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor PaletteColour(const TSonCols &colours, int index) {
  const uint32_t c = colours.GetColour(index);
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Polls the cursor position instead of relying on enter and leave events. A null widget, or one
// that is hidden itself or through a parent, counts as not under the mouse.
bool MouseOver(const QWidget *w) { return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(QCursor::pos())); }

} // namespace

// Runs once the tool bar, plot, colour bar and clients exist, since it uses them without a check.
// The order inside matters too: handPanel_ must be set before any event filter goes in, because
// eventFilter dereferences it on a mouse release, and the hint filter comes last because
// findChildren returns only the widgets that exist by then.
void TbaSonarForm::CreatePanels() {
  TRegistryCtrl *reg = WindowSettings();
  // The hints setting belongs to the window's key and the sensitivity setting to the head's key.
  // Where a key is empty the member keeps the value it already had.
  if (reg && !RegPath().empty()) showHints_ = reg->ReadBool(RegPath(), "ShowHints", true);
  if (reg && !HeadKey().empty()) showADLow_ = reg->ReadBool(HeadKey(), "ShowADLow", false);

  handPanel_ = new TSonarHandPanel(this);
  handPanel_->hide();
  handPanel_->SpADLow()->setVisible(showADLow_);
  // Keys clicked on the panel and keys from yerkClient_ end in the same HandleControlKey call, so
  // both act alike.
  handPanel_->OnKey = [this](int code) {
    tbMain_->setFocus();
    HandleControlKey(char(code), 0);
  };
  for (THeadSpinPanel *s : {handPanel_->SpDir(), handPanel_->SpWidth(), handPanel_->SpADLow()})
    s->DispProp->SetControl(sonClient_);
  handPanel_->SpWidth()->OnChanged = [this](QObject *) { SpWidthChanged(); };
  handPanel_->SpDir()->OnChanged = [this](QObject *) { SpDirChanged(); };

  // The status text shows on the tool bar and on the picture.
  panStatusV2_ = new TPanel(sonPlotter_);
  panStatusV2_->setObjectName(QStringLiteral("pan_StatusV2"));
  panStatusV2_->SetCaption(QStringLiteral("Centring"));
  panStatusV2_->resize(160, 22);
  panStatusV2_->hide();

  // Behind the plot; the multibeam view and the overlay display hide it.
  panBack_ = new QWidget(this);
  panBack_->setObjectName(QStringLiteral("panBack"));
  panBack_->lower();
  if (overlayOn_ && !sonClient_->IsMultibeamHead()) panBack_->hide();

  // Both master lamps take the lamp's settings and the pause hint.
  std::string hint = "Pause";
  if (reg) {
    // This hint has its own key and is read even when the window has no RegPath. Without settings
    // the text stays "Pause".
    hint = reg->ReadString("\\Hints", "SonPause", hint);
    if (!RegPath().empty()) masterLED_->LoadFromRegistry(*reg, RegPath());
  }
  masterLED_->setToolTip(QString::fromStdString(hint));
  if (context_.VehicleMode) CreateCompactPanels();
  if (compact_) {
    if (reg && !RegPath().empty()) compact_->LED1->LoadFromRegistry(*reg, RegPath());
    compact_->LED1->setToolTip(QString::fromStdString(hint));
  }

  // The colour bar shows and drags the head's sensitivity and contrast.
  colBar_->setToolTip(QStringLiteral("Sensitivity (Move = Left Button) / Contrast (Stretch = Right Button)"));
  colBar_->AdLowProp->SetIntParam("AdLow");
  colBar_->AdSpanProp->SetIntParam("AdSpan");
  colBar_->AdLowProp->SetControl(sonClient_);
  colBar_->AdSpanProp->SetControl(sonClient_);
  // Letting go of the sensitivity, the contrast or the colour bar redraws
  // the picture in its new levels.
  for (QWidget *w : std::initializer_list<QWidget *>{handPanel_->SpADLow(), spDynRange_, colBar_})
    w->installEventFilter(this);

  // The hand controller's keys and knobs.
  yerkClient_->OnYerkKey = [this](TConYerk *, TButCodes key) { HandleControlKey(char(key), 0); };
  yerkClient_->OnYerkKnob = [this](TConYerk *, TPotCodes knob, int change) { YerkClientKnob(knob, change); };

  sonarColours_->OnChanged = [this](QObject *) { PaletteChanged(); };
  // Called directly and not through PaletteChanged, which would also write the scheme back to the
  // settings. It follows CreateCompactPanels so that those panels get their colours as well.
  ApplyPaletteColours();
  EnableHeadControls();
  // Without hints the window's controls show no tool tips.
  if (!showHints_)
    for (QWidget *w : findChildren<QWidget *>()) w->installEventFilter(this);
}

void TbaSonarForm::CreateCompactPanels() {
  QWidget *controlParent = sonClient_->IsMultibeamHead() ? static_cast<QWidget *>(overlay_) : sonPlotter_;
  compact_ = new TSonarCompactPanels(controlParent, this, this);
  compact_->SetVisible(true);
  if (TRegistryCtrl *reg = WindowSettings(); reg && !HeadKey().empty()) {
    // The track bar position is an index into this list, so three entries give positions 0 to 2.
    // With one entry or none the track bar keeps the maximum it was made with.
    const std::vector<std::string> ranges = SplitCommaText(reg->ReadString(HeadKey(), "RangesDM", ""));
    if (ranges.size() > 1) compact_->tb_Range->setMaximum(int(ranges.size()) - 1);
  }
  // The sliders are connected after the range maximum is set. A position clamped by setMaximum
  // therefore cannot reach TbRangeChange and alter the head's range.
  connect(compact_->tb_Gain, &QSlider::valueChanged, this, [this](int v) { TbGainChange(v); });
  connect(compact_->tb_Range, &QSlider::valueChanged, this, [this](int v) { TbRangeChange(v); });
  // The caption is read after SectorClick has run, so the button shows the sector that the click
  // led to. The resolution and direction buttons follow the same order.
  connect(compact_->sbSect, &QToolButton::clicked, this, [this] {
    SectorClick();
    compact_->sbSect->setText(FromCp1252(SectorCaption(sectIdx_)));
  });
  connect(compact_->sbRes, &QToolButton::clicked, this, [this] {
    ResolutionClick();
    compact_->sbRes->setText(QString::fromLatin1(ResCaption(resMode_)));
  });
  connect(compact_->but_Dir, &QToolButton::clicked, this, [this] {
    DirectionClick();
    compact_->but_Dir->SetImageIndex(sectorMode_);
  });
  compact_->sbSect->setText(FromCp1252(SectorCaption(sectIdx_)));
  compact_->sbRes->setText(QString::fromLatin1(ResCaption(resMode_)));
  compact_->but_Dir->SetImageIndex(sectorMode_);
  compact_->LED1->OnClick = [this](QObject *) { MasterLEDClick(); };
  // These copy the present gain and range into the track bars and their captions. They return at
  // once while compact_ is null, so they have to follow its creation.
  SpGainChanged();
  SpRangeChanged();
  compact_->Place();
}

// Uses isHidden and not isVisible, so the panel still counts as shown while the window around it
// is itself hidden.
bool TbaSonarForm::HandPanelShown() const { return handPanel_ && !handPanel_->isHidden(); }

// Does nothing if the panel is already up, which also means that the idle count is not restarted.
// Vehicle modes and multibeam heads that cannot be steered get no hand panel.
void TbaSonarForm::ShowHandPanel() {
  if (!handPanel_ || context_.VehicleMode || HandPanelShown()) return;
  if (sonClient_->IsMultibeamHead() && !steerable_) return;
  // Under the tool bar, its direction panel below the gain panel.
  const int left = spGain_->mapTo(this, QPoint(0, 0)).x() - handPanel_->SpDir()->x();
  // QRect::bottom is the last row inside the bar, hence the 1: a bar at y 0 with height 30 has
  // bottom 29 and the panel starts at 30. With the bar hidden, the panel starts level with the
  // plot.
  const int top = tbMain_->isHidden() ? sonPlotter_->y() : tbMain_->geometry().bottom() + 1;
  handPanel_->move(std::max(0, left), top);
  handPanel_->show();
  handPanel_->SetTag(kHandPanelIdleTicks);
  handPanel_->raise();
}

// Expects to be called at a regular pace. Hovering pauses the count but does not reset it, so the
// idle ticks add up even when they are not consecutive.
void TbaSonarForm::HandPanelTick() {
  if (!handPanel_) return;
  bool hover = false;
  for (QWidget *w :
       std::initializer_list<QWidget *>{spGain_, spDynRange_, spRange_, spResolution_, bpFrequency_, spTilt_})
    hover = hover || MouseOver(w);
  if (hover && !HandPanelShown()) ShowHandPanel();
  if (HandPanelShown() && !hover && !MouseOver(handPanel_) && handPanel_->Tag() > 0) {
    handPanel_->SetTag(handPanel_->Tag() - 1);
    if (handPanel_->Tag() == 0) handPanel_->hide();
  }
}

// Only a suppressed tool tip is swallowed by returning true. The other cases do their extra work
// and still pass the event on to the base form.
bool TbaSonarForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::ToolTip && !showHints_) return true;
  // The colour bar shown or hidden (the multibeam view's service mode)
  // takes its room beside the picture or gives it back.
  if (watched == colBar_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
    PlaceClient();
  // Acting on the release redraws the whole picture once per drag and not at each step of it.
  if (event->type() == QEvent::MouseButtonRelease &&
      (watched == handPanel_->SpADLow() || watched == spDynRange_ || watched == colBar_)) {
    sonPlotter_->RedrawAllLines();
    sonPlotter_->update();
  }
  return TBasicAppForm::eventFilter(watched, event);
}

// Knobs other than width and direction are passed on for every head. The panel is requested first,
// even if the turn is then ignored.
void TbaSonarForm::YerkClientKnob(int knob, int change) {
  ShowHandPanel();
  // A fixed fan is neither narrowed nor steered.
  if ((knob == pcWidth || knob == pcDirection) && sonPlotter_->Multibeam() && !steerable_) return;
  sonClient_->AdjustParam(knob, change);
}

// ---------------------------------------------------------------------------
// Status text

void TbaSonarForm::ShowStatus(const QString &text) { ShowStatus(text, Qt::black); }

// The text is stored in statusText_ even when nothing is shown, as in the vehicle modes. An empty
// text hides both panels, and a panel not yet created is skipped.
void TbaSonarForm::ShowStatus(const QString &text, const QColor &colour) {
  statusText_ = text;
  const QColor back = PaletteColour(*sonarColours_, 5);
  const bool show = !text.isEmpty() && !context_.VehicleMode;
  for (TPanel *p : {panStatus_, panStatusV2_}) {
    if (!p) continue;
    p->SetCaption(text);
    p->SetTextColour(colour);
    p->SetColor(back);
    p->setVisible(show);
  }
  // This panel is a child of the plot, so it is raised above any siblings lying over the same
  // spot.
  if (show && panStatusV2_) panStatusV2_->raise();
  // A paused picture keeps its status text.
  if (show && !sonClient_->Paused()) statusTicks_ = 2;
}

// ---------------------------------------------------------------------------
// Head controls

void TbaSonarForm::SpWidthChanged() {
  // Without a multibeam view the plotter itself has to publish the coverage that the new width
  // gives.
  if (multibeamView_)
    multibeamView_->WidthChanged();
  else
    sonPlotter_->PublishCoverage();
}

// A new direction goes through the same WidthChanged as a new width. For a head that is not
// multibeam nothing is done here.
void TbaSonarForm::SpDirChanged() {
  if (multibeamView_ && sonPlotter_->Multibeam()) multibeamView_->WidthChanged();
}

// Acts only when the box becomes checked with phase3D_ set: a word of 0x0081 is sent as 0x0080. A
// word with the bit already clear is not sent again, and unchecking does not restore the bit.
void TbaSonarForm::CkPhase3DChange() {
  if (!phase3D_ || !ckPhase3D_->isChecked()) return;
  const uint16_t word = sonClient_->Params().HeadControls();
  if (word & kAdc8On) sonClient_->SetHeadControls(uint16_t(word & ~kAdc8On));
}

// Only head types 2 and 3 respond. The choice comes from the current control word and not from a
// state kept in the window: bit 7 set selects profile 0, bit 7 clear selects profile 1.
void TbaSonarForm::BpFrequencyClick() {
  const uint8_t headType = sonClient_->UserCfg()[UserCfgGenericBoardOffset];
  if (headType != 2 && headType != 3) return;
  // The profile of the channel this click selects.
  const int profile = (sonClient_->Params().HeadControls() & kChan2) ? 0 : 1;
  sonClient_->ApplyFrequencyProfile(profile);
}

// ---------------------------------------------------------------------------
// Palette

void TbaSonarForm::PaletteChanged() {
  // Without settings or a path the scheme is not saved, but the colours below are still applied.
  if (TRegistryCtrl *reg = WindowSettings(); reg && !RegPath().empty())
    reg->WriteInteger(RegPath(), "ColourScheme", sonarColours_->CurrentScheme());
  ApplyPaletteColours();
}

void TbaSonarForm::ApplyPaletteColours() {
  const QColor back = PaletteColour(*sonarColours_, 5);
  for (TPanel *p : {panStatus_, panStatusV2_})
    if (p) p->SetColor(back);
  if (compact_) compact_->SetColours(back, PaletteColour(*sonarColours_, 1));
  // The marker manager takes the palette index itself, the same 5 that gives the panels their
  // background, and not a resolved colour.
  sonPlotter_->MarkerManager().EraseColour = 5;
}

// ---------------------------------------------------------------------------
// Track bars of the vehicle modes

void TbaSonarForm::TbGainChange(int position) {
  // While this is set, SpGainChanged returns early, so the property change made below cannot move
  // the slider under the user's hand. A return added before the reset at the end would leave the
  // slider no longer following the gain.
  trackSync_ = true;
  if (compact_->pan_Control->isVisible()) compact_->pan_Control->setFocus();
  if (TIntProp *p = spGain_->DispProp->Prop()) p->SetValue(position);
  // Read after SetValue so that it shows the new gain. It has to be copied here because
  // SpGainChanged skips its own copy while trackSync_ is set.
  compact_->pan_GainVal->SetCaption(spGain_->GetCaption());
  trackSync_ = false;
}

// The counterpart of TbGainChange for the range, with the same guard; the slider position is
// written to the property unchanged.
void TbaSonarForm::TbRangeChange(int position) {
  trackSync_ = true;
  if (compact_->pan_Control->isVisible()) compact_->pan_Control->setFocus();
  if (TIntProp *p = spRange_->DispProp->Prop()) p->SetValue(position);
  compact_->pan_RangeVal->SetCaption(spRange_->GetCaption());
  trackSync_ = false;
}

// Carries a gain changed elsewhere back to the track bar. The caption is refreshed even if no
// property is bound.
void TbaSonarForm::SpGainChanged() {
  if (!compact_ || trackSync_) return;
  if (TIntProp *p = spGain_->DispProp->Prop()) {
    const QSignalBlocker block(compact_->tb_Gain);
    compact_->tb_Gain->setValue(p->GetValue());
  }
  compact_->pan_GainVal->SetCaption(spGain_->GetCaption());
}

void TbaSonarForm::SpRangeChanged() {
  if (!compact_ || trackSync_) return;
  if (TIntProp *p = spRange_->DispProp->Prop()) {
    // Without the block, setValue would call TbRangeChange and write the position back. A value
    // above the slider's maximum would then return clamped: with a maximum of 2, a 4 would become
    // 2.
    const QSignalBlocker block(compact_->tb_Range);
    compact_->tb_Range->setValue(p->GetValue());
  }
  compact_->pan_RangeVal->SetCaption(spRange_->GetCaption());
}
