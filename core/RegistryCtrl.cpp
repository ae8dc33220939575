/*
 * Hands the owner to TComponent, so a given owner deletes this object.
 */
#include "core/RegistryCtrl.h"

TRegistryCtrl::TRegistryCtrl(QObject *owner) : TComponent(owner) {}
