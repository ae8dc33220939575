#pragma once
// The settings store. Filled in by the settings work; declared here so that
// nodes can hold a reference to it.

#include "core/Component.h"

class TRegistryCtrl : public TComponent {
  Q_OBJECT

public:
  explicit TRegistryCtrl(QObject *owner = nullptr);
};
