/*
 * Keeps the open application windows as guarded pointers, so the entry of a destroyed window turns
 * null but holds its place: Count still includes it, and lookups test for it. Add routes a
 * window's callbacks to the command server, while node requests go the other way, window by window
 * until one answers. Cycle and Zoom share current_ and zoomed_, which tell whose dock widget shows
 * alone.
 */
#include "shell/AppList.h"

#include "shell/DataModSeams.h"

#include <QDockWidget>

void TAppList::Add(TBasicAppForm *form) {
  if (!form) return;
  forms_.emplace_back(form);
  // The handlers read server_ when they fire, not when they are set, so SetServer may come before
  // or after Add. They capture the list itself, which must still exist whenever a form calls them.
  form->OnHeadPosition = [this](TBasicAppForm *, const TAppCmdNodePos &rec) {
    if (server_) server_->PushRecord(19, rec.Bytes());
  };
  form->OnAuxData = [this](TBasicAppForm *, TNodes node, const std::string &text) {
    if (server_) server_->BroadcastAuxData(node, text.substr(0, 255));
  };
  form->OnAlarm = [this](TBasicAppForm *, const std::string &rec) {
    if (server_) server_->PushRecord(71, rec);
  };
  form->OnCursorReport = [this](TBasicAppForm *, const std::string &rec) {
    if (server_) server_->PushRecord(107, rec);
  };
}

void TAppList::Clear() {
  forms_.clear();
  current_ = 0;
  zoomed_ = false;
}

TBasicAppForm *TAppList::GetForm(int index) const {
  return index >= 0 && index < Count() ? forms_[size_t(index)].data() : nullptr;
}

void TAppList::SaveAll() {
  for (const auto &f : forms_)
    if (f) f->SaveSettings();
}

void TAppList::ActivateFirst() {
  current_ = 0;
  if (TBasicAppForm *first = GetForm(0)) first->Activate();
}

bool TAppList::IsSidebar(int index) const {
  const TBasicAppForm *f = GetForm(index);
  return f && f->WindowName() == "Sidebar";
}

void TAppList::Cycle() {
  const int n = Count();
  if (n == 0) return;
  int next = (current_ + 1) % n;
  if (next == current_) return;
  // With three windows, window 1 current and the sidebar at 2, this gives (1 + 2) % 3 = 0. With
  // two windows it comes back to the current one, and the next test leaves things alone.
  if (IsSidebar(next)) next = (current_ + 2) % n;
  if (next == current_) return;
  // The old dock widget has to be hidden before current_ moves on, because afterwards the index
  // names the new window.
  if (zoomed_)
    if (QDockWidget *dock = DockingControl(current_)) dock->hide();
  current_ = next;
  TBasicAppForm *form = GetForm(current_);
  if (form) form->Activate();
  if (QDockWidget *dock = DockingControl(current_)) {
    if (zoomed_) dock->show();
    dock->setFocus(Qt::OtherFocusReason);
  }
}

void TAppList::Zoom(bool includeSidebar) {
  if (Count() < 2) return;
  current_ = FocusedIndex();
  if (!zoomed_) {
    for (int i = 0; i < Count(); ++i)
      if (QDockWidget *dock = DockingControl(i); dock && i != current_) dock->hide();
  } else {
    for (int i = 0; i < Count(); ++i) {
      QDockWidget *dock = DockingControl(i);
      if (!dock || !dock->isHidden()) continue;
      if (IsSidebar(i) && !includeSidebar) continue;
      dock->show();
    }
  }
  if (QDockWidget *dock = DockingControl(current_)) dock->setFocus(Qt::OtherFocusReason);
  zoomed_ = !zoomed_;
  if (OnZoomChanged) OnZoomChanged(this, zoomed_);
}

QDockWidget *TAppList::DockingControl(int index) const {
  const TBasicAppForm *form = GetForm(index);
  return form ? form->DockingControl() : nullptr;
}

int TAppList::FocusedIndex() const {
  for (int i = 0; i < Count(); ++i)
    if (GetForm(i) && GetForm(i)->MenuMerged()) return i;
  return 0;
}

void TAppList::AppletNames(std::vector<std::string> &names) const {
  names.clear();
  for (const auto &f : forms_)
    if (f) names.push_back(f->WindowName());
}

int TAppList::GetNodePos(TNodes node) const {
  if (forms_.empty()) return -1;
  for (const auto &f : forms_)
    if (f)
      if (const int pos = f->GetNodePos(node); pos != 0) return pos;
  // Also reached when the list has entries but their windows are gone; -1 is kept for a list
  // without entries.
  return 0;
}

bool TAppList::GetNodeRecord(TAppCmdNodePos &rec) const {
  for (const auto &f : forms_)
    if (f && f->GetNodeRecord(rec)) return true;
  return false;
}

bool TAppList::SetNodePos(const TAppCmdNodePos &rec) const {
  for (const auto &f : forms_)
    if (f && f->SetNodePos(rec)) return true;
  return false;
}

int TAppList::GetColourSchemeIndex(int index) const {
  TBasicAppForm *f = GetForm(index);
  return f ? f->GetColourSchemeIndex() : 0;
}

void TAppList::GetColourSchemeNames(int index, std::string &text) const {
  text.clear();
  if (TBasicAppForm *f = GetForm(index)) f->GetColourSchemeNames(text);
}

void TAppList::SelectColourScheme(int index, int scheme) const {
  if (TBasicAppForm *f = GetForm(index)) f->SelectColourScheme(scheme);
}

void TAppList::DesignColours(int index) const {
  if (TBasicAppForm *f = GetForm(index)) f->DesignColours();
}
