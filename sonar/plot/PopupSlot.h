#pragma once
// The pop-up of a sonar component (filter, interpolator, plot): created on
// demand on a parent at the place the operator left it, released when
// toggled off, and kept in the settings as "<Name>FormPosn",
// "<Name>FormEnable" (whether the window's menu offers it) and
// "<Name>FormVisible".

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/Popup.h"

#include <QPoint>
#include <QPointer>
#include <string>

template <class Form> class TPopupSlot {
public:
  TPopupSlot() = default;
  TPopupSlot(const TPopupSlot &) = delete;
  TPopupSlot &operator=(const TPopupSlot &) = delete;
  ~TPopupSlot() {
    if (form_) delete form_.data();
  }

  Form *Get() const { return form_; }
  // Open, whether or not the window holding it is on the screen.
  bool Shown() const { return form_ && !form_->isHidden(); }
  // Opens the pop-up for data on parent, or releases it.
  void Show(QObject *data, QWidget *parent, bool show) {
    if (show) {
      if (!form_) TfrmPopup::ShowPopup(data, parent, &Pos, form_);
    } else if (form_) {
      form_->Release();
    }
  }
  void Toggle(QObject *data, QWidget *parent) { Show(data, parent, !form_); }

  void ReadSettings(TRegistryCtrl &reg, const std::string &section, const std::string &name) {
    const TPoint p = reg.ReadPoint(section, name + "FormPosn", TPoint{0, 0});
    Pos = QPoint(p.X, p.Y);
    Enable = reg.ReadBool(section, name + "FormEnable", true);
  }
  // Shows or releases the pop-up as it was left.
  void ReadVisible(TRegistryCtrl &reg, const std::string &section, const std::string &name, QObject *data,
                   QWidget *parent) {
    Show(data, parent, reg.ReadBool(section, name + "FormVisible", false));
  }
  void WriteSettings(TRegistryCtrl &reg, const std::string &section, const std::string &name) {
    reg.WriteBool(section, name + "FormVisible", Shown());
    reg.WriteBool(section, name + "FormEnable", Enable);
    reg.WritePoint(section, name + "FormPosn", TPoint{Pos.x(), Pos.y()});
  }

  QPoint Pos;
  bool Enable = true;

private:
  QPointer<Form> form_;
};
