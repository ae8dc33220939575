#pragma once
// TPropInfoList: the published properties (Q_PROPERTYs) of an object of
// the kinds asked for, sorted by name. A property published again by a
// descendant under the same name is listed once, as the descendant gives it.
// Bit bindings use it to turn an element name into a bit number; the remote
// peers list a node's properties by name with it.

#include "core/binding/TypeKinds.h"

#include <QMetaProperty>
#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

using TTypeKinds = uint32_t; // a set of TTypeKind: bit (1 << kind)
constexpr TTypeKinds TypeKindSet(TTypeKind k) { return TTypeKinds(1) << k; }
constexpr TTypeKinds tkAny = ~TTypeKinds(0);

class TPropInfoList {
public:
  // A missing object gives an empty list.
  TPropInfoList(const QObject *object, TTypeKinds kinds);

  const QObject *Object() const { return object_; }
  int Count() const { return int(props_.size()); }
  // The index of the property with exactly this name (case counts), -1
  // when absent.
  int IndexOf(const std::string &name) const;
  std::string NameOf(int index) const;
  TTypeKind KindOf(int index) const;
  // The property's descriptor (type data) and its type.
  QMetaProperty TypeDataOf(int index) const;
  QMetaType TypeInfoOf(int index) const;
  // The ordinal of the element named elementName of the enumeration whose
  // flag set is the type of the property propName: 0 when the property is
  // absent, not a set, or its enumeration lacks the element.
  int SetElementOrdinal(const std::string &propName, const std::string &elementName) const;

private:
  const QObject *object_;
  std::vector<QMetaProperty> props_;
};
