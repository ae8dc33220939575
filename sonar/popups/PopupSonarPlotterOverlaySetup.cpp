/*
 * Builds a form that changes the overlay's compass and attitude insets as the operator works, so
 * that Ok has nothing left to apply and just closes. Loaded leads to FormCreate, which copies the
 * overlay's settings before it fills the widgets from the copy; DefaultButtonClick works through
 * the same widgets where they have handlers, and CancelButtonClick writes the copy back.
 * ChangesEnabled mutes the check box and offset handlers during the fill, while the opacity,
 * layout and colour actions depend only on a live overlay.
 */
#include "sonar/popups/PopupSonarPlotterOverlaySetup.h"

#include "platform/Prompt.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace popupctl;

namespace {

// A row is 8 pixels taller than its picture, which keeps the pictures of neighbouring rows apart.
constexpr int kItemHeight = 50;
constexpr int kImageSize = 42;

// The corners of each layout: first the one named first, then the second
// (0 top right, 1 bottom right, 2 bottom left, 3 top left).
constexpr int kLayoutCorners[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {3, 1}};

// The top byte of a TColor32 is dropped here and FromQColor always puts 0xFF back, so a colour
// that passes through both comes out opaque. 0xFF006070 becomes red 0, green 96, blue 112.
QColor ToQColor(TColor32 c) { return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)); }
TColor32 FromQColor(const QColor &c) {
  return 0xFF000000u | (uint32_t(c.red()) << 16) | (uint32_t(c.green()) << 8) | uint32_t(c.blue());
}

TFloatSpinEdit *OffsetEdit(QWidget *parent, const char *name, int tag, double lo, double hi) {
  TFloatSpinEdit *e = FloatSpin(parent, name, nullptr, lo, hi, 0.1);
  // The overlay takes any offset: the limits only bound the arrows.
  e->SetRefusesBeyondLimits(false);
  // The tag is what OnOffsetChange receives to tell the four edits apart, so it must match the
  // numbering given at that callback.
  e->setProperty("Tag", tag);
  // QDoubleSpinBox rounds its value to the decimals it shows, two by default; seven keep a finer
  // offset from being cut when the form fills.
  e->setDecimals(7);
  return e;
}

} // namespace

const char *TPopupSonarPlotterOverlaySetupForm::PositionCaption(int index) {
  static const char *const kCaptions[6] = {"Top Right, Bottom Right", "Bottom Right, Bottom Left",
                                           "Bottom Left, Top Left",   "Top Left, Top Right",
                                           "Top Right, Bottom Left",  "Top Left, Bottom Right"};
  return index >= 0 && index < 6 ? kCaptions[index] : "";
}

// index must be 0 to 5, as it goes into kLayoutCorners unchecked; PositionCaption, by contrast,
// answers an empty text outside that range.
QImage TPopupSonarPlotterOverlaySetupForm::PositionImage(int index, int size) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 64));
  QPainter p(&image);
  p.setPen(Qt::gray);
  // An outline drawn with a one pixel pen covers one pixel more than the width and height given,
  // hence size - 1. The green outline below is shrunk by one for the same reason, to match the
  // filled square.
  p.drawRect(0, 0, size - 1, size - 1);
  const int box = size / 3;
  const auto cornerRect = [&](int corner) {
    // Each square keeps 2 pixels from the edge. For size 42 the box is 14, so left and top squares
    // start at 2 and right and bottom ones at 42 - 14 - 2 = 26.
    const int x = corner == 0 || corner == 1 ? size - box - 2 : 2;
    const int y = corner == 1 || corner == 2 ? size - box - 2 : 2;
    return QRect(x, y, box, box);
  };
  const int second = kLayoutCorners[index][1];
  // The first corner named holds the filled square, the second the outline.
  p.fillRect(cornerRect(kLayoutCorners[index][0]), QColor(0, 96, 112));
  p.setPen(QColor(0, 200, 0));
  p.drawRect(cornerRect(second).adjusted(0, 0, -1, -1));
  return image;
}

TPopupSonarPlotterOverlaySetupForm::TPopupSonarPlotterOverlaySetupForm(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), overlay_(PopupData<TSonarPlotterOverlay>(data)) {
  SetCaption(tr("Compass Setup"));
  QWidget *c = Client();
  PositionListBox = new QListWidget(c);
  PositionListBox->setObjectName(QStringLiteral("PositionListBox"));
  PositionListBox->setIconSize(QSize(kImageSize, kImageSize));
  for (int i = 0; i < 6; ++i) {
    // Passing the list as parent appends the item, so the row number equals the layout index. The
    // click handler below relies on that.
    auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(PositionImage(i, kImageSize))),
                                     QString::fromLatin1(PositionCaption(i)), PositionListBox);
    item->setSizeHint(QSize(0, kItemHeight));
  }
  // This matches the checked Auto Positioning box below: the list is open to the operator only
  // while automatic placing is off.
  PositionListBox->setEnabled(false);
  PositionListBox->setMinimumSize(230, 2 * kItemHeight + 4);

  OpacityLabel = Label(c, "OpacityLabel", "Attitude/Compass Opacity: ");
  OpacityValueLabel = Label(c, "OpacityValueLabel", "100");
  // Room for four digits is reserved, so the label keeps its width while the bar moves.
  OpacityValueLabel->setMinimumWidth(OpacityValueLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
  OpacityScrollBar = new QScrollBar(Qt::Horizontal, c);
  OpacityScrollBar->setObjectName(QStringLiteral("OpacityScrollBar"));
  // The range keeps the value within a byte, which the cast to uint8_t in the handler needs, and
  // stops the operator from going below 100.
  OpacityScrollBar->setRange(100, 255);
  OpacityScrollBar->setPageStep(10);
  OpacityScrollBar->setValue(100);
  ForegroundColourPanel = TextPanel(c, "ForegroundColourPanel", nullptr, "Foreground Colour");
  BackgroundColourPanel = TextPanel(c, "BackgroundColourPanel", nullptr, "Background Colour");
  for (TPanel *p : {ForegroundColourPanel, BackgroundColourPanel}) {
    p->setMinimumWidth(p->fontMetrics().horizontalAdvance(p->GetCaption()) + 16);
    p->setMinimumHeight(p->fontMetrics().height() + 10);
  }
  AutoPositioningCheckBox = Check(c, "AutoPositioningCheckBox", "Auto Positioning");
  AutoPositioningCheckBox->setChecked(true);
  SwitchAttitudeCompassCheckBox = Check(c, "SwitchAttitudeCompassCheckBox", "Switch Attitude/Compass");

  GroupBoxPitchRollHeadingOffset = new QGroupBox(QStringLiteral("Pitch, Roll, Heading Offset:"), c);
  GroupBoxPitchRollHeadingOffset->setObjectName(QStringLiteral("GroupBoxPitchRollHeadingOffset"));
  QGroupBox *g = GroupBoxPitchRollHeadingOffset;
  SpinFloatEditPitchOffset = OffsetEdit(g, "SpinFloatEditPitchOffset", 0, -500, 500);
  SpinFloatEditRollOffset = OffsetEdit(g, "SpinFloatEditRollOffset", 1, -500, 500);
  SpinFloatEditHeadingOffset = OffsetEdit(g, "SpinFloatEditHeadingOffset", 2, -500, 500);
  auto *offsets = new QGridLayout(g);
  const char *const labels[3][2] = {
      {"LabelPitchOffset", "Pitch:"}, {"LabelRollOffset", "Roll:"}, {"LabelHeadingOffset", "Heading:"}};
  TFloatSpinEdit *const edits[3] = {SpinFloatEditPitchOffset, SpinFloatEditRollOffset, SpinFloatEditHeadingOffset};
  for (int i = 0; i < 3; ++i) {
    offsets->addWidget(Label(g, labels[i][0], labels[i][1]), i, 0);
    offsets->addWidget(edits[i], i, 1);
    offsets->addWidget(Label(g, nullptr, "\u00B0"), i, 2);
  }
  SpinFloatEditTrueNorth = OffsetEdit(c, "SpinFloatEditTrueNorth", 3, -50, 50);
  QLabel *label20 = Label(c, "Label20", "Magnetic To True Correction");
  label20->setToolTip(QStringLiteral("Example: magnetic to grid 6\u00B0 30' W and true to grid 3\u00B0 W give a "
                                     "variation of 3\u00B0 30' (magnetic to true)"));
  QLabel *magToGrid = Label(c, "lbl_MagToGrid", "\u00B0East (+ve)");
  OkButton = Button(c, "OkButton", "Ok");
  DefaultButton = Button(c, "DefaultButton", "Default");
  CancelButton = Button(c, "CancelButton", "Cancel");

  auto *layout = new QVBoxLayout(c);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(PositionListBox);
  auto *opacity = new QHBoxLayout;
  opacity->addWidget(OpacityLabel);
  opacity->addWidget(OpacityValueLabel);
  opacity->addStretch(1);
  layout->addLayout(opacity);
  layout->addWidget(OpacityScrollBar);
  auto *colours = new QHBoxLayout;
  colours->addWidget(ForegroundColourPanel);
  colours->addWidget(BackgroundColourPanel);
  layout->addLayout(colours);
  layout->addWidget(AutoPositioningCheckBox);
  layout->addWidget(SwitchAttitudeCompassCheckBox);
  layout->addWidget(g);
  layout->addWidget(label20);
  auto *north = new QHBoxLayout;
  north->addWidget(SpinFloatEditTrueNorth);
  north->addWidget(magToGrid);
  north->addStretch(1);
  layout->addLayout(north);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(OkButton);
  buttons->addWidget(DefaultButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  FitClient(this, layout, 250, 420);

  connect(OpacityScrollBar, &QScrollBar::valueChanged, this, [this](int v) {
    // There is no ChangesEnabled test here, so a bar moved by FormCreate, Default or Cancel also
    // reaches the overlay.
    if (!overlay_) return;
    OpacityValueLabel->setText(QString::number(v));
    overlay_->SetComponentOpacity(uint8_t(v));
  });
  ForegroundColourPanel->OnClick = [this](QObject *) { ForegroundColourPanelClick(); };
  BackgroundColourPanel->OnClick = [this](QObject *) { BackgroundColourPanelClick(); };
  connect(PositionListBox, &QListWidget::itemClicked, this, [this] {
    if (!overlay_ || PositionListBox->currentRow() < 0) return;
    // The position codes come in two runs of six, the second for the switched insets: row 2 gives
    // 2, or 2 + 6 = 8 with the switch box checked.
    const int index = PositionListBox->currentRow() + (SwitchAttitudeCompassCheckBox->isChecked() ? 6 : 0);
    overlay_->SetCompassAttitudePosition(TZephAttSenPosition(index));
  });
  // The check boxes act on every change of their state, the operator's and
  // the "Default" button's alike, once the form is filled.
  connect(AutoPositioningCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    // The list follows the box even while the form fills; only the write to the overlay waits for
    // ChangesEnabled.
    PositionListBox->setEnabled(!on);
    if (ChangesEnabled() && overlay_) overlay_->SetAutoPositioning(on);
  });
  connect(SwitchAttitudeCompassCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangesEnabled() && overlay_) overlay_->SetCompassAttitudeSwitch(on);
  });
  for (TFloatSpinEdit *e :
       {SpinFloatEditPitchOffset, SpinFloatEditRollOffset, SpinFloatEditHeadingOffset, SpinFloatEditTrueNorth})
    connect(e, &QDoubleSpinBox::valueChanged, this, [this, e] {
      // Calling an empty std::function throws, so an edit made before the callback is set is
      // passed over.
      if (ChangesEnabled() && OnOffsetChange) OnOffsetChange(e, e->property("Tag").toInt());
    });
  connect(OkButton, &QPushButton::clicked, this, [this] { Release(); });
  connect(DefaultButton, &QPushButton::clicked, this, [this] { DefaultButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

void TPopupSonarPlotterOverlaySetupForm::Loaded() {
  TfrmPopup::Loaded();
  FormCreate();
}

void TPopupSonarPlotterOverlaySetupForm::FormCreate() {
  if (!overlay_) return;
  TSonarPlotterOverlay &o = *overlay_;
  // The copy has to be complete before any widget is touched, because setting the opacity bar
  // below can already write to the overlay.
  saved_.Foreground = o.CompassForegroundColour();
  saved_.Background = o.CompassBackgroundColour();
  saved_.Opacity = o.ComponentOpacity();
  saved_.Position = o.CompassAttitudePosition();
  saved_.AutoPositioning = o.AutoPositioning();
  saved_.Heading = o.HeadingOffset();
  saved_.Pitch = o.PitchOffset();
  saved_.Roll = o.RollOffset();
  saved_.TrueNorth = o.TrueNorthOffset();
  SetChangesEnabled(false);
  ShowColour(ForegroundColourPanel, saved_.Foreground);
  ShowColour(BackgroundColourPanel, saved_.Background);
  OpacityScrollBar->setValue(saved_.Opacity);
  // The bar emits valueChanged only when its value really changes, so a saved opacity of 100 would
  // not refresh the label by itself.
  OpacityValueLabel->setText(QString::number(saved_.Opacity));
  SwitchAttitudeCompassCheckBox->setChecked(saved_.Position > CompAttTopRightBottomRight);
  AutoPositioningCheckBox->setChecked(saved_.AutoPositioning);
  PositionListBox->setEnabled(!saved_.AutoPositioning);
  SpinFloatEditPitchOffset->setValue(saved_.Pitch);
  SpinFloatEditRollOffset->setValue(saved_.Roll);
  SpinFloatEditHeadingOffset->setValue(saved_.Heading);
  SpinFloatEditTrueNorth->setValue(saved_.TrueNorth);
  SetChangesEnabled(true);
}

void TPopupSonarPlotterOverlaySetupForm::ShowColour(TPanel *panel, TColor32 colour) {
  panel->SetColor(ToQColor(colour));
  // The caption is drawn in the inverse colour to stand out from the panel: on 0xFF006070 the text
  // is red 255, green 159, blue 143. The top byte is left as it was.
  panel->SetTextColour(ToQColor(colour ^ 0xFFFFFFu));
}

bool TPopupSonarPlotterOverlaySetupForm::ChooseColour(TPanel *panel, TColor32 &colour) {
  QColor chosen = panel->Color();
  // On a cancelled choice colour stays unwritten. The two click methods may therefore pass an
  // uninitialised variable, since they use it only after a true result.
  if (!platform::ChooseColour(chosen)) return false;
  colour = FromQColor(chosen);
  ShowColour(panel, colour);
  return true;
}

void TPopupSonarPlotterOverlaySetupForm::ForegroundColourPanelClick() {
  TColor32 colour;
  if (overlay_ && ChooseColour(ForegroundColourPanel, colour)) overlay_->SetCompassForegroundColour(colour);
}

void TPopupSonarPlotterOverlaySetupForm::BackgroundColourPanelClick() {
  TColor32 colour;
  if (overlay_ && ChooseColour(BackgroundColourPanel, colour)) overlay_->SetCompassBackgroundColour(colour);
}

void TPopupSonarPlotterOverlaySetupForm::DefaultButtonClick() {
  if (!overlay_) return;
  // Changes are enabled by now, so the check boxes, the bar and the offset edits carry their new
  // values on through their own handlers. A widget that already holds its default emits nothing.
  AutoPositioningCheckBox->setChecked(true);
  SwitchAttitudeCompassCheckBox->setChecked(false);
  ShowColour(ForegroundColourPanel, kDefaultForeground);
  // ShowColour paints only the panel, so the overlay needs a call of its own for each colour.
  overlay_->SetCompassForegroundColour(kDefaultForeground);
  ShowColour(BackgroundColourPanel, kDefaultBackground);
  overlay_->SetCompassBackgroundColour(kDefaultBackground);
  OpacityScrollBar->setValue(255);
  // The magnetic-to-true correction is the place's, not the inset's: kept.
  SpinFloatEditPitchOffset->setValue(0);
  SpinFloatEditRollOffset->setValue(0);
  SpinFloatEditHeadingOffset->setValue(0);
}

void TPopupSonarPlotterOverlaySetupForm::CancelButtonClick() {
  if (overlay_) {
    TSonarPlotterOverlay &o = *overlay_;
    // The values go to the overlay directly, past the check boxes, panels and offset edits; those
    // may go on showing the dropped edits because the popup is released right after.
    o.SetCompassForegroundColour(saved_.Foreground);
    o.SetCompassBackgroundColour(saved_.Background);
    o.SetAutoPositioning(saved_.AutoPositioning);
    // The position comes after the automatic setting, so the saved layout has the last word of the
    // two.
    o.SetCompassAttitudePosition(saved_.Position);
    o.SetHeadingOffset(saved_.Heading);
    o.SetPitchOffset(saved_.Pitch);
    o.SetRollOffset(saved_.Roll);
    o.SetTrueNorthOffset(saved_.TrueNorth);
    // The bar's handler passes the opacity on to the overlay and refreshes the label.
    OpacityScrollBar->setValue(saved_.Opacity);
  }
  // The popup closes even when the overlay has gone and there is nothing to put back.
  Release();
}
