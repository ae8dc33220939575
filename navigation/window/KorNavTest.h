#pragma once
// The navigation window's "Test" group, as far as the engineer drives it:
// the acoustic modem's test buttons ("png", "rng", "stm") with their text,
// the modem mode and received text, the post-trigger length, the 4 kHz
// bandwidth and least-squares filter switches, the modem dump
// ("ModemDataSave"), the scope charts' double clicks, the AHRS sensor's
// sound velocities, the test graph pop-up (made, fed while it shows and
// released here), and the USBL debug recording of a replay
// (TbaKorNavForm::UsblDebugRecorder). Dumps and CSV files go to the log
// folder (the logger's, else the data folder).

#include "core/base/Bytes.h"
#include "navigation/popups/PopupKorNavTestGraph.h"
#include "positioning/processing/KorNavDbgUtils.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TbaKorNavForm;
class TfrmPopupKorNavTestGraph;

class TKorNavTest : public QObject {
  Q_OBJECT

public:
  explicit TKorNavTest(TbaKorNavForm &window);
  ~TKorNavTest() override;

  // --- Handlers ---
  void ck_4kHzBWClick(bool on);
  void bt_TestTxRxClick();
  void bt_ModemRngClick();
  void bt_ModemSTMClick();
  // Writes the modem dump; false (nothing shown) when it could not be.
  bool bt_ModemDataSaveClick();
  void ck_LSQFiltClick(bool on);
  void ConKorNav1ModemModeEvent();
  void ConKorNav1ModemEvent();
  void chtScopeDblClick();
  void chtScopeDataDblClick();
  void AHRSSensBBUser();

  // --- The test graph ---
  bool IsTestGraphShown() const;
  void ShowTestGraph(bool show);
  void ToggleTestGraph();
  TfrmPopupKorNavTestGraph *TestGraph() const { return testGraph_; }
  // Where the test graph opens (the window keeps it in its settings).
  QPoint &TestGraphPos() { return testGraphPos_; }

  // The folder dumps and CSV files go to.
  std::string LogFolder() const;
  // The last modem dump's name (empty before the first).
  const std::string &ModemDumpName() const { return modemDumpName_; }
  const kornavdbg::TUsblNavRecording &NavRecording() const { return recording_; }

  QLineEdit *ed_Modem() const { return edModem_; }
  QPushButton *bt_TestTxRx() const { return btTestTxRx_; }
  QPushButton *bt_ModemRng() const { return btModemRng_; }
  QPushButton *bt_ModemSTM() const { return btModemSTM_; }
  QPushButton *bt_ModemDataSave() const { return btModemDataSave_; }
  QSpinBox *se_DataPostTrigLen() const { return seDataPostTrigLen_; }
  QLabel *lbl_ModemMode() const { return lblModemMode_; }
  QLabel *lbl_ModemRx() const { return lblModemRx_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildControls();
  void WireEvents();
  void SendModem(bool bandwidth, const std::string &text);
  void FeedRawChannels(ByteSpan data, int count);
  void FeedFix();
  bool Record(int action);

  TbaKorNavForm &w_;
  QLineEdit *edModem_ = nullptr;
  QPushButton *btTestTxRx_ = nullptr, *btModemRng_ = nullptr, *btModemSTM_ = nullptr, *btModemDataSave_ = nullptr;
  QSpinBox *seDataPostTrigLen_ = nullptr;
  QLabel *lblModemMode_ = nullptr, *lblModemRx_ = nullptr;
  QPointer<TfrmPopupKorNavTestGraph> testGraph_;
  QPoint testGraphPos_;
  std::string modemDumpName_;
  kornavdbg::TUsblNavRecording recording_;
};
