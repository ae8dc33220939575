#include "core/base/TimerList.h"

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
  if (!client || HasClient(client)) return;
  clients_.push_back(client);
}

void TTimerList::RemoveClient(TTimerClient *client) {
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it != clients_.end()) clients_.erase(it);
}

bool TTimerList::HasClient(const TTimerClient *client) const {
  return std::find(clients_.begin(), clients_.end(), client) != clients_.end();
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
  // walk a snapshot and call only those still listed when their turn comes.
  const std::vector<TTimerClient *> snapshot = clients_;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    TTimerClient *c = *it;
    if (Destroying()) return;
    if (!HasClient(c) || c->Destroying() || !c->OnTimer) continue;
    c->OnTimer(c);
  }
  if (OnTimer && !Destroying()) OnTimer(this);
}

TTimerClient::TTimerClient(QObject *owner) : TComponent(owner) {}

TTimerClient::~TTimerClient() {
  BeginDestroy();
  if (list_) list_->RemoveClient(this);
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
