#pragma once
// The logger as the exchange sees it. The data logger derives from this and
// attaches itself to its exchange (TBasicConExchange::SetLogger); nodes reach
// it only through the exchange's hooks (LogMsg, LogVersionRec, ...).

#include "core/base/Component.h"
#include "core/exchange/ConMsg.h"

class TExchangeLogger : public TComponent {
  Q_OBJECT

public:
  using TComponent::TComponent;

  // A log file is open for writing.
  virtual bool IsLogging() const = 0;
  // A log file is being replayed.
  virtual bool IsReplaying() const = 0;
  // The format number of the log being replayed (meaningful while replaying).
  virtual int ReplayFormat() const = 0;
  // Appends one node message to the open log.
  virtual void LogRecord(const TConMsg &msg) = 0;
  // Keeps the last version record (26 bytes) and user-configuration record
  // (265 bytes) of a node address, for the head of every new log file.
  virtual void StoreVersionRecord(TNodes address, const TConMsg &rec) = 0;
  virtual void StoreBBUserRecord(TNodes address, const TConMsg &rec) = 0;
};
