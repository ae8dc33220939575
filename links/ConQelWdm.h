#pragma once
// The link node of one of the maker's interface cards behind its driver:
// the PCI card ("\\.\QelV4PciDevice0") or the ISA card of the same driver
// family ("\\.\QelV4IsaDevice0"). The card carries the LAN to the heads,
// the hand controller (node 253), two auxiliary serial channels, an SDLC
// channel and an ADC. The driver signals each channel's events by releasing
// semaphores that the link creates and hands over in its configuration
// buffer; a driver thread waits on them and hands every event to the main
// thread, which reads the data with device I/O control and turns it into
// node messages for the link exchange. Commands go out by the channel that
// last carried traffic from their destination.

#include "links/ConQelCard.h"
#include "links/CrcX25.h"
#include "platform/CardDriver.h"

#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class TConQelWdm;

using TQelV4PciDataNotifyEvent = std::function<void(TConQelWdm *Sender, const TConMsg &ConMsg)>;
using TQelV4PciStatusNotifyEvent = std::function<void(TConQelWdm *Sender)>;
using TQelV4PciActivityNotifyEvent = std::function<void(TConQelWdm *Sender, TNodes nd)>;

// Waits on the link's driver semaphores and hands each event number to the
// link's window (message 2027), in the order taken. The receive semaphores
// take turns at the front so that no channel starves the others.
class TDrvThread {
public:
  struct Entry {
    platform::DriverHandle handle;
    uint32_t event;
  };
  TDrvThread(platform::DriverSemaphores &sems, std::vector<Entry> entries, std::function<void(uint32_t)> post);
  ~TDrvThread();
  // Ends the thread (its stop flag and stop event) and waits for it.
  void Stop();

private:
  void Execute();
  platform::DriverSemaphores &sems_;
  std::vector<Entry> entries_;
  std::function<void(uint32_t)> post_;
  std::thread thread_;
};

class TConQelWdm : public TConQelCard {
  Q_OBJECT
  Q_PROPERTY(bool IsPci READ IsPci WRITE SetIsPci)
  Q_PROPERTY(bool EnLan MEMBER EnLan)
  Q_PROPERTY(bool EnYerk MEMBER EnYerk)
  Q_PROPERTY(bool EnAux1 MEMBER EnAux1)
  Q_PROPERTY(bool EnAux2 MEMBER EnAux2)
  Q_PROPERTY(bool EnSdlc MEMBER EnSdlc)
  Q_PROPERTY(bool UseCfg MEMBER UseCfg)
  Q_PROPERTY(uint8_t PRMR1 MEMBER PRMR1)
  Q_PROPERTY(uint8_t PRMR2 MEMBER PRMR2)
  Q_PROPERTY(uint8_t PTMR1 MEMBER PTMR1)
  Q_PROPERTY(uint8_t PTMR2 MEMBER PTMR2)
  Q_PROPERTY(uint8_t PTMR3 MEMBER PTMR3)
  Q_PROPERTY(uint8_t APCR MEMBER APCR)
  Q_PROPERTY(uint32_t SdlcBaud MEMBER SdlcBaud)
  Q_PROPERTY(bool EnAutoBaud MEMBER EnAutoBaud)
  // The link state the card dialogs read by name.
  Q_PROPERTY(int LanRev READ LanRev)
  Q_PROPERTY(int LanStatus READ LanStatus)
  Q_PROPERTY(int LanErrorCount READ LanErrorCount)
  Q_PROPERTY(int YerkStatus READ YerkStatus)
  Q_PROPERTY(int DriverVersion READ DriverVersion)
  Q_PROPERTY(int FpgaVersion READ FpgaVersion)

public:
  // Channel codes of the channel map.
  enum TChannel : uint8_t { chUnknown = 0, chLan = 1, chAux1 = 2, chYerk = 3, chAdc = 4, chAux2 = 5 };
  // The window message of a driver event.
  static constexpr uint32_t kEventMessage = 2027;
  static constexpr size_t kPciConfigLen = 92;
  static constexpr size_t kIsaConfigLen = 48;
  static constexpr size_t kLanBufferLen = 265;
  // Messages written to the card: a whole header, at most 250 bytes.
  static constexpr size_t kMinCardMsg = kMsgHdrLen;
  static constexpr size_t kMaxCardMsg = 250;
  // A LAN write waits this long for the card's transmitter.
  static constexpr int kLanTxWaitMs = 1000;
  // The reboots of the closing sweep go out this far apart.
  static constexpr int kRebootSpacingMs = 200;

  TConQelWdm(bool isPci, QObject *owner = nullptr);
  ~TConQelWdm() override;

  void SetActive(bool value) override;
  void WndProc(TNodeMessage &message) override;
  void Write(const TConMsg &msg) override;

  bool IsPci() const { return isPci_; }
  void SetIsPci(bool value) { isPci_ = value; }
  std::string DeviceName() const;

  // The two analogue inputs (low word channel 0), when the card record
  // enables them.
  bool ReadAdc(uint32_t &value);

  // Channel operations.
  void WriteToLan(const TConMsg &msg);
  void WriteToAux(int aux, const TConMsg &msg);
  void YerkWrite();
  void LanRxReady();
  void YerkRxReady();
  void AuxRxReady(int aux);
  uint32_t GetAuxLen(int aux);
  void SdlcMsgReady();

  // The configuration buffer the driver is started with (semaphore handles
  // as created at the last open).
  std::vector<uint8_t> ConfigBuffer() const;
  // A driver event as the driver thread hands it over.
  void DriverEvent(uint32_t event);

  bool DriverOpen() const { return device_ != nullptr; }
  uint8_t LanInfo() const { return lanInfo_; }
  uint8_t Aux1Status() const { return auxStatus_[0]; }
  uint8_t Aux2Status() const { return auxStatus_[1]; }
  uint8_t SdlcStatus() const { return sdlcStatus_; }
  uint16_t DriverVersion() const { return driverVersion_; }
  uint16_t FpgaVersion() const { return fpgaVersion_; }
  uint8_t LanRev() const { return lanRev_; }
  TChannel Channel(TNodes nd) const { return TChannel(TConQelCard::Channel(nd)); }
  TNodes Alias(TNodes nd) const { return alias_[nd]; }
  bool LanSeen(TNodes nd) const { return lanSeen_[nd] != 0; }
  // Reboots of the closing sweep still to go.
  size_t SweepPending() const { return sweep_.size(); }

  bool EnLan = true, EnYerk = true, EnAux1 = true, EnAux2 = true, EnSdlc = false, UseCfg = true;
  uint8_t PRMR1 = 0, PRMR2 = 0, PTMR1 = 0, PTMR2 = 0, PTMR3 = 0, APCR = 2;
  uint32_t SdlcBaud = 9600;
  bool EnAutoBaud = false;

  TQelV4PciDataNotifyEvent OnLanData, OnYerkData, OnAux1Data, OnAux2Data, OnSdlcData;
  // (OnLanStatus and OnYerkStatus are the card link's.)
  TQelV4PciStatusNotifyEvent OnAux1Status, OnAux2Status, OnSdlcStatus;
  TQelV4PciActivityNotifyEvent OnAux1Activity, OnAux2Activity;

private:
  struct TLanPending {
    std::vector<uint8_t> bytes;
    int64_t deadlineMs;
  };
  bool OpenDriver();
  void CloseDriver();
  void FinishSweep();
  void SweepNext();
  void WriteByChannel(const TConMsg &msg);
  bool Control(uint32_t code, const std::vector<uint8_t> &in, std::vector<uint8_t> &out, size_t &returned,
               const char *failure);
  void PumpLan();
  void AuxStatus(int aux);
  void AuxActivity(int aux);
  void YerkStatusEvent();
  void LanStatusEvent();
  void Deliver(const TConMsg &msg, bool firstOnly);
  void LanNodeForgotten(TNodes nd) override { alias_[nd] = 0; }

  bool isPci_;
  std::unique_ptr<platform::CardDevice> device_;
  platform::DriverSemaphores sems_;
  std::array<platform::DriverHandle, 14> handles_{};
  std::unique_ptr<TDrvThread> thread_;
  TCRC_X25 crc_;

  uint8_t lanInfo_ = 0;
  std::array<uint8_t, 2> auxStatus_{};
  uint8_t sdlcStatus_ = 0;
  uint16_t driverVersion_ = 0;
  uint16_t fpgaVersion_ = 0;
  uint8_t lanRev_ = 0;
  std::array<TNodes, 2> lastAuxNode_{};
  std::array<TNodes, 256> alias_{};
  std::array<uint8_t, 256> lanSeen_{};

  TConMsg yerkData_;
  TConMsg yerkTimeout_;
  std::array<uint8_t, 26> yerkOut_{};

  std::deque<TLanPending> lanQueue_;
  QTimer *lanTimer_;
  std::deque<TConMsg> sweep_;
  QTimer *sweepTimer_;
};
