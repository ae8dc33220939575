#pragma once
// The link node of one plain serial device: a GPS, a compass, a pipe
// tracker, a barometer, a depth gauge, an altimeter, an AHRS, a navigation
// beacon, a vehicle, a marker input or a direct responder. It sits at the
// device's fixed node address, owns the serial port, cuts what arrives into
// lines (or, for the vehicle and its control at 212 and 213, into binary
// vehicle messages) and hands each one on through OnRxStr; the link group
// turns them into generic-data messages. Strings and data written to the
// node go out on its port.

#include "core/exchange/ConNode.h"
#include "links/DcComPort.h"
#include "links/ZKWComProcessor.h"

#include <string>
#include <string_view>

class TConCom : public TConNode {
  Q_OBJECT
  Q_PROPERTY(TNodes Node READ Node WRITE SetNode)
  Q_PROPERTY(TPriority Priority READ Priority WRITE SetPriority)
  Q_PROPERTY(AppEnums::TAppClasses ConClass READ ConClass WRITE SetConClass)
  Q_PROPERTY(bool PostMsg READ PostMsg WRITE SetPostMsg)

public:
  explicit TConCom(QObject *owner = nullptr);
  ~TConCom() override;

  // On: reads the settings and, when the channel is enabled, opens the
  // port; the node registers either way. Off: closes the port.
  void SetActive(bool value) override;
  // Stream data and generic data go out on the port; a modem reboot for a
  // responder wakes it at 9600 baud.
  void Write(const TConMsg &msg) override;

  // Settings of the node's channel key; false without a store or a key.
  virtual bool LoadSettings();
  virtual bool SaveSettings();
  // Runs the port's settings dialog with the node switched off, saves what
  // the user confirms, and puts the node back as it was.
  void ConfigurePort();

  // A line or vehicle message arrived: fires OnRxStr.
  virtual void RxString(const std::string &s);
  // Writes s to the port when it is open, then fires OnRxRemoteStr.
  virtual void TxString(const std::string &s);
  // Writes s to the port when it is open, else publishes it as stream data.
  virtual void SendString(const std::string &s);
  virtual void PostString(const std::string &s);

  TDcComPort &ComPort() { return *port_; }
  bool ChannelEnabled() const { return channelEnabled_; }
  bool PostMsg() const { return postMsg_; }
  void SetPostMsg(bool value) { postMsg_ = value; }
  const std::string &LastVehicleMessage() const { return lastVehicleMsg_; }
  const TZKWComProcessor &Ring() const { return ring_; }

  TRxMsgEvent OnRxStr;
  TRxErrEvent OnError;
  TRxMsgEvent OnRxRemoteStr;

private:
  void OpenPort();
  void ReceiveLine(const std::string &line);
  void ReceiveBytes(uint32_t count);
  void Hand(const std::string &s);
  void SendStreamData(std::string_view s);
  bool IsVehicle() const;

  TDcComPort *port_;
  TZKWComProcessor ring_;
  bool channelEnabled_ = false;
  bool postMsg_ = true;
  std::string lastVehicleMsg_;
};
