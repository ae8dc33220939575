#pragma once
// TDrosnaMainForm: the main window. It holds the status bar (clock,
// interface card, LAN resets, serial port, hand controller, status text),
// opens and closes the applications (switching the data module's nodes on
// and off) and answers the data module's handlers.

#include "shell/DataMod.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <string>

class QLabel;
class TTimerClient;
class TTimerList;

class TDrosnaMainForm : public QMainWindow, public TDataModWindow {
  Q_OBJECT

public:
  static constexpr int kStatusPanels = 6;
  static constexpr const char *kTitle = "Drosna Pro";

  explicit TDrosnaMainForm(TDataMod &dataMod, QWidget *parent = nullptr);
  ~TDrosnaMainForm() override;

  TDataMod &DataMod() const { return dataMod_; }

  // --- Status bar ---
  QLabel *StatusPanel(int index) const;
  void SetStatusText(const QString &text) override;
  void SetStatusPanel(int index, const QString &text) override;
  void SetStatusMessage(const QString &text) override;
  void ShowBeaconMessage(const QString &text) override;
  bool DisableLanCounter() const override { return disableLanCounter_; }

  // --- Applications ---
  void OpenApp(const std::string &name) override;
  void CloseApp() override;
  const std::string &OpenAppName() const { return openApp_; }

  // --- Logging and replay display ---
  void SaveAllWindowSettings() override {}
  void ShowLogState() override {}
  void UpdateLoggingDisplay() override;
  void ShowReplayOpen() override {}
  void ShowReplayFinished() override {}
  bool ClosingWhileReplaying() const override { return closingWhileReplaying_; }

  // The shared one-second tick of the main window (status-message
  // countdown).
  void TimerTick();
  // The clock panel's text now.
  void TimeDateTimerTimer();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void FormCreate();

  TDataMod &dataMod_;
  std::array<QLabel *, kStatusPanels> panels_{};
  QTimer timeDateTimer_;
  int statusMessageCountdown_ = 0;
  std::string openApp_;
  bool disableLanCounter_ = false;
  bool closingWhileReplaying_ = false;
  QPointer<::TTimerList> timerList_;
  TTimerClient *timerClient_ = nullptr;
};
