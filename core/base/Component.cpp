/*
 * Ties a component's lifetime to its owner and flags its destruction.
 */
#include "core/base/Component.h"

TComponent::TComponent(QObject *owner) : QObject(owner) {}

// Also covers derived classes that never call BeginDestroy.
TComponent::~TComponent() { destroying_ = true; }
