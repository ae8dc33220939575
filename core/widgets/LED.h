#pragma once
// TLED: a small status lamp. On and Off are steady; Blink toggles every
// 500 ms; Data shows each SetLit(true) as a flash of at most 100 ms, which is
// how owners show traffic. The lamp pictures are drawn in code and looked up
// by resource name.

#include "core/base/Component.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

class QMenu;
class QAction;

enum TLEDColour : uint8_t { LED_Blue, LED_Green, LED_Grey, LED_Orange, LED_Purple, LED_Red, LED_Yellow };
enum TLEDState : uint8_t { LED_On, LED_Off, LED_Blink, LED_Data };

// The lamp picture of a resource name ("LED_RED_ON", "LED_GREEN_OFF", ...),
// 20 x 20 on a transparent background; a null image for an unknown name.
QImage LEDResource(const QString &name);
// The resource name of a colour lit or dark ("LED_BLUE_ON").
QString LEDResourceName(TLEDColour colour, bool lit);

class TLED : public QWidget {
  Q_OBJECT
  Q_PROPERTY(TLEDColour LEDColour READ LEDColour WRITE SetLEDColour)
  Q_PROPERTY(TLEDState LEDState READ LEDState WRITE SetLEDState)
  Q_PROPERTY(TLEDColour LEDTrueColour READ LEDTrueColour WRITE SetLEDTrueColour)

public:
  explicit TLED(QWidget *parent = nullptr);
  ~TLED() override;
  // The lamp's picture size, so that a layout gives it room.
  QSize sizeHint() const override { return QSize(20, 20); }

  TLEDColour LEDColour() const { return colour_; }
  void SetLEDColour(TLEDColour value);
  TLEDState LEDState() const { return state_; }
  void SetLEDState(TLEDState value);
  // The colour an owner returns the lamp to after a warning colour; kept
  // with the lamp's settings, not used by the lamp itself.
  TLEDColour LEDTrueColour() const { return trueColour_; }
  void SetLEDTrueColour(TLEDColour value) { trueColour_ = value; }

  bool Lit() const { return lit_; }
  void SetLit(bool value);

  // The one-byte values "LEDState", "LEDColour" and "LEDTrueColour" of a
  // section. Store is the settings store (anything with the store's
  // WriteByte(section, name, byte) and ReadByte(section, name, default)).
  template <class Store> void SaveToRegistry(Store &reg, const std::string &section) const {
    reg.WriteByte(section, "LEDState", uint8_t(state_));
    reg.WriteByte(section, "LEDColour", uint8_t(colour_));
    reg.WriteByte(section, "LEDTrueColour", uint8_t(trueColour_));
  }
  // Missing values give Data, green, green; a stored byte outside the
  // enumeration counts as missing.
  template <class Store> void LoadFromRegistry(Store &reg, const std::string &section) {
    LoadValues(uint8_t(reg.ReadByte(section, "LEDState", uint8_t(LED_Data))),
               uint8_t(reg.ReadByte(section, "LEDColour", uint8_t(LED_Green))),
               uint8_t(reg.ReadByte(section, "LEDTrueColour", uint8_t(LED_Green))));
  }

  QMenu *PopupMenu() const { return menu_; }

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnClick;

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  void TimerTick();
  void DisableClick();
  void MenuPopup();
  void LoadValues(uint8_t state, uint8_t colour, uint8_t trueColour);

  TLEDColour colour_ = LED_Blue;
  TLEDState state_ = LED_On;
  TLEDColour trueColour_ = LED_Blue;
  bool lit_ = false;
  bool pressed_ = false;
  QImage litImage_;
  QImage unlitImage_;
  QTimer *timer_;
  QMenu *menu_;
  QAction *disableItem_;
};
