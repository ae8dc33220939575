#pragma once
// The shared one-second tick. Every node owns a timer client; on each tick
// the list calls its clients, the most recently added first.
//
// An entry never outlives its client: a client added to a list knows that
// list (however it was added) and leaves it when it is destroyed or moved
// to another list, and the list holds its entries through guards that a
// destroyed client clears, checked before every call.

#include "core/base/Component.h"

#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <vector>

class TTimerClient;

class TTimerList : public TComponent {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(int Interval READ Interval WRITE SetInterval)

public:
  explicit TTimerList(QObject *owner = nullptr);
  ~TTimerList() override;

  // Also makes this the client's list (leaving any other list it was on).
  void AddClient(TTimerClient *client);
  void RemoveClient(TTimerClient *client);
  bool HasClient(const TTimerClient *client) const;
  int ClientCount() const;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  int Interval() const { return timer_.interval(); }
  void SetInterval(int ms) { timer_.setInterval(ms); }

  // Ticks come only from Tick() (tests in virtual time); the real timer
  // stays stopped.
  void SetExternalTicks(bool external);

  // One tick: calls the clients, newest first, then OnTimer. A client's
  // handler may add and remove clients (itself or others): every client
  // listed when the tick began and not removed before its turn is called
  // once; clients added meanwhile wait for the next tick.
  void Tick();

  TNotifyEvent OnTimer;

private:
  void UpdateTimer();

  struct Entry {
    QPointer<TTimerClient> client;
    // Ascending in list order: a tick finds its next client by it.
    uint64_t serial = 0;
  };
  QTimer timer_;
  std::vector<Entry> clients_;
  uint64_t nextSerial_ = 1;
  bool enabled_ = true;
  bool external_ = false;
};

class TTimerClient : public TComponent {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
  explicit TTimerClient(QObject *owner = nullptr);
  ~TTimerClient() override;
  static TTimerClient *CreateWithEvent(QObject *owner, TNotifyEvent handler);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TTimerList *TimerList() const { return list_; }
  // A client listed on another list leaves it.
  void SetTimerList(TTimerList *list);
  // After the owner has set the list: an enabled client joins it.
  void Loaded();

  TNotifyEvent OnTimer;

private:
  friend class TTimerList;
  QPointer<TTimerList> list_;
  bool enabled_ = true;
};

// For components that keep a (timer list, client) pair.
void AddTimerClient(TTimerList *list, TTimerClient *client);
void ReleaseTimerClient(QPointer<TTimerList> &list, TTimerClient *client);
void FreeTimerClient(QPointer<TTimerList> &list, TTimerClient *&client);
