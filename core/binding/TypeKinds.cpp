/*
 * Maps a property's Qt type to a kind, and a kind to its name and to whether remote programs
 * exchange it as text.
 */
#include "core/binding/TypeKinds.h"

#include <QMetaType>
#include <string>

// Indexed by TTypeKind, so the order must follow the enumeration exactly.
const char *const TypeKindNames[kTypeKindCount] = {"tkUnknown",   "tkInteger", "tkChar",    "tkEnumeration", "tkFloat",
                                                   "tkString",    "tkSet",     "tkClass",   "tkMethod",      "tkWChar",
                                                   "tkLString",   "tkWString", "tkVariant", "tkArray",       "tkRecord",
                                                   "tkInterface", "tkInt64",   "tkDynArray"};

TTypeKind PropertyKind(const QMetaProperty &prop) {
  const QMetaType t = prop.metaType();
  if (t.flags() & QMetaType::PointerToQObject) return tkClass;
  // Must come before the enumeration test, because Qt's isEnumType is also true for flag sets.
  if (prop.isFlagType()) return tkSet;
  if (prop.isEnumType()) return tkEnumeration;
  switch (t.id()) {
  case QMetaType::Bool:
    return tkEnumeration;
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::UChar:
  case QMetaType::SChar:
    return tkInteger;
  case QMetaType::Long:
  case QMetaType::ULong:
    // A long has 4 bytes on Windows and 8 on 64-bit Linux, so its size decides.
    return t.sizeOf() >= 8 ? tkInt64 : tkInteger;
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
    return tkInt64;
  case QMetaType::Char:
    return tkChar;
  case QMetaType::QChar:
  case QMetaType::Char16:
    return tkWChar;
  case QMetaType::Double:
  case QMetaType::Float:
    return tkFloat;
  case QMetaType::QString:
  case QMetaType::QByteArray:
    return tkLString;
  default:
    break;
  }
  // std::string has no fixed Qt type id to use as a case label, so it is compared by type.
  if (t == QMetaType::fromType<std::string>()) return tkLString;
  return tkUnknown;
}

bool IsRemoteKind(TTypeKind kind) {
  switch (kind) {
  case tkInteger:
  case tkChar:
  case tkEnumeration:
  case tkFloat:
  case tkString:
  case tkSet:
  case tkWChar:
  case tkLString:
  case tkWString:
  case tkInt64:
    return true;
  default:
    return false;
  }
}
