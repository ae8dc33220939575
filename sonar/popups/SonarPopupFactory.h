#pragma once
// The popups of the sonar head nodes: what the sonar window hands a node as
// its PopupFactory. A kind this program has no popup for opens nothing.

#include "sonar/node/SonarPopups.h"

// Makes the popup of kind for node in owner at *pos (TfrmPopup::ShowPopup).
TfrmPopup *MakeSonarPopup(TSonarPopupKind kind, TConSonar &node, QWidget *owner, QPoint *pos);
