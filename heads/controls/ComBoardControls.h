#pragma once
// The comms-board controls of the V7 heads (the digital sonar's "COMV7" tab
// and the digital bathy's head page): the identities of the head's four
// boards with the LAN mode their comms board gives, the head's IP address
// and MAC address; and the head-code chooser behind "Get Hd Code" and
// "Prg Hd Code".
//
// An address the operator types that the head cannot take refuses OK with
// the reason (the stored one is kept, never replaced by 0.0.0.0); without
// an Ethernet board the address and MAC show placeholders and their bytes
// stay as they are.

#include "core/base/Bytes.h"
#include "core/widgets/LED.h"

#include <QObject>
#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;
class TBasicUserCfgSetupForm;

class TComBoardControls : public QObject {
  Q_OBJECT

public:
  // Where the record holds the four 16-bit board identities, the four
  // address octets (last octet first) and the six MAC bytes; the largest
  // identity the head knows; how the LED shows an Ethernet board.
  struct TLayout {
    uint16_t BoardIds, Ip, Mac;
    uint16_t MaxId;
    TLEDColour LedColour;
    TLEDState LedOn;
  };

  TComBoardControls(QWidget *parent, const TLayout &layout);

  // The board kind an identity shows ("---" for none the head knows).
  QString BoardKindText(uint16_t id) const;
  // Shows the boards and the LAN mode they give, then the address and MAC
  // (the MAC edits enabled in service mode only).
  void Load(ByteSpan record, bool serviceMode);
  bool Ethernet() const { return ethernet_; }
  // The address (when changed and valid) and the MAC into the record;
  // throws ERecordValue for an address or MAC byte the head cannot take.
  void Store(MutableByteSpan record) const;
  // The address edits hold one a head may take: no edit empty or a
  // placeholder, the first octet not 0, 127 or 224..239, the last not 0 or
  // 255, and not one of this computer's own addresses.
  bool IPAddressValid() const;

  QGroupBox *gbBoardIDs, *gbLANMode, *gbIPAddress, *gbMACAddress;
  std::array<QLabel *, 4> panBrdType;
  std::array<QLineEdit *, 4> ed_BrdRev;
  QLabel *panLANMode, *labIPAddress;
  QWidget *panLED;
  TLED *led_EthernetInit;
  // txt_A[0] is txt_A1, the address's last octet (stored first).
  std::array<QLineEdit *, 4> txt_A;
  std::array<QLineEdit *, 6> mac_a;

private:
  TLayout layout_;
  std::array<uint8_t, 4> ipLoaded_{};
  bool ethernet_ = false;
};

// Shows the head-code chooser (the "BinFiles" folder; read-out mode saves
// to a file, programming opens one) and, when it closes with OK on a file
// whose folder exists, hands the file to the dialog's head and closes the
// dialog with Cancel, so that the record is not programmed. True when the
// file was handed over.
bool RunHeadCodeChooser(TBasicUserCfgSetupForm &dialog, bool readOut);
