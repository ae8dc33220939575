#pragma once
// TTransparentPanel: a panel that, with Transparent set, paints nothing and
// erases nothing, so that what lies behind it shows through. It still takes
// the mouse like any panel.

#include "core/widgets/Panel.h"

class TTransparentPanel : public TPanel {
  Q_OBJECT
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

public:
  explicit TTransparentPanel(QWidget *parent = nullptr);

  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  bool transparent_ = false;
};
