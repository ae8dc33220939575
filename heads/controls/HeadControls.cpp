/*
 * Ties the controls of the head windows to property objects. Each control creates display
 * properties whose callback is its DispUpdate, which brings a changed value onto the control.
 * Spins, clicks and scrolls go the other way: they set the property, and its change comes back
 * through DispUpdate. Prop() may be null while nothing is linked, so it is tested before each use.
 */
#include "heads/controls/HeadControls.h"

#include "core/base/Text.h"
#include "core/widgets/SpinPictures.h"

#include <QMouseEvent>

THeadSpinPanel::THeadSpinPanel(QWidget *parent)
    : TSpinImgPanel(parent), DispProp(new TSonIntDispProp([this](const std::string &t) { DispUpdate(t); }, this)) {
  // Every head window's spin panels draw the program's own pictures, which
  // give them their caption box and the buttons either side of it.
  new TSpinPictures(this);
}

void THeadSpinPanel::DispUpdate(const std::string &text) {
  // Formats are the program's 8-bit text ("%d\xB0").
  SetCaption(FromCp1252(text));
  // Called after the caption is set, so that a handler reading the panel finds the new text.
  if (OnChanged) OnChanged(this);
}

void THeadSpinPanel::DoSpin(TBut button) {
  // Any button but bRight counts down: at 20 with an increment of 5, the property is asked for 25
  // or 15.
  if (TIntProp *p = DispProp->Prop()) p->SetValue(p->GetValue() + (button == bRight ? Increment() : -Increment()));
  TSpinImgPanel::DoSpin(button);
}

void THeadSpinPanel::mouseDoubleClickEvent(QMouseEvent *event) {
  // The second click of a double click is the owner's, not a spin.
  event->accept();
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}

THeadPanelWidDir::THeadPanelWidDir(QWidget *parent)
    : TPanelWidDir(parent), WidProp(new TSonIntDispProp([this](const std::string &) { DispUpdate(); }, this)),
      DirProp(new TSonIntDispProp([this](const std::string &) { DispUpdate(); }, this)) {}

void THeadPanelWidDir::DispUpdate() {
  TIntProp *wid = WidProp->Prop(), *dir = DirProp->Prop();
  // The sector needs both values; until both properties are linked, a report from one changes
  // nothing.
  if (!wid || !dir) return;
  const int w = wid->GetValue(), d = dir->GetValue();
  if (w == SectorWidth() && d == Direction()) return;
  SetSector(w, d);
}

THeadColBar::THeadColBar(QWidget *parent)
    : TColBar(parent), AdLowProp(new TSonIntDispProp([this](const std::string &) { DispUpdate(); }, this)),
      AdSpanProp(new TSonIntDispProp([this](const std::string &) { DispUpdate(); }, this)) {
  // The range shown until both properties are linked and DispUpdate replaces it.
  SetBaseSpan(20, 50);
}

void THeadColBar::DispUpdate() {
  TIntProp *low = AdLowProp->Prop(), *span = AdSpanProp->Prop();
  if (low && span) SetBaseSpan(low->GetValue(), span->GetValue());
}

void THeadColBar::Scroll(int newBase, int newSpan) {
  TIntProp *low = AdLowProp->Prop(), *span = AdSpanProp->Prop();
  if (low && span) {
    // Setting the low value can already bring DispUpdate with the new base and the old span; the
    // span set next and the base class call below end on the final pair. With only one property
    // linked, neither is written.
    low->SetValue(newBase);
    span->SetValue(newSpan);
  }
  TColBar::Scroll(newBase, newSpan);
}

THeadBitCheckbox::THeadBitCheckbox(QWidget *parent)
    : QCheckBox(parent), DispProp(new TSonBitDispProp([this](TGenBits, bool v) { DispUpdate(v); }, this)) {}

void THeadBitCheckbox::DispUpdate(bool value) {
  // setChecked does not pass through nextCheckState, so showing a value does not write it back to
  // the property.
  setChecked(value);
  if (OnChanged) OnChanged(this);
}

void THeadBitCheckbox::SetState(Qt::CheckState state) {
  // Only Checked sets the bit; a partly checked state clears it. Without a property the call does
  // nothing.
  if (TBitProp *p = DispProp->Prop()) p->SetBit(DispProp->BitNumber(), state == Qt::Checked);
}

// Qt calls this on a click. The base version, which would flip the tick itself, is not called, so
// an unlinked box does not react.
void THeadBitCheckbox::nextCheckState() {
  // The property decides; its change shows the new state.
  if (TBitProp *p = DispProp->Prop()) p->SetBit(DispProp->BitNumber(), !p->GetBit(DispProp->BitNumber()));
}

THeadBooCheckbox::THeadBooCheckbox(QWidget *parent)
    : QCheckBox(parent), DispProp(new TSonBooDispProp([this](bool v) { DispUpdate(v); }, this)) {}

void THeadBooCheckbox::DispUpdate(bool value) {
  setChecked(value);
  if (OnChanged) OnChanged(this);
}

void THeadBooCheckbox::SetState(Qt::CheckState state) {
  if (TBooProp *p = DispProp->Prop()) p->SetValue(state == Qt::Checked);
}

// As for the bit checkbox, the click flips the property and leaves the tick to DispUpdate.
void THeadBooCheckbox::nextCheckState() {
  if (TBooProp *p = DispProp->Prop()) p->SetValue(!p->GetValue());
}

THeadBooImgPanel::THeadBooImgPanel(QWidget *parent)
    : TImgPanel(parent), DispProp(new TSonBooDispProp([this](bool v) { DispUpdate(v); }, this)) {}

// The value passed in is not used; the caption comes from the property's own text for its state.
void THeadBooImgPanel::DispUpdate(bool) {
  TBooProp *p = DispProp->Prop();
  if (!p) return;
  QString text = QString::fromStdString(p->GetText());
  const QString format = QString::fromStdString(DispProp->Format());
  if (!format.isEmpty()) {
    // A format with one "%s" for the text; "%%" is a percent sign.
    QString out;
    // Only the first "%s" is replaced: with the text "On", "Tx %s%%" becomes "Tx On%". The text is
    // inserted without being scanned, so a percent sign in it stays as it is.
    bool used = false;
    for (int i = 0; i < format.size(); ++i) {
      if (format[i] == '%' && i + 1 < format.size()) {
        const QChar next = format[i + 1];
        if (next == '%') {
          out += '%';
          ++i;
          continue;
        }
        if (next == 's' && !used) {
          out += text;
          used = true;
          ++i;
          continue;
        }
      }
      // Other characters pass unchanged, among them a "%" at the end or before any other letter,
      // and a second "%s".
      out += format[i];
    }
    text = out;
  }
  SetCaption(text);
  if (OnChanged) OnChanged(this);
}

void THeadBooImgPanel::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  TImgPanel::mousePressEvent(event);
}

void THeadBooImgPanel::mouseReleaseEvent(QMouseEvent *event) {
  // A click needs the left button pressed and released inside the panel. It is worked out before
  // pressed_ is cleared, and the property flips only after the base class has handled the release.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) pressed_ = false;
  TImgPanel::mouseReleaseEvent(event);
  if (!click) return;
  if (TBooProp *p = DispProp->Prop()) p->SetValue(!p->GetValue());
}
