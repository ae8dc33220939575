/*
 * Lists an object's Qt properties by name and answers questions about them by index. The
 * constructor filters and sorts once; later calls only read the kept descriptors, and an index
 * outside the list gives an empty, unknown or invalid result instead of failing.
 */
#include "core/binding/PropInfoList.h"

#include <QMetaEnum>
#include <algorithm>
#include <bit>
#include <map>

TPropInfoList::TPropInfoList(const QObject *object, TTypeKinds kinds) : object_(object) {
  if (!object) return;
  const QMetaObject *meta = object->metaObject();
  // The most derived declaration of each name.
  std::map<std::string, QMetaProperty> byName;
  // Qt numbers inherited properties before a class's own, so the walk runs backwards and emplace
  // keeps the first, most derived one it meets.
  for (int i = meta->propertyCount() - 1; i >= 0; --i) {
    const QMetaProperty prop = meta->property(i);
    byName.emplace(prop.name(), prop);
  }
  // Kinds are tested after the names are settled, so a redeclared property of an unwanted kind
  // hides the inherited one too.
  for (const auto &[name, prop] : byName)
    if (kinds & TypeKindSet(PropertyKind(prop))) props_.push_back(prop);
}

int TPropInfoList::IndexOf(const std::string &name) const {
  for (size_t i = 0; i < props_.size(); ++i)
    if (name == props_[i].name()) return int(i);
  return -1;
}

std::string TPropInfoList::NameOf(int index) const {
  return index >= 0 && index < Count() ? std::string(props_[size_t(index)].name()) : std::string();
}

TTypeKind TPropInfoList::KindOf(int index) const {
  return index >= 0 && index < Count() ? PropertyKind(props_[size_t(index)]) : tkUnknown;
}

QMetaProperty TPropInfoList::TypeDataOf(int index) const {
  return index >= 0 && index < Count() ? props_[size_t(index)] : QMetaProperty();
}

QMetaType TPropInfoList::TypeInfoOf(int index) const {
  return index >= 0 && index < Count() ? props_[size_t(index)].metaType() : QMetaType();
}

// With the elements adc8on = 1, cont = 2 and invert = 8, the name invert gives 3. A result of 0
// can also be a real match, the element on bit 0.
int TPropInfoList::SetElementOrdinal(const std::string &propName, const std::string &elementName) const {
  const int index = IndexOf(propName);
  if (index < 0) return 0;
  const QMetaProperty &prop = props_[size_t(index)];
  if (!prop.isFlagType()) return 0;
  const QMetaEnum elements = prop.enumerator();
  if (!elements.isValid()) return 0;
  // Elements are single bits; walk them from the lowest bit up.
  std::vector<std::pair<int, const char *>> ordered;
  for (int k = 0; k < elements.keyCount(); ++k) {
    const auto value = uint32_t(elements.value(k));
    if (std::popcount(value) != 1) continue; // a combination, not an element
    ordered.emplace_back(std::countr_zero(value), elements.key(k));
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (const auto &[ordinal, key] : ordered)
    if (elementName == key) return ordinal;
  return 0;
}
