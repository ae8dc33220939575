#pragma once
// Controls bound to a head node's published values (core/binding): a spin
// panel for an integer value, a width-and-direction pie and a colour bar for
// two integer values, check boxes for one bit or one Boolean, and an image
// panel for a Boolean. A form names the property of each binding and gives
// the binding its head node (SetControl); the control then shows the value
// whenever it changes and turns the operator's input into a change of the
// value. A binding without a node or property leaves the control as it was
// designed and ignores input that would change the value.

#include "core/binding/DispProp.h"
#include "core/widgets/ColBar.h"
#include "core/widgets/PanelWidDir.h"
#include "core/widgets/SpinImgPanel.h"
#include "heads/node/ConHead.h"

#include <QCheckBox>

// Display bindings whose Control reads as the bound head node.
class TSonIntDispProp : public TIntDispProp {
  Q_OBJECT

public:
  using TIntDispProp::TIntDispProp;
  TConHead *Control() const { return qobject_cast<TConHead *>(TDispProp::Control()); }
};

class TSonBooDispProp : public TBooDispProp {
  Q_OBJECT

public:
  using TBooDispProp::TBooDispProp;
  TConHead *Control() const { return qobject_cast<TConHead *>(TDispProp::Control()); }
};

class TSonBitDispProp : public TBitDispProp {
  Q_OBJECT

public:
  using TBitDispProp::TBitDispProp;
  TConHead *Control() const { return qobject_cast<TConHead *>(TDispProp::Control()); }
};

// Shows the formatted value as its caption in the caption box of the
// program's spin pictures (TSpinPictures); the left button subtracts
// Increment from the value, the right one adds it (the node's setter keeps
// its limits). A double click reaches OnDblClick and does not spin.
class THeadSpinPanel : public TSpinImgPanel {
  Q_OBJECT

public:
  explicit THeadSpinPanel(QWidget *parent = nullptr);

  void DoSpin(TBut button) override;

  TSonIntDispProp *DispProp;
  TNotifyEvent OnChanged;
  TNotifyEvent OnDblClick;

protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  void DispUpdate(const std::string &text);
};

// Shows the sector of the width and direction values, redrawn only when
// either differs from the sector shown.
class THeadPanelWidDir : public TPanelWidDir {
  Q_OBJECT

public:
  explicit THeadPanelWidDir(QWidget *parent = nullptr);

  TSonIntDispProp *WidProp;
  TSonIntDispProp *DirProp;

private:
  void DispUpdate();
};

// Shows the band of the low and span values; a drag writes the low value,
// then the span value, then fires the bar's scroll event.
class THeadColBar : public TColBar {
  Q_OBJECT

public:
  explicit THeadColBar(QWidget *parent = nullptr);

  void Scroll(int newBase, int newSpan) override;

  TSonIntDispProp *AdLowProp;
  TSonIntDispProp *AdSpanProp;

private:
  void DispUpdate();
};

// Ticked exactly when the bound bit is set; a click flips that bit alone.
class THeadBitCheckbox : public QCheckBox {
  Q_OBJECT

public:
  explicit THeadBitCheckbox(QWidget *parent = nullptr);

  Qt::CheckState State() const { return checkState(); }
  // Sets the bit when ticked, clears it otherwise.
  void SetState(Qt::CheckState state);

  TSonBitDispProp *DispProp;
  TNotifyEvent OnChanged;

protected:
  void nextCheckState() override;

private:
  void DispUpdate(bool value);
};

// Ticked exactly when the bound Boolean is true; a click flips it.
class THeadBooCheckbox : public QCheckBox {
  Q_OBJECT

public:
  explicit THeadBooCheckbox(QWidget *parent = nullptr);

  Qt::CheckState State() const { return checkState(); }
  void SetState(Qt::CheckState state);

  TSonBooDispProp *DispProp;
  TNotifyEvent OnChanged;

protected:
  void nextCheckState() override;

private:
  void DispUpdate(bool value);
};

// Shows the Boolean's text as its caption (through the binding's Format
// when it has one); a click flips the Boolean.
class THeadBooImgPanel : public TImgPanel {
  Q_OBJECT

public:
  explicit THeadBooImgPanel(QWidget *parent = nullptr);

  TSonBooDispProp *DispProp;
  TNotifyEvent OnChanged;

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void DispUpdate(bool value);

  bool pressed_ = false;
};
