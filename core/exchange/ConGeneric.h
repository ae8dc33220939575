#pragma once
// TConGeneric: the node at the fixed address of a plain serial device (GPS,
// compasses, pipe tracker, barometer, depth gauge, beacons, AHRS, vehicle,
// markers, responders). It logs what arrives, thins the high-rate vehicle
// telemetry in the log to one sentence of each kind per tick, and hands
// every line to the application through OnGenericWrite and OnAux. It can
// also send a generic-data line towards its device.
//
// TConNavCentre: a small settings-backed node for the global-state address.

#include "core/exchange/ConNode.h"
#include "core/exchange/GenericData.h"

#include <cstdint>
#include <functional>
#include <string>

using TGenericMsgEvent =
    std::function<void(TConNode *Sender, TDateTime Time, const uint8_t *Msg, uint16_t Len, TGenericType GenType)>;
using TGenericAuxEvent = std::function<void(TConNode *Sender, const std::string &Aux)>;

class TConGeneric : public TConPublishedNode {
  Q_OBJECT

public:
  // Sentence kinds of the vehicle telemetry that are logged at most once a
  // tick; bit n of the filter stands for entry n.
  static constexpr int kFilteredSentenceCount = 6;
  static constexpr uint8_t kAllSentences = 0x3F;
  static const char *const FilteredSentences[kFilteredSentenceCount];

  explicit TConGeneric(QObject *owner = nullptr);
  ~TConGeneric() override;

  // Switching on registers the node only at a non-zero address.
  void SetActive(bool value) override;
  // Opens the sentence filter again.
  void Tick() override;
  // Logs (thinned for the vehicle telemetry sources), fires OnAux or
  // OnGenericWrite, then the base Write.
  void Write(const TConMsg &msg) override;

  // Sends a generic-data message of Length + 19 bytes from 255 to this
  // node's address through the links (address 255). False when nothing was
  // sent: no exchange, or data too long for one message.
  bool SendGenericData(const uint8_t *data, size_t length, TGenericType genType);

  // The six flag bits of the sentence filter (all set after every tick).
  uint8_t SentenceFilter() const { return filter_; }

  TGenericMsgEvent OnGenericWrite;
  TGenericAuxEvent OnAux;

private:
  // Whether a message from the vehicle telemetry sources is to be logged;
  // logging a filtered sentence closes its bit until the next tick.
  bool PassSentenceFilter(const TConMsg &msg);

  uint8_t filter_ = kAllSentences;
};

class TConNavCentre : public TConNode {
  Q_OBJECT
  Q_PROPERTY(int NavCentreMode READ NavCentreMode WRITE SetNavCentreMode)

public:
  explicit TConNavCentre(QObject *owner = nullptr);
  ~TConNavCentre() override;

  // With a settings store and a Key: reads the mode, takes the global-state
  // address as its master (priority 255) and succeeds; fails otherwise.
  bool LoadSettings();
  // Writes the mode, with a settings store and a Key.
  Q_INVOKABLE void SaveSettings();
  // Switching on registers the node only when its settings load.
  void SetActive(bool value) override;
  void ConNodeListChanged(TNodes nd) override;
  Q_INVOKABLE void Write(const TConMsg &msg) override;

  int NavCentreMode() const { return mode_; }
  void SetNavCentreMode(int value) { mode_ = value; }

private:
  int mode_ = 0;
};
