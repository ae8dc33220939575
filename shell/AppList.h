#pragma once
// TAppList: the main window's list of the open application windows (it
// does not own them). It cycles and zooms them, saves their settings, fans
// the application command server's requests out to them, and forwards
// their relays (head position 19, auxiliary data 70, alarm 71, cursor
// report 107) to every client of that server.

#include "appform/BasicAppForm.h"

#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class QDockWidget;
class TAppCommandServerPort;

class TAppList {
public:
  // The command server the relays go to (none: they go nowhere).
  void SetServer(TAppCommandServerPort *server) { server_ = server; }
  TAppCommandServerPort *Server() const { return server_; }

  // Appends the window and wires its four relays to the list's forwarders.
  void Add(TBasicAppForm *form);
  void Clear();
  int Count() const { return int(forms_.size()); }
  TBasicAppForm *GetForm(int index) const;

  // SaveSettings on every window, in list order.
  void SaveAll();
  // Current index 0; activates the first window when there is one.
  void ActivateFirst();
  // The next window (the sidebar is stepped over); its dock widget shown
  // and focused (shown only while zoomed, the former hidden).
  void Cycle();
  // Zoomed: only the current window's dock widget shows; unzoomed: every
  // hidden one shows again (the sidebar's only when includeSidebar).
  void Zoom(bool includeSidebar);
  bool Zoomed() const { return zoomed_; }
  int CurrentIndex() const { return current_; }

  // The dock widget of the window at the index; nullptr past the end.
  QDockWidget *DockingControl(int index) const;
  // The first window whose menus are merged; 0 when none.
  int FocusedIndex() const;
  // Every window's name, in order.
  void AppletNames(std::vector<std::string> &names) const;

  // The first non-zero answer of the windows, in order (-1 for an empty
  // list, 0 when none answers).
  int GetNodePos(TNodes node) const;
  // Offers the record to the windows in order until one takes it.
  bool SetNodePos(const TAppCmdNodePos &rec) const;
  // The first window that keeps a whole record of rec.Node fills it.
  bool GetNodeRecord(TAppCmdNodePos &rec) const;
  // The colour-scheme operations of the window at the index; an index
  // outside the list gives 0, the empty text, or nothing.
  int GetColourSchemeIndex(int index) const;
  void GetColourSchemeNames(int index, std::string &text) const;
  void SelectColourScheme(int index, int scheme) const;
  void DesignColours(int index) const;

  std::function<void(TAppList *Sender, bool zoomed)> OnZoomChanged;

private:
  bool IsSidebar(int index) const;

  std::vector<QPointer<TBasicAppForm>> forms_;
  TAppCommandServerPort *server_ = nullptr;
  int current_ = 0;
  bool zoomed_ = false;
};
