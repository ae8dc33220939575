#pragma once
// Kinds of published property (Q_PROPERTY), named as remote programs name
// them. Property bindings and the remote peers both classify properties with
// PropertyKind.

#include <QMetaProperty>
#include <cstdint>

// Kinds of published property, as remote programs name them.
enum TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray
};
constexpr int kTypeKindCount = 18;
extern const char *const TypeKindNames[kTypeKindCount];
// The kind of a published property. Object pointers are tkClass; types
// without a text form are tkUnknown.
TTypeKind PropertyKind(const QMetaProperty &prop);
// Whether a property of this kind is read and written as text by remote
// programs.
bool IsRemoteKind(TTypeKind kind);
