#include "core/base/TimerList.h"

#include "core/base/SerialWalk.h"

#include <algorithm>

TTimerList::TTimerList(QObject *owner) : TComponent(owner) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  UpdateTimer();
}

TTimerList::~TTimerList() {
  BeginDestroy();
  timer_.stop();
  enabled_ = false;
  clients_.clear();
}

void TTimerList::AddClient(TTimerClient *client) {
  if (!client || Destroying() || client->Destroying()) return;
  // The client must know its list to leave it when it goes.
  if (client->list_ != this) client->SetTimerList(this);
  if (HasClient(client)) return;
  clients_.push_back({client, nextSerial_++});
}

void TTimerList::RemoveClient(TTimerClient *client) {
  // Entries whose client has gone are dropped on the way.
  std::erase_if(clients_, [client](const Entry &e) { return e.client.isNull() || e.client.data() == client; });
}

bool TTimerList::HasClient(const TTimerClient *client) const {
  return client &&
         std::any_of(clients_.begin(), clients_.end(), [client](const Entry &e) { return e.client == client; });
}

int TTimerList::ClientCount() const {
  return int(std::count_if(clients_.begin(), clients_.end(), [](const Entry &e) { return !e.client.isNull(); }));
}

void TTimerList::SetEnabled(bool value) {
  enabled_ = value;
  UpdateTimer();
}

void TTimerList::SetExternalTicks(bool external) {
  external_ = external;
  UpdateTimer();
}

void TTimerList::UpdateTimer() {
  if (enabled_ && !external_ && !Destroying()) timer_.start();
  else timer_.stop();
}

void TTimerList::Tick() {
  if (Destroying() || !enabled_) return;
  // Clients may add or remove clients (or themselves) from their handler:
  // the walk goes by serial, newest first, so that it neither passes over a
  // client nor calls one twice, and calls only those still listed when their
  // turn comes.
  WalkBySerialNewestFirst(clients_, nextSerial_, [this](const Entry &e) {
    if (Destroying()) return false;
    TTimerClient *c = e.client.data(); // null once the client has gone
    if (c && !c->Destroying() && c->OnTimer) c->OnTimer(c);
    return true;
  });
  if (OnTimer && !Destroying()) OnTimer(this);
}

TTimerClient::TTimerClient(QObject *owner) : TComponent(owner) {}

TTimerClient::~TTimerClient() {
  BeginDestroy();
  if (list_) list_->RemoveClient(this);
}

void TTimerClient::SetTimerList(TTimerList *list) {
  if (list_ == list) return;
  if (list_) list_->RemoveClient(this);
  list_ = list;
}

TTimerClient *TTimerClient::CreateWithEvent(QObject *owner, TNotifyEvent handler) {
  auto *c = new TTimerClient(owner);
  c->OnTimer = std::move(handler);
  return c;
}

void TTimerClient::SetEnabled(bool value) {
  enabled_ = value;
  if (!list_) return;
  if (value) list_->AddClient(this);
  else list_->RemoveClient(this);
}

void TTimerClient::Loaded() {
  if (list_ && enabled_) list_->AddClient(this);
}

void AddTimerClient(TTimerList *list, TTimerClient *client) {
  if (list && client) list->AddClient(client);
}

void ReleaseTimerClient(QPointer<TTimerList> &list, TTimerClient *client) {
  if (list && client) {
    list->RemoveClient(client);
    list = nullptr;
  }
}

void FreeTimerClient(QPointer<TTimerList> &list, TTimerClient *&client) {
  ReleaseTimerClient(list, client);
  delete client;
  client = nullptr;
}
