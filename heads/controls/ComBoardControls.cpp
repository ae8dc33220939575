/*
 * Shows the board identities, LAN mode, IP address and MAC address of a head's record and writes
 * edited addresses back. The constructor builds the groups and corrects what is typed. Load fills
 * the controls and remembers in ethernet_ and ipLoaded_ what the record held; Store depends on
 * both, so Load has to come first. The positions in the record come from the layout given at
 * construction. Separately, a free function runs the head-code chooser and passes the chosen file
 * to the dialog.
 */
#include "heads/controls/ComBoardControls.h"

#include "heads/controls/CfgControls.h"
#include "heads/controls/RecordField.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"
#include "heads/dialogs/GetHeadCodeForm.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QRegularExpression>

using namespace cfg;

namespace {

// Load writes this text and IPAddressValid compares with it, leading blank included, so both must
// use this one constant.
const char *const kNoAddress = " ---";

// A text that is no whole number counts as 0.
int WholeOrZero(const QString &text) {
  // An empty text fails the conversion too and gives 0, while leading zeros are accepted: "007"
  // gives 7.
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : 0;
}

QLineEdit *NewLine(QWidget *parent, const QString &name, int maxLength = 0) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(name);
  if (maxLength > 0) e->setMaxLength(maxLength);
  return e;
}

} // namespace

// The groups become children of parent but are put in no layout here; whoever creates this object
// has to place them.
TComBoardControls::TComBoardControls(QWidget *parent, const TLayout &layout) : QObject(parent), layout_(layout) {
  gbBoardIDs = NewGroup(parent, "gbBoardIDs", tr("Board IDs"));
  auto *idGrid = new QGridLayout(gbBoardIDs);
  for (int b = 0; b < 4; ++b) {
    idGrid->addWidget(new QLabel(tr("Board %1").arg(b + 1), gbBoardIDs), b, 0);
    idGrid->addWidget(panBrdType[size_t(b)] = NewPanel(gbBoardIDs, qPrintable(QString("panBrd%1Type").arg(b + 1))),
                      b, 1);
    QLineEdit *rev = ed_BrdRev[size_t(b)] = NewLine(gbBoardIDs, QString("ed_Brd%1Rev").arg(b + 1));
    rev->setReadOnly(true);
    // Measured on a text of the shape Load writes, with its leading blanks.
    rev->setMinimumWidth(rev->fontMetrics().horizontalAdvance("            000 / 000  "));
    idGrid->addWidget(rev, b, 2);
  }

  gbLANMode = NewGroup(parent, "gbLANMode", tr("LAN Mode"));
  auto *lanRow = new QHBoxLayout(gbLANMode);
  lanRow->addWidget(panLANMode = NewPanel(gbLANMode, "panLANMode"));
  panLED = new QWidget(gbLANMode);
  panLED->setObjectName("panLED");
  auto *ledRow = new QHBoxLayout(panLED);
  ledRow->setContentsMargins(0, 0, 0, 0);
  led_EthernetInit = new TLED(panLED);
  led_EthernetInit->setObjectName("led_EthernetInit");
  led_EthernetInit->setToolTip(tr("Ethernet Detected and Initialised Okay"));
  led_EthernetInit->SetLEDColour(layout.LedColour);
  led_EthernetInit->SetLEDState(LED_Off);
  ledRow->addWidget(led_EthernetInit);
  panLED->hide();
  lanRow->addWidget(panLED);

  // The address left to right: txt_A4 . txt_A3 . txt_A2 . txt_A1.
  gbIPAddress = NewGroup(parent, "gbIPAddress", tr("Head IP Address"));
  auto *ipRow = new QHBoxLayout(gbIPAddress);
  ipRow->addWidget(labIPAddress = new QLabel(tr("IP Address"), gbIPAddress));
  for (int i = 3; i >= 0; --i) {
    QLineEdit *e = txt_A[size_t(i)] = NewLine(gbIPAddress, QString("txt_A%1").arg(i + 1));
    ipRow->addWidget(e);
    if (i > 0) ipRow->addWidget(new QLabel(".", gbIPAddress));
    // What the operator types: digits up to 255, else "0".
    connect(e, &QLineEdit::textEdited, this, [e](const QString &t) {
      // textEdited comes from typing and not from setText, so Load's placeholder is left alone and
      // the "0" put here does not call the handler again. An empty edit passes, so that the
      // operator can clear it before typing.
      static const QRegularExpression digits("^[0-9]+$");
      if (!t.isEmpty() && (!digits.match(t).hasMatch() || t.toLongLong() > 255)) e->setText("0");
    });
  }

  gbMACAddress = NewGroup(parent, "gbMACAddress", tr("MAC Address"));
  auto *macRow = new QHBoxLayout(gbMACAddress);
  for (int i = 0; i < 6; ++i) {
    // The first edit takes no third character at all; in the others a third one makes the handler
    // below put "0".
    QLineEdit *e = mac_a[size_t(i)] = NewLine(gbMACAddress, QString("mac_a%1").arg(i + 1), i == 0 ? 2 : 0);
    macRow->addWidget(e);
    // Two hexadecimal digits at most, else "0".
    connect(e, &QLineEdit::textEdited, this, [e](const QString &t) {
      static const QRegularExpression hex("^[0-9A-Fa-f]+$");
      if (!t.isEmpty() && (t.size() > 2 || !hex.match(t).hasMatch())) e->setText("0");
    });
  }
}

// The bits from 9 up give the kind. 3584 is 7 * 512, the lowest identity of kind 7; 7680 >> 9 is
// 15, a "COM" board. MaxId cuts off the kinds above it, so kind 33 shows only where the layout's
// limit is at least 16896.
QString TComBoardControls::BoardKindText(uint16_t id) const {
  if (id < 3584 || id > layout_.MaxId) return "---";
  switch (id >> 9) {
  case 7: return "SOAP";
  case 13: return "CPU";
  case 14:
  case 15: return "COM";
  case 16: return "PSU";
  case 19: return "SIB";
  case 33: return "614-2870";
  default: return "---";
  }
}

// The record must reach as far as the layout's positions. The boards are read first because the
// LAN mode they give decides how the address and MAC are shown.
void TComBoardControls::Load(ByteSpan r, bool serviceMode) {
  panLANMode->clear();
  panLED->hide();
  // Boards in order: the last comms board decides the LAN mode.
  for (int b = 0; b < 4; ++b) {
    const uint16_t id = GetLE<uint16_t>(r, layout_.BoardIds + 2 * size_t(b));
    const QString kind = BoardKindText(id);
    panBrdType[size_t(b)]->setText(kind);
    // Bits 5 to 8 and bits 0 to 4 are shown as two numbers: identity 7749 is 15 * 512 + 2 * 32 + 5
    // and shows "002 / 005".
    ed_BrdRev[size_t(b)]->setText(QString(12, ' ') + QString("%1 / %2")
                                                        .arg((id >> 5) & 15, 3, 10, QChar('0'))
                                                        .arg(id & 31, 3, 10, QChar('0')));
    // A board of unknown kind still shows its two numbers but has no say in the LAN mode.
    if (kind == "---") continue;
    const int code = id >> 9;
    // Kind 33 counts as Ethernet although its text is not "COM". Other kinds leave the mode set by
    // an earlier board.
    if (code == 14) {
      panLANMode->setText("ArcNet");
      panLED->hide();
    } else if (code == 15 || code == 33) {
      panLANMode->setText("Ethernet");
      panLED->show();
    }
  }
  // Taken from the text shown, so this word must match the one set in the loop. With no comms
  // board the text is empty and the address stays disabled.
  ethernet_ = panLANMode->text() == "Ethernet";

  gbIPAddress->setEnabled(ethernet_);
  labIPAddress->setEnabled(ethernet_);
  gbMACAddress->setEnabled(ethernet_);
  for (int i = 0; i < 4; ++i) {
    // Kept as numbers so that Store can tell whether the operator changed the address.
    ipLoaded_[size_t(i)] = r[layout_.Ip + size_t(i)];
    txt_A[size_t(i)]->setEnabled(ethernet_);
    txt_A[size_t(i)]->setText(ethernet_ ? QString::number(ipLoaded_[size_t(i)]) : kNoAddress);
  }
  for (int i = 0; i < 6; ++i) {
    mac_a[size_t(i)]->setEnabled(ethernet_ && serviceMode);
    mac_a[size_t(i)]->setText(
        ethernet_ ? QString("%1").arg(r[layout_.Mac + size_t(i)], 2, 16, QChar('0')).toUpper() : kNoAddress);
  }
  // isHidden tells whether the widget itself was hidden, so the test also works while the dialog
  // is not yet on screen, when isVisible would be false.
  if (!panLED->isHidden()) led_EthernetInit->SetLEDState(ethernet_ ? layout_.LedOn : LED_Off);
}

bool TComBoardControls::IPAddressValid() const {
  for (QLineEdit *e : txt_A)
    if (e->text().isEmpty() || e->text() == kNoAddress) return false;
  // The edits are stored last octet first, so index 3 is the first octet. 127 is the loopback
  // range and 224 to 239 are multicast addresses.
  const int first = WholeOrZero(txt_A[3]->text()), last = WholeOrZero(txt_A[0]->text());
  if (first == 0 || first == 127 || (first >= 224 && first <= 239)) return false;
  if (last == 0 || last == 255) return false;
  // Rebuilt from the numbers, so that "010" typed in an edit still matches the "10" of an
  // interface address.
  const QString dotted = QString("%1.%2.%3.%4")
                             .arg(first)
                             .arg(WholeOrZero(txt_A[2]->text()))
                             .arg(WholeOrZero(txt_A[1]->text()))
                             .arg(last);
  // This computer's own addresses, from its interfaces (no name lookup
  // that could hold the dialog).
  for (const QHostAddress &a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && a.toString() == dotted) return false;
  return true;
}

void TComBoardControls::Store(MutableByteSpan r) const {
  if (!ethernet_) return;
  bool same = true;
  for (int i = 0; i < 4; ++i) same = same && WholeOrZero(txt_A[size_t(i)]->text()) == ipLoaded_[size_t(i)];
  if (!same) {
    // An address the head cannot take would lose it on the network: the
    // dialog stays open and the stored address is kept.
    if (!IPAddressValid())
      throw ERecordValue(QString("Head IP Address: %1.%2.%3.%4 is not an address the head can take")
                             .arg(txt_A[3]->text(), txt_A[2]->text(), txt_A[1]->text(), txt_A[0]->text())
                             .toStdString());
    for (int i = 0; i < 4; ++i) r[layout_.Ip + size_t(i)] = uint8_t(WholeOrZero(txt_A[size_t(i)]->text()));
  }
  // All six bytes are converted before the copy below, so the record's MAC is replaced whole or
  // not at all.
  std::array<uint8_t, 6> mac{};
  for (int i = 0; i < 6; ++i) {
    bool ok = false;
    // Read in base 16, so "1F" gives 31; an empty edit fails and is refused.
    const uint32_t v = mac_a[size_t(i)]->text().trimmed().toUInt(&ok, 16);
    if (!ok || v > 255)
      throw ERecordValue(
          QString("MAC Address: '%1' is not a byte in hexadecimal").arg(mac_a[size_t(i)]->text()).toStdString());
    mac[size_t(i)] = uint8_t(v);
  }
  std::copy(mac.begin(), mac.end(), r.begin() + layout_.Mac);
}

bool RunHeadCodeChooser(TBasicUserCfgSetupForm &dialog, bool readOut) {
  TGetHeadCodeForm chooser(&dialog);
  chooser.SetInitialFolder(QString::fromStdString(platform::DataFile("BinFiles")) + "/");
  chooser.SetSaveMode(readOut);
  // Only the folder is tested, since a file to read out into need not exist yet.
  if (chooser.exec() != QDialog::Accepted || !QFileInfo(chooser.FileName()).absoluteDir().exists()) return false;
  if (readOut)
    dialog.GetAppCode(chooser.FileName().toStdString());
  else
    dialog.ProgAppCode(chooser.FileName().toStdString());
  // Reached only after the file was handed over; a cancelled chooser has returned false above and
  // leaves the dialog open.
  dialog.done(mrCancel);
  return true;
}
