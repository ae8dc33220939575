#pragma once
// TBasicUserCfgSetupForm: the base of every device configuration dialog. A
// head node makes one (through its dialog factory), fills the record and
// FPGA fields, shows it modally and, when it closes with OK, takes the
// edited record back. The dialog works on its own copy of the record
// (UserCfg); a descendant builds its controls into Client(), moves the
// record into them in LoadControls and back in StoreControls (usually with a
// TRecordBinder), and calls the base's file operations from its own
// buttons. The base adds the OK, Cancel and "Baud Rates" buttons (the Comms
// Setup dialog on the record's comms block), the FPGA text, and saving and
// loading the record as a ".UserBBCfg" file.
//
// The dialog opens whole on the screen, over the window it was opened from:
// on a screen too small for all of its controls they scroll, the buttons
// below them staying in view.
//
// Closing with OK stores the controls into a copy of the record first: a
// value that cannot be stored (ERecordValue) is reported with its reason and
// the dialog stays open with the record unchanged.
//
// Descendants may hold invisible placeholders named "btnPlaceOk" (OK and
// Cancel take its place, side by side) and "btnPlaceBaud" (Baud Rates takes
// its place), and a label named "panFpgaInfo" for the FPGA text.

#include "heads/node/ConHead.h"
#include "heads/node/UserCfgDialog.h"

#include <QDialog>
#include <QPointer>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

class TBasicUserCfgSetupForm : public QDialog, public TUserCfgDialog {
  Q_OBJECT

public:
  static constexpr const char *kFileFilter = "Configuration files (*.UserBBCfg)|*.UserBBCfg";
  static constexpr const char *kFileExtension = "UserBBCfg";
  static constexpr const char *kIncompatible = "Incompatible CFG";

  // owner: the head node whose configuration is edited (a dialog made with
  // another owner, or none, has no head).
  explicit TBasicUserCfgSetupForm(QObject *owner, QWidget *parent = nullptr);
  ~TBasicUserCfgSetupForm() override;

  TConHead *Head() const { return qobject_cast<TConHead *>(owner_.data()); }
  // The owner when it is a node (a head node, or another node that edits a
  // record), and its settings store; none without them.
  TConNode *OwnerNode() const { return owner_; }
  TRegistryCtrl *Settings() const;
  // The name of the head type kept under "System\Generic" (the value named
  // by the head type in decimal); empty without a settings store or name.
  QString GenericHeadName() const;
  uint16_t LengthWord() const { return uint16_t(UserCfg[4] | UserCfg[5] << 8); }
  void SetLengthWord(uint16_t length) {
    UserCfg[4] = uint8_t(length);
    UserCfg[5] = uint8_t(length >> 8);
  }
  uint8_t BoardType() const { return UserCfg[6]; }
  uint8_t HeadType() const { return UserCfg[46]; }
  static bool ServiceMode();

  // Writes the FPGA state into panFpgaInfo.
  virtual void ShowFpgaInfo();
  // Copies UserCfg into the controls (the base: the FPGA text). May run
  // again while the dialog is open, overwriting the operator's changes.
  void LoadControls() override;
  // Copies the controls into UserCfg; may throw ERecordValue.
  virtual void StoreControls() {}

  // Asks for a file and takes it into the record (see TakeUserCfgFile):
  // true when the record was taken over. A file that is refused says why.
  bool LoadCfgFromFile();
  bool LoadCfgFile(const QString &fileName);
  // Asks for a file name, stores the controls and writes the record.
  void SaveCfgToFile();
  bool SaveCfgFile(const QString &fileName);
  // A descendant's "Save Cfg" and "Load Cfg" buttons: saving, and loading
  // after which the record's length word becomes lengthAfterLoad (none:
  // the length word the record had is kept).
  void UseFileButtons(QPushButton *save, QPushButton *load, std::optional<uint16_t> lengthAfterLoad);
  // The head's program code read out to, or programmed from, a file
  // (nothing without a head).
  void GetAppCode(const std::string &fileName);
  void ProgAppCode(const std::string &fileName);
  // Opens the Comms Setup dialog on the record's comms block.
  void btnBaudRatesClick();

  // The first widget below parent named name (any case), depth first.
  static QWidget *FindControlByName(const QString &name, QWidget *parent);

  TModalResult ShowModal() override;
  TModalResult ModalResult() const override { return modalResult_; }
  void SetModalResult(TModalResult result) override { done(result); }
  void done(int result) override;
  void reject() override { done(mrCancel); }

  QPushButton *btnOK;
  QPushButton *btnCancel;
  QPushButton *btnBaudRates;
  QLabel *panFpgaInfo = nullptr;
  QWidget *PlaceOk = nullptr;
  QWidget *PlaceBaud = nullptr;

protected:
  // Where a descendant builds its controls, above the buttons.
  QWidget *Client() const { return client_; }
  // Sizes the dialog to what its visible controls need, after controls
  // were shown or hidden, no larger than the screen's free part (the
  // controls scroll there).
  void FitToContents();
  // Finds the placeholders and the FPGA label and places the buttons; runs
  // once, before the dialog is first shown.
  virtual void DoCreate();
  // LoadControls, then the hub rule of "Baud Rates".
  virtual void DoShow();
  void showEvent(QShowEvent *event) override;

private:
  // StoreControls into the record, or (a value refused) the record as it
  // was and the reason shown; true when stored.
  bool StoreAllOrNothing();

  QPointer<TConNode> owner_;
  QWidget *client_;
  QWidget *buttonRow_;
  bool created_ = false;
  TModalResult modalResult_ = mrNone;
};
