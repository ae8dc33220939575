/*
 * Displays two serial ports' settings and an address from a record of doubles, and saves the
 * record to a settings store. The constructor finds the store and section from the head and builds
 * lists that stay disabled. LoadControls picks the list entry that matches each number, by text or
 * by index. StoreControls reads nothing back from the lists and writes UserCfg as one binary
 * value.
 */
#include "heads/dialogs/PellixINSCfgSetup.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"
#include "heads/controls/CfgControls.h"
#include "heads/node/ConHead.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace cfg;

namespace {

// Each port's six values, 8 bytes apart.
constexpr uint16_t kPort[2] = {63, 127};
constexpr uint16_t kAddress = 183;

double Value(ByteSpan r, uint16_t at) { return GetLE<double>(r, at); }

// The entry whose text is the given one; none when absent.
void ShowText(QComboBox *list, const QString &text) { list->setCurrentIndex(list->findText(text)); }

// The entry at the rounded value (less first); none for a value without an
// entry.
void ShowIndex(QComboBox *list, double value, int first = 0) {
  // Far beyond any entry (or not a number): none.
  if (!(std::fabs(value) < 1e9)) {
    // The test is written as a negation so that a NaN, for which every comparison is false, also
    // ends here. Round then only sees values that fit an int64_t.
    list->setCurrentIndex(-1);
    return;
  }
  // With first = 1, as for the time-out list, a value of 3 gives index 2, the entry "3", and 0
  // gives -1, no entry.
  const int64_t index = Round(value) - first;
  list->setCurrentIndex(index >= 0 && index < list->count() ? int(index) : -1);
}

// Baud and data are found by exact text, so a whole value has to come out as "9600", without a
// decimal part, to match its entry.
QString Shortest(double v) { return QString::fromStdString(FloatToStr(v)); }

} // namespace

TfrmPellixINSCfgSetup::TfrmPellixINSCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Pellix INS Cfg Setup"));
  // Without a head, store_ stays null and section_ empty, and StoreControls then saves nothing.
  // For node 5 the section is Heads\PellixINS 5.
  if (TConHead *head = Head()) {
    store_ = head->RegCtrl();
    section_ = "Heads\\PellixINS " + std::to_string(head->Node());
  }
  QWidget *c = Client();
  auto *top = new QVBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);
  auto *ports = new QHBoxLayout;
  for (int p = 0; p < 2; ++p) {
    // A reference, so that the assignments below fill the member array which LoadControls uses.
    TPort &k = Port[size_t(p)];
    const QString n = QString::number(p + 1);
    QGroupBox *g = NewGroup(c, qPrintable("gbPort" + n), tr(" Sensor Port %1 (B%1) Settings ").arg(n));
    TRows rows(g);
    rows.Add(tr("Baud"), k.cbBaud = NewList(g, qPrintable("cbPort" + n + "Baud"),
                                            {"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    k.cbBaud->setToolTip(tr("Port %1 Speed Baud").arg(n));
    rows.Add(tr("Parity"), k.cbParity = NewList(g, qPrintable("cbPort" + n + "Parity"), {"None", "Odd", "Even"}));
    rows.Add(tr("Data"),
             k.cbData = NewList(g, qPrintable("cbPort" + n + "Data"), {"8 Bits", "7 Bits", "6 Bits", "5 Bits"}));
    rows.Add(tr("Stop"), k.cbStop = NewList(g, qPrintable("cbPort" + n + "Stop"), {"1 Bit", "1.5 Bits", "2 Bits"}));
    rows.Add(tr("Tmo"), k.cbTmo = NewList(g, qPrintable("cbPort" + n + "Tmo"),
                                          {"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    rows.Add(tr("Power"), k.cbPower = NewList(g, qPrintable("cbPort" + n + "Power"),
                                              {"Power Off", "Power On", "Software Control"}));
    // Display only: the user cannot change an entry, and setting the index from code still works
    // on a disabled list.
    for (QComboBox *b : {k.cbBaud, k.cbParity, k.cbData, k.cbStop, k.cbTmo, k.cbPower}) b->setEnabled(false);
    ports->addWidget(g);
  }
  top->addLayout(ports);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(tr("Address"), c));
  bottom->addWidget(panAddress = NewPanel(c, "panAddress"), 1);
  bottom->addWidget(btnSaveCfg = NewButton(c, "btnSaveCfg", tr("Save Cfg")));
  bottom->addWidget(btnLoadCfg = NewButton(c, "btnLoadCfg", tr("Load Cfg")));
  btnSaveCfg->setEnabled(false);
  btnLoadCfg->setEnabled(false);
  top->addLayout(bottom);
  btnBaudRates->setEnabled(false);
  btnBaudRates->hide();
}

void TfrmPellixINSCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  const ByteSpan r(UserCfg);
  for (int p = 0; p < 2; ++p) {
    const TPort &k = Port[size_t(p)];
    // The offsets below follow the record's order, baud, data, parity, stop, time-out, power,
    // which is not the order on screen. Port 2's parity, for example, is at 127 + 16 = 143.
    const uint16_t at = kPort[p];
    ShowText(k.cbBaud, Shortest(Value(r, at)));
    ShowText(k.cbData, Shortest(Value(r, at + 8)) + " Bits");
    ShowIndex(k.cbParity, Value(r, at + 16));
    const double stop = Value(r, at + 24);
    // The record codes one and a half stop bits as 15. Any value other than 2 or 15 shows as "1
    // Bit", whereas the other lists show no entry for a value they do not know.
    k.cbStop->setCurrentText(stop == 2 ? "2 Bits" : stop == 15 ? "1.5 Bits" : "1 Bit");
    ShowIndex(k.cbTmo, Value(r, at + 32), 1);
    ShowIndex(k.cbPower, Value(r, at + 40));
  }
  panAddress->setText(Shortest(Value(r, kAddress)));
  FitToContents();
}

void TfrmPellixINSCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  // Writes the whole record, not just the fields shown here.
  if (store_ && !section_.empty()) store_->WriteBinary(section_, "BBUser", UserCfg.data(), UserCfg.size());
}
