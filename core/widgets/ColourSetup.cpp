/*
 * Edits the colour schemes of a palette in a modal dialog of patches, bars and boxes. A patch's
 * tag is its palette index; SelectPatch loads that entry into the bars, and ScrollChange, which
 * typed values reach through ColKeyUp, writes bar movements back into the palette in place.
 * baseline_ keeps the palette as the colour set last reported it, and unapplied edits are measured
 * against it. A descendant creates its patches in its constructor; the scheme and first patch are
 * selected on the first show, when these exist. After a change of scheme SelectPatch must run
 * again, or the bars would keep the old entry.
 */
#include "core/widgets/ColourSetup.h"

#include "core/base/Text.h"
#include "core/base/WindowPlacement.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

// ---------------------------------------------------------------------------
// Patches

TColourPatch::TColourPatch(QWidget *parent, int tag) : TPanel(parent), tag_(tag) {}

void TColourPatch::SetBorder(bool value) {
  if (value == border_) return;
  border_ = value;
  update();
}

void TColourPatch::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Color());
  if (border_) {
    p.setPen(Qt::black);
    // A one-pixel pen draws drawRect's right and bottom edges one pixel beyond the given size, so
    // the rectangle is shrunk to stay inside the panel.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

// ---------------------------------------------------------------------------
// The editor's logic

namespace {

// A vertical scroll bar has its minimum at the top, so the bars hold 255 minus the level and
// pushing one up brightens the colour. They start disabled and are enabled by the constructor when
// there is a colour set.
QScrollBar *MakeBar(QWidget *parent, const char *name, int left) {
  auto *bar = new QScrollBar(Qt::Vertical, parent);
  bar->setObjectName(name);
  bar->setGeometry(left, 40, 20, 200);
  bar->setRange(0, 255);
  bar->setPageStep(10);
  bar->setValue(255);
  bar->setEnabled(false);
  return bar;
}

QLineEdit *MakeEdit(QWidget *parent, const char *name, int left, int tag, QColor face, QColor text) {
  auto *edit = new QLineEdit(QStringLiteral("255"), parent);
  edit->setObjectName(name);
  edit->setProperty("Tag", tag);
  edit->setGeometry(left, 248, 40, 22);
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, face);
  pal.setColor(QPalette::Text, text);
  edit->setPalette(pal);
  return edit;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption, int left, int top) {
  auto *b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setGeometry(left, top, 62, 25);
  // Enter in the colour boxes sets a colour; it must not press a button.
  b->setAutoDefault(false);
  return b;
}

// The window that owns the editors: the main window, else the active one.
QWidget *MainForm() {
  QWidget *main = ShownMainWindow();
  return main ? main : QApplication::activeWindow();
}

} // namespace

TBasicColourSetupForm::TBasicColourSetupForm(QWidget *owner, int scheme, TBasicColours *colours)
    : QDialog(owner), colours_(colours) {
  btnApply = MakeButton(this, "btnApply", tr("Apply"), ControlsLeft, 280);
  btnNew = MakeButton(this, "btnNew", tr("New"), ControlsLeft + 66, 280);
  btnDelete = MakeButton(this, "btnDelete", tr("Delete"), ControlsLeft + 132, 280);
  btnOK = MakeButton(this, "btnOK", tr("OK"), ControlsLeft + 66, 310);
  btnCancel = MakeButton(this, "btnCancel", tr("Cancel"), ControlsLeft + 132, 310);
  btnApply->setEnabled(false);
  btnNew->setEnabled(false);
  btnOK->setEnabled(false);

  ScrollR = MakeBar(this, "ScrollR", ControlsLeft + 10);
  ScrollG = MakeBar(this, "ScrollG", ControlsLeft + 70);
  ScrollB = MakeBar(this, "ScrollB", ControlsLeft + 130);
  CurColour = new QComboBox(this);
  CurColour->setObjectName("CurColour");
  CurColour->setGeometry(ControlsLeft, 8, 194, 22);
  CurColour->setEnabled(false);
  ColR = MakeEdit(this, "ColR", ControlsLeft, 1, Qt::red, Qt::white);
  ColG = MakeEdit(this, "ColG", ControlsLeft + 60, 2, Qt::green, Qt::black);
  ColB = MakeEdit(this, "ColB", ControlsLeft + 120, 3, Qt::blue, Qt::white);

  connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  connect(btnNew, &QPushButton::clicked, this, [this] { btnNewClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  for (QScrollBar *bar : {ScrollR, ScrollG, ScrollB})
    connect(bar, &QScrollBar::valueChanged, this, [this] { ScrollChange(); });
  for (QLineEdit *edit : {ColR, ColG, ColB}) edit->installEventFilter(this);
  // activated comes from the operator's choice, not from setCurrentIndex, so code that sets the
  // index must select the scheme itself.
  connect(CurColour, &QComboBox::activated, this, [this](int index) { CurColourChange(index); });

  if (colours_) {
    CurColour->setEnabled(true);
    FillSchemeList();
    baseline_ = colours_->PaletteEntries();
    // What the colour set holds when it notifies becomes the new baseline, so differences found
    // later are edits made in this dialog.
    colours_->AddListener(this, [this](QObject *) {
      if (colours_) baseline_ = colours_->PaletteEntries();
      RecolourPatches();
    });
    // Kept for FirstPaint: selecting waits until the descendant has made its patches.
    scheme_ = scheme;
    btnNew->setEnabled(true);
    for (QScrollBar *bar : {ScrollR, ScrollG, ScrollB}) bar->setEnabled(true);
  }
}

TBasicColourSetupForm::~TBasicColourSetupForm() {
  // The listener captures this, so it must be gone before the form is. colours_ is null if the
  // colour set was destroyed first.
  if (colours_) colours_->RemoveListener(this);
}

bool TBasicColourSetupForm::IsDefaultScheme(const QString &name) {
  static const char *const defaults[] = {"Default", "Colour1", "Colour2", "Colour3",
                                         "Colour4", "Colour5", "Colour6", "Colour7"};
  for (const char *d : defaults)
    if (name == QLatin1String(d)) return true;
  return false;
}

QString TBasicColourSetupForm::ProposedSchemeName(const std::vector<std::string> &names) {
  // With User1 and User3 taken the proposal is User2. When all ten are taken User10 is returned,
  // and btnNewClick then asks before overwriting it.
  for (int n = 1; n <= 10; ++n) {
    const std::string name = "User" + std::to_string(n);
    if (std::find(names.begin(), names.end(), name) == names.end()) return QString::fromStdString(name);
  }
  return QStringLiteral("User10");
}

TColourPatch *TBasicColourSetupForm::AddPatch(const QString &name, int tag, const QRect &geometry) {
  auto *patch = new TColourPatch(this, tag);
  patch->setObjectName(name);
  patch->setGeometry(geometry);
  patch->OnClick = [this, patch](QObject *) { SelectPatch(patch); };
  return patch;
}

QList<TColourPatch *> TBasicColourSetupForm::Patches() const {
  QList<TColourPatch *> patches;
  // A tag of -1 must be left out: masked with 0xFF it would pass for palette index 255.
  for (TColourPatch *p : findChildren<TColourPatch *>())
    if (p->Tag() != -1) patches.append(p);
  return patches;
}

void TBasicColourSetupForm::RecolourPatches() {
  if (!colours_) return;
  for (TColourPatch *p : Patches()) {
    // Red is in the lowest byte: 0xFF8040 gives red 64, green 128 and blue 255.
    const uint32_t c = colours_->GetColour(p->Tag() & 0xFF);
    p->SetColor(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
  }
}

void TBasicColourSetupForm::FillSchemeList() {
  // List positions are used as scheme indices, so the order of SchemeNames is kept. Clearing loses
  // the current choice, and callers set it again afterwards.
  CurColour->clear();
  if (!colours_) return;
  for (const std::string &name : colours_->SchemeNames()) CurColour->addItem(QString::fromStdString(name));
}

QString TBasicColourSetupForm::ShownScheme() const { return CurColour->currentText(); }

void TBasicColourSetupForm::showEvent(QShowEvent *event) {
  // First shown over the middle of the window that opened it.
  if (firstPaint_) {
    if (QWidget *owner = parentWidget()) {
      const QRect frame = owner->window()->frameGeometry();
      move(frame.center() - QPoint(width() / 2, height() / 2));
    }
  }
  QDialog::showEvent(event);
  if (firstPaint_) {
    firstPaint_ = false;
    FirstPaint();
    // FirstPatch is virtual and would still be the base's version, giving null, if called from the
    // base constructor.
    if (TColourPatch *first = FirstPatch()) SelectPatch(first);
  }
}

void TBasicColourSetupForm::FirstPaint() {
  if (!colours_) {
    UpdateDeleteButton();
    return;
  }
  colours_->SelectScheme(scheme_);
  CurColour->setCurrentIndex(colours_->CurrentScheme());
  // Read back from the colour set, so that reject returns to the scheme really selected.
  cancelScheme_ = colours_->CurrentScheme();
  UpdateDeleteButton();
}

void TBasicColourSetupForm::SelectPatch(TColourPatch *patch) {
  if (selected_) selected_->SetBorder(false);
  selected_ = patch;
  if (!patch) return;
  patch->SetBorder(true);
  if (!colours_) return;
  const TPaletteEntry e = colours_->PaletteEntries()[size_t(patch->Tag() & 0xFF)];
  // Red and green first without writing the entry back from bars that are
  // still half the previous patch's; blue last, which writes it whole.
  loadingPatch_ = true;
  // An entry with red 200 puts the bar at 55, which ScrollChange reads back as 200.
  ScrollR->setValue(255 - e.Red);
  ScrollG->setValue(255 - e.Green);
  loadingPatch_ = false;
  ScrollB->setValue(255 - e.Blue);
  // Read after the bars are set, so that loading a patch does not count as an edit in
  // btnApplyClick.
  patchStart_ = colours_->PaletteEntries()[size_t(patch->Tag() & 0xFF)];
  // Bars that did not move send no change: the boxes show the patch anyway.
  ColR->setText(QString::number(patchStart_.Red));
  ColG->setText(QString::number(patchStart_.Green));
  ColB->setText(QString::number(patchStart_.Blue));
}

void TBasicColourSetupForm::ScrollChange() {
  const int r = 255 - ScrollR->value(), g = 255 - ScrollG->value(), b = 255 - ScrollB->value();
  if (!loadingPatch_ && selected_ && colours_) {
    // In place: the pictures see it only once applied.
    TPaletteEntry &e = colours_->Palette()[size_t(selected_->Tag() & 0xFF)];
    e.Red = uint8_t(r);
    e.Green = uint8_t(g);
    e.Blue = uint8_t(b);
    selected_->SetColor(QColor(r, g, b));
  }
  // While a typed value moves a bar the boxes are left alone, so the operator's text is not
  // rewritten.
  if (!typedValue_) {
    ColR->setText(QString::number(r));
    ColG->setText(QString::number(g));
    ColB->setText(QString::number(b));
  }
  typedValue_ = false;
  btnOK->setEnabled(true);
  btnApply->setEnabled(true);
}

bool TBasicColourSetupForm::eventFilter(QObject *watched, QEvent *event) {
  auto *edit = qobject_cast<QLineEdit *>(watched);
  if (edit && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Both press and release are swallowed, but just the release takes the value, so one stroke is
    // read once.
    if (enter) {
      // Taken here, so that Enter never reaches the dialog's buttons.
      if (event->type() == QEvent::KeyRelease) ColKeyUp(edit);
      return true;
    }
    // Tab moves the focus on its press; take the value before it goes.
    if (key == Qt::Key_Tab && event->type() == QEvent::KeyPress) ColKeyUp(edit);
  }
  return QDialog::eventFilter(watched, event);
}

void TBasicColourSetupForm::ColKeyUp(QLineEdit *edit) {
  const QString text = edit->text();
  int64_t value = 0;
  // Text that is no integer brings a message; a number outside 0..255, such as 300, is dropped
  // silently and the bar stays.
  if (!TryStrToInt(text.trimmed().toStdString(), value)) {
    platform::ShowMessage(QStringLiteral("'%1' is not a valid integer value").arg(text), QString(),
                          platform::MsgKind::Error, platform::mbOK);
    return;
  }
  if (value < 0 || value > 255) return;
  QScrollBar *bars[] = {ScrollR, ScrollG, ScrollB};
  const int tag = edit->property("Tag").toInt();
  // A box without the property reads as 0 and is refused, as tag - 1 indexes the array.
  if (tag < 1 || tag > 3) return;
  typedValue_ = true;
  bars[tag - 1]->setValue(255 - int(value));
  // A bar already at that place sends no change; the guard must not
  // outlive this edit.
  typedValue_ = false;
}

// Looks just at entries that have a patch, so other differences from the baseline do not count as
// edits.
bool TBasicColourSetupForm::PaletteEdited() const {
  if (!colours_) return false;
  for (TColourPatch *p : Patches()) {
    const size_t i = size_t(p->Tag() & 0xFF);
    if (colours_->PaletteEntries()[i] != baseline_[i]) return true;
  }
  return false;
}

void TBasicColourSetupForm::btnApplyClick() {
  bool edited = false;
  if (colours_ && selected_) edited = colours_->PaletteEntries()[size_t(selected_->Tag() & 0xFF)] != patchStart_;
  // Edits of patches selected earlier count as well, so none is lost.
  if (colours_ && (edited || PaletteEdited())) {
    if (!IsDefaultScheme(ShownScheme())) {
      colours_->SaveCurrentScheme();
      colours_->SelectScheme(CurColour->currentIndex());
    } else {
      const platform::MsgButton answer =
          platform::ShowMessage(QStringLiteral("Can't change a default scheme!\nCreate a new scheme?"), QString(),
                                platform::MsgKind::Confirmation, platform::mbYes | platform::mbNo);
      if (answer == platform::mbYes) {
        btnNewClick();
      } else {
        colours_->SelectScheme(CurColour->currentIndex());
        SelectPatch(selected_);
        // Has to follow SelectPatch, which may move the bars and so let ScrollChange enable OK
        // again.
        btnOK->setEnabled(false);
      }
    }
  }
  // Comes last, since reloading the bars in the branches above may have enabled the button.
  btnApply->setEnabled(false);
}

void TBasicColourSetupForm::btnNewClick() {
  if (!colours_) return;
  QString name = ProposedSchemeName(colours_->SchemeNames());
  if (!platform::InputQuery(QStringLiteral("Scheme Name"), QStringLiteral("Enter Scheme Name"), name,
                            [this](QString &value) { return InputSchemeName(this, value); }))
    return;
  // The prompt may run an event loop in which the colour set is destroyed; the QPointer then reads
  // null. The same holds after the message box below.
  if (name.isEmpty() || !colours_) return;
  const int existing = colours_->IndexOfScheme(name.toStdString());
  if (existing >= 0) {
    // Saving under a default scheme's name would change that scheme.
    if (IsDefaultScheme(QString::fromStdString(colours_->SchemeNames()[size_t(existing)]))) {
      platform::ShowMessage(QStringLiteral("Can't change a default scheme!"), QString(), platform::MsgKind::Warning,
                            platform::mbOK);
      return;
    }
    if (platform::ShowMessage(QStringLiteral("Name exists! Overwrite?"), QString(), platform::MsgKind::Confirmation,
                              platform::mbYes | platform::mbNo) != platform::mbYes)
      return;
  }
  if (!colours_) return;
  colours_->SaveSchemeAs(name.toStdString());
  FillSchemeList();
  // The index is looked up after the save and refill, as a new name has none before.
  // CurColourChange is called by hand because setCurrentIndex does not emit activated.
  const int index = colours_->IndexOfScheme(name.toStdString());
  CurColour->setCurrentIndex(index);
  CurColourChange(index);
}

void TBasicColourSetupForm::btnDeleteClick() {
  if (!colours_ || IsDefaultScheme(ShownScheme())) return;
  const int pos = CurColour->currentIndex();
  // The outcome is judged by the count: if it stays the same nothing was deleted, and list and
  // choice are left alone.
  const size_t before = colours_->SchemeNames().size();
  colours_->DeleteScheme(pos);
  if (colours_->SchemeNames().size() == before) return;
  FillSchemeList();
  // Deleting position 4 selects 3; deleting position 0 selects position 0 of the refilled list.
  const int previous = pos > 0 ? pos - 1 : 0;
  CurColour->setCurrentIndex(previous);
  colours_->SelectScheme(previous);
  SelectPatch(selected_);
  UpdateDeleteButton();
}

void TBasicColourSetupForm::CurColourChange(int index) {
  // The scheme goes first, so that SelectPatch loads the new scheme's entry into the bars and
  // patchStart_.
  if (colours_) colours_->SelectScheme(index);
  btnOK->setEnabled(true);
  SelectPatch(selected_);
  UpdateDeleteButton();
}

void TBasicColourSetupForm::btnOKClick() {
  // Saves just when an entry differs, so after a mere choice of scheme the dialog closes with that
  // scheme selected.
  btnApplyClick();
  accept();
}

void TBasicColourSetupForm::reject() {
  if (colours_) {
    // Selecting another scheme replaces the palette, edits included. If the scheme is still the
    // same, the patches' entries are put back one by one from the baseline.
    if (colours_->CurrentScheme() != cancelScheme_) {
      colours_->SelectScheme(cancelScheme_);
    } else if (PaletteEdited()) {
      // Unapplied edits must not stay in the palette, where a later save
      // would take them into the scheme.
      for (TColourPatch *p : Patches()) {
        const size_t i = size_t(p->Tag() & 0xFF);
        colours_->Palette()[i] = baseline_[i];
      }
    }
  }
  QDialog::reject();
}

void TBasicColourSetupForm::UpdateDeleteButton() { btnDelete->setEnabled(!IsDefaultScheme(ShownScheme())); }

// ---------------------------------------------------------------------------
// The sonar editor

TSonarColourSetupForm::TSonarColourSetupForm(QWidget *owner, int scheme, TBasicColours *colours)
    : TBasicColourSetupForm(owner, scheme, colours) {
  setWindowTitle(tr("Sonar Colour Setup"));
  // CustomizeWindowHint with the title hint alone leaves a title bar without the usual system
  // buttons.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setFixedSize(ControlsLeft + 206, 343);

  // The ramp's anchors, brightest at the top.
  for (int k = 0; k < 16; ++k) {
    // Anchors lie eight entries apart: 6, 14 and so on to 118, with 126 at the top. Patch 15 sits
    // at y 8 and patch 0 at y 278.
    const int index = k < 15 ? 6 + 8 * k : 126;
    SonarColour[k] = AddPatch(QStringLiteral("SonarColour%1").arg(k), index, QRect(8, 8 + (15 - k) * 18, 30, 16));
  }
  // Holds the address of each member, so one loop both creates the patch and fills the member. The
  // row decides the position: row 7, Overlay2, is at y 176.
  struct Named {
    TColourPatch **field;
    const char *name;
    int index;
    const char *label;
  };
  const Named named[] = {
      {&SonarBackColour, "SonarBackColour", 5, "Background"},
      {&SonarRingColour, "SonarRingColour", 1, "Ring"},
      {&SonarBearColour, "SonarBearColour", 4, "Bear Mark"},
      {&SonarAvgColour, "SonarAvgColour", 2, "Average"},
      {&SonarPeakColour, "SonarPeakColour", 3, "Peak"},
      {&SonarOverlayColour, "SonarOverlayColour", 128, "Overlay"},
      {&SonarDetectColour, "SonarDetectColour", 127, "Detect"},
      {&SonarOverlay2Colour, "SonarOverlay2Colour", 0, "Overlay2"},
  };
  for (size_t j = 0; j < std::size(named); ++j) {
    const int top = 8 + int(j) * 24;
    *named[j].field = AddPatch(QString::fromLatin1(named[j].name), named[j].index, QRect(50, top, 24, 18));
    auto *label = new QLabel(QString::fromLatin1(named[j].label), this);
    label->setGeometry(80, top, 84, 18);
  }
  // The base constructor ran before any patch existed, so the patches get their colours here.
  RecolourPatches();
}

// ---------------------------------------------------------------------------

bool InputSchemeName(QWidget *parent, QString &name) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Scheme Name"));
  auto *label = new QLabel(QStringLiteral("Enter Scheme Name"), &dialog);
  label->setObjectName("Label");
  label->adjustSize();
  label->move(8, 8);
  auto *edit = new QLineEdit(name, &dialog);
  edit->setObjectName("Edit");
  edit->setGeometry(label->x() + label->width() + 8, 8, 150, edit->sizeHint().height());
  auto *ok = new QPushButton(QStringLiteral("Ok"), &dialog);
  ok->setObjectName("OkButton");
  ok->setDefault(true);
  ok->adjustSize();
  ok->move(8, edit->y() + edit->height() + 8);
  auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  cancel->setObjectName("CancelButton");
  cancel->setAutoDefault(false);
  cancel->adjustSize();
  cancel->move(ok->width() + 16, ok->y());
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  dialog.setFixedSize(std::max(edit->x() + edit->width(), cancel->x() + cancel->width()) + 8,
                      ok->y() + ok->height() + 8);
  if (QScreen *screen = QGuiApplication::primaryScreen())
    dialog.move(screen->availableGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));

  // A main window that stays on top would hide the dialog: make it normal
  // while the dialog is open.
  QPointer<QWidget> main = ShownMainWindow();
  const bool onTop = main && main->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  if (onTop) {
    // Changing a window flag hides the window, hence the show after it.
    main->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    main->show();
  }
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (onTop && main) {
    main->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    main->show();
  }
  // On Cancel name keeps the value passed in. The text is returned as typed, blanks included.
  if (accepted) name = edit->text();
  return accepted;
}

void RunSonarColourSetup(TSonCols &colours, int scheme) {
  // On the stack: the destructor removes the form's listener from colours when exec has returned
  // and the function ends.
  TSonarColourSetupForm form(MainForm(), scheme, &colours);
  form.exec();
}
