/*
 * Runs the life of a configuration dialog around the record copy UserCfg, leaving the device's own
 * controls to descendants. The first show looks up placeholders and places the buttons, and each
 * show started by the program fills the controls from the record. OK and saving to a file both go
 * through StoreAllOrNothing, so a refused value leaves the record as it was. Every way of closing
 * ends in done, which records the result that ModalResult reports. Loading a file works the other
 * way: it changes the record first and then refills the controls.
 */
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include "core/base/WindowPlacement.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FitOnScreen.h"
#include "heads/controls/RecordField.h"
#include "heads/dialogs/CommsSetup.h"
#include "heads/dialogs/UserCfgFile.h"
#include "heads/node/ConHead.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Byte offset in the record where the block edited by the Comms Setup dialog starts.
constexpr size_t kCommsBlock = 12;

} // namespace

// The cast gives null for an owner that is not a node, and the QPointer turns null if the node is
// destroyed while the dialog exists, so users of owner_ have to test it.
TBasicUserCfgSetupForm::TBasicUserCfgSetupForm(QObject *owner, QWidget *parent)
    : QDialog(parent), owner_(qobject_cast<TConNode *>(owner)) {
  auto *layout = new QVBoxLayout(this);
  // The controls scroll where the screen is too small for the whole dialog;
  // the buttons below them stay in view.
  auto *scroll = new TFitScrollArea(this);
  scroll->setObjectName("scrClient");
  client_ = new QWidget;
  scroll->setWidget(client_);
  layout->addWidget(scroll, 1);
  buttonRow_ = new QWidget(this);
  auto *row = new QHBoxLayout(buttonRow_);
  row->setContentsMargins(0, 0, 0, 0);
  btnBaudRates = new QPushButton(tr("Baud Rates"), buttonRow_);
  btnBaudRates->setObjectName("btnBaudRates");
  btnOK = new QPushButton(tr("OK"), buttonRow_);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton(tr("Cancel"), buttonRow_);
  btnCancel->setObjectName("btnCancel");
  row->addWidget(btnBaudRates);
  row->addStretch(1);
  row->addWidget(btnOK);
  row->addWidget(btnCancel);
  layout->addWidget(buttonRow_);
  // Both buttons call the virtual done, so OK cannot close the dialog without the store made
  // there.
  connect(btnOK, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(btnBaudRates, &QPushButton::clicked, this, [this] { btnBaudRatesClick(); });
}

TBasicUserCfgSetupForm::~TBasicUserCfgSetupForm() = default;

bool TBasicUserCfgSetupForm::ServiceMode() { return CurrentGlobals->ServiceMode(); }

TRegistryCtrl *TBasicUserCfgSetupForm::Settings() const { return owner_ ? owner_->RegCtrl() : nullptr; }

QString TBasicUserCfgSetupForm::GenericHeadName() const {
  TRegistryCtrl *reg = Settings();
  return reg ? QString::fromStdString(reg->ReadString("System\\Generic", std::to_string(HeadType()), "")) : QString();
}

// A match is returned before its own children are searched, and a null parent finds nothing.
// Children that are not widgets, such as layouts, are skipped.
QWidget *TBasicUserCfgSetupForm::FindControlByName(const QString &name, QWidget *parent) {
  if (!parent) return nullptr;
  for (QObject *o : parent->children()) {
    auto *w = qobject_cast<QWidget *>(o);
    if (!w) continue;
    if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
    if (QWidget *found = FindControlByName(name, w)) return found;
  }
  return nullptr;
}

namespace {

// Puts w where placeholder is in its parent's layout; the placeholder stays
// hidden.
void TakePlace(QWidget *placeholder, QWidget *w) {
  placeholder->hide();
  QWidget *parent = placeholder->parentWidget();
  QLayout *layout = parent ? parent->layout() : nullptr;
  // setParent hides the widget, which is why show is called at the end.
  w->setParent(parent);
  // Without a layout that contains the placeholder, the widget is put at the placeholder's
  // position in its own preferred size.
  if (!layout || !layout->replaceWidget(placeholder, w, Qt::FindChildrenRecursively)) {
    w->move(placeholder->pos());
    w->resize(w->sizeHint());
  }
  w->show();
}

} // namespace

// Left until the first show because the placeholders and the label are made by the descendant's
// constructor, which runs after this class's.
void TBasicUserCfgSetupForm::DoCreate() {
  created_ = true;
  panFpgaInfo = qobject_cast<QLabel *>(FindControlByName("panFpgaInfo", this));
  PlaceOk = FindControlByName("btnPlaceOk", this);
  PlaceBaud = FindControlByName("btnPlaceBaud", this);
  if (PlaceOk) {
    auto *pair = new QWidget;
    auto *row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // Adding the buttons to this layout takes them out of buttonRow_, so the same two buttons move
    // and their connections stay.
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    TakePlace(PlaceOk, pair);
  }
  if (PlaceBaud) TakePlace(PlaceBaud, btnBaudRates);
  // The row goes only when both placeholders exist; with just one of them it still holds the
  // remaining buttons.
  buttonRow_->setVisible(!PlaceOk || !PlaceBaud);
}

void TBasicUserCfgSetupForm::FitToContents() {
  // The client's layout first: the dialog's own reads its sizes.
  if (QLayout *l = client_->layout()) {
    l->invalidate();
    l->activate();
  }
  RefitOnScreen(this);
}

void TBasicUserCfgSetupForm::showEvent(QShowEvent *event) {
  // Spontaneous events come from the window system, for instance when a minimized window is
  // restored. Reloading then would discard the operator's edits.
  if (!event->spontaneous()) {
    modalResult_ = mrNone;
    // DoCreate must come before DoShow, because ShowFpgaInfo writes only into the label found
    // there.
    if (!created_) DoCreate();
    DoShow();
    // Whole on the screen, over the window it was opened from.
    FitOnScreen(this, parentWidget() ? parentWidget() : OpenerWindow());
  }
  QDialog::showEvent(event);
}

void TBasicUserCfgSetupForm::DoShow() {
  LoadControls();
  // For head types that are not hubs the button keeps the state it has.
  if (IsHubHeadType(HeadType())) btnBaudRates->setEnabled(ServiceMode());
}

void TBasicUserCfgSetupForm::LoadControls() { ShowFpgaInfo(); }

void TBasicUserCfgSetupForm::ShowFpgaInfo() {
  // Null when the dialog has no such label, and until DoCreate has looked for it.
  if (!panFpgaInfo) return;
  if (!FpgaVersionValid) {
    panFpgaInfo->setText("N/A");
    return;
  }
  if (!FpgaFileMatches) {
    panFpgaInfo->setText("Fpga Needs Update");
    return;
  }
  // Bytes 10 to 13, lowest first: 78 56 34 12 in hex is shown as UC=12345678.
  const uint32_t userCode = GetLE<uint32_t>(ByteSpan(FpgaVersion), 10);
  panFpgaInfo->setText(QString::asprintf("OK, UC=%.8X ID=[%2X:%2X]", userCode, FpgaVersion[0], FpgaVersion[9]));
}

TModalResult TBasicUserCfgSetupForm::ShowModal() {
  modalResult_ = mrNone;
  // exec returns the number given to done, so the result here equals ModalResult.
  return TModalResult(exec());
}

// StoreControls writes field by field and can throw after some are written; the snapshot undoes
// those. Other exception types are not caught here.
bool TBasicUserCfgSetupForm::StoreAllOrNothing() {
  const auto saved = UserCfg;
  try {
    StoreControls();
    return true;
  } catch (const ERecordValue &e) {
    UserCfg = saved;
    platform::ShowMessage(QString::fromStdString(e.what()), windowTitle(), platform::MsgKind::Error);
    return false;
  }
}

// Escape and the window's close button arrive through reject as mrCancel and so skip the store.
// After a refused OK modalResult_ is unchanged, and the modal loop goes on.
void TBasicUserCfgSetupForm::done(int result) {
  // A value that cannot be stored keeps the dialog open.
  if (result == mrOk && !StoreAllOrNothing()) return;
  modalResult_ = TModalResult(result);
  QDialog::done(result);
}

void TBasicUserCfgSetupForm::btnBaudRatesClick() {
  if (HeadType() == 27) {
    const platform::MsgButton answer = platform::ShowMessage(
        "Port A-D RS232/RS485/RS422 Mode baud rates are configured through the \"Utilities -> Com Setup\" "
        "menu. Do you want to continue and configure Arcnet Mode baud rate?",
        QString(), platform::MsgKind::Warning, platform::mbYes | platform::mbNo);
    if (answer == platform::mbNo) return;
  }
  TfrmCommsSetup comms(this);
  // The comms dialog edits its own copy of the block; the bytes return to the record only when it
  // is accepted, so cancelling it changes nothing.
  std::copy_n(UserCfg.begin() + kCommsBlock, comms.Block.size(), comms.Block.begin());
  comms.HeadType = HeadType();
  if (comms.exec() == QDialog::Accepted)
    std::copy(comms.Block.begin(), comms.Block.end(), UserCfg.begin() + kCommsBlock);
}

bool TBasicUserCfgSetupForm::LoadCfgFromFile() {
  platform::FileRequest r;
  r.filter = kFileFilter;
  r.defaultExtension = kFileExtension;
  QString name;
  if (!platform::ChooseFile(r, name) || name.isEmpty()) return false;
  return LoadCfgFile(name);
}

bool TBasicUserCfgSetupForm::LoadCfgFile(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    platform::ShowMessage(tr("Cannot open %1: %2").arg(fileName, file.errorString()), windowTitle(),
                          platform::MsgKind::Error);
    return false;
  }
  // One byte more than a record tells a longer file from a whole one.
  const QByteArray bytes = file.read(qint64(kUserCfgFileSize) + 1);
  const ByteSpan data(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
  // Only Taken gives true, and that is what lets the handler in UseFileButtons change the length
  // word. When just the head type differs, the controls are refilled but the result is still
  // false.
  switch (TakeUserCfgFile(UserCfg, data)) {
  case TUserCfgFileResult::WrongSize:
    platform::ShowMessage(tr("%1 is not a configuration file: it holds %2 bytes, a configuration file holds "
                             "exactly %3.")
                              .arg(QFileInfo(fileName).fileName())
                              .arg(file.size())
                              .arg(kUserCfgFileSize),
                          windowTitle(), platform::MsgKind::Error);
    return false;
  case TUserCfgFileResult::BoardTypeDiffers:
    platform::ShowMessage(kIncompatible);
    return false;
  case TUserCfgFileResult::HeadTypeDiffers:
    LoadControls();
    return false;
  case TUserCfgFileResult::Taken:
    LoadControls();
    return true;
  }
  return false;
}

void TBasicUserCfgSetupForm::SaveCfgToFile() {
  platform::FileRequest r;
  r.save = true;
  r.filter = kFileFilter;
  r.defaultExtension = kFileExtension;
  QString name;
  if (!platform::ChooseFile(r, name) || name.isEmpty()) return;
  SaveCfgFile(name);
}

bool TBasicUserCfgSetupForm::SaveCfgFile(const QString &fileName) {
  // Saves what the controls show, not the record as last loaded; a refused value ends the save
  // before any file is opened.
  if (!StoreAllOrNothing()) return false;
  // QSaveFile writes to a temporary file and replaces the target in commit, so a failed write
  // leaves an existing file as it was.
  QSaveFile file(fileName);
  if (file.open(QIODevice::WriteOnly) &&
      file.write(reinterpret_cast<const char *>(UserCfg.data()), qint64(UserCfg.size())) == qint64(UserCfg.size()) &&
      file.commit())
    return true;
  platform::ShowMessage(tr("Cannot write %1: %2").arg(fileName, file.errorString()), windowTitle(),
                        platform::MsgKind::Error);
  return false;
}

void TBasicUserCfgSetupForm::UseFileButtons(QPushButton *save, QPushButton *load,
                                            std::optional<uint16_t> lengthAfterLoad) {
  if (save) connect(save, &QPushButton::clicked, this, [this] { SaveCfgToFile(); });
  if (load)
    connect(load, &QPushButton::clicked, this, [this, lengthAfterLoad] {
      // The length word is set after the load has refilled the controls, and a cancelled or
      // refused load leaves it alone.
      if (LoadCfgFromFile() && lengthAfterLoad) SetLengthWord(*lengthAfterLoad);
    });
}

void TBasicUserCfgSetupForm::GetAppCode(const std::string &fileName) {
  // Head is null for an owner that is a node but not a head, as well as for no owner.
  if (TConHead *head = Head()) head->StartCodeReadout(fileName);
}

void TBasicUserCfgSetupForm::ProgAppCode(const std::string &fileName) {
  if (TConHead *head = Head()) head->RequestCodeProgramming(fileName);
}
