#pragma once
// Observable values of a node. A node wraps each adjustable value in a
// property object built over its own getter and setter and publishes the
// object under a name (a Q_PROPERTY of pointer type, e.g. `Gain`). Controls
// find the object by that name (core/binding/DispProp.h), subscribe to it and show
// its value; a control that changes the value calls the object's setter,
// which calls the node's setter and then refreshes every subscribed control.
//
// The node owns its property objects (as Qt children); a property object
// never owns the bindings in its list.

#include "core/base/Component.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDispProp;

// A bit number 0..31 and a set of them.
using TGenBits = uint8_t;
using TGenBitSet = uint32_t;

class TProp : public QObject {
  Q_OBJECT

public:
  explicit TProp(QObject *owner = nullptr);
  // Tells every bound binding that this object goes.
  ~TProp() override;

  // Appends the binding unless it is in the list already.
  void AddDisp(TDispProp *disp);
  void RemoveDisp(TDispProp *disp);
  // Refreshes every bound binding, in the order they were bound.
  void Changed();
  // Tells every bound binding that it is no longer bound.
  void UnbindAll();
  int DispCount() const { return int(disps_.size()); }

private:
  std::vector<TDispProp *> disps_;
};

class TIntProp : public TProp {
  Q_OBJECT
  Q_PROPERTY(int32_t Value READ GetValue WRITE SetValue)

public:
  using TGetter = std::function<int32_t()>;
  using TSetter = std::function<void(int32_t)>;
  using TTextGetter = std::function<std::string()>;

  // The display getter gives what controls show (a range in metres for a
  // range index); the value getter serves when none is given.
  TIntProp(QObject *owner, TGetter getter, TSetter setter, TGetter displayGetter = {}, TTextGetter textGetter = {});
  static TIntProp *CreateWithDisplay(QObject *owner, TGetter getter, TSetter setter, TGetter displayGetter);
  static TIntProp *CreateBasic(QObject *owner, TGetter getter, TSetter setter);

  // 0 without a getter.
  int32_t GetValue() const { return getter_ ? getter_() : 0; }
  int32_t GetDisplayValue() const { return displayGetter_ ? displayGetter_() : 0; }
  // Empty without a text getter.
  std::string GetText() const { return textGetter_ ? textGetter_() : std::string(); }
  // Calls the node's setter, then Changed; without a setter nothing happens.
  void SetValue(int32_t value);

private:
  TGetter getter_;
  TSetter setter_;
  TGetter displayGetter_;
  TTextGetter textGetter_;
};

class TBooProp : public TProp {
  Q_OBJECT
  Q_PROPERTY(bool Value READ GetValue WRITE SetValue)

public:
  using TGetter = std::function<bool()>;
  using TSetter = std::function<void(bool)>;
  using TTextGetter = std::function<std::string()>;

  TBooProp(QObject *owner, TGetter getter, TSetter setter, TTextGetter textGetter = {});
  static TBooProp *CreateWithText(QObject *owner, TGetter getter, TSetter setter, TTextGetter textGetter);

  bool GetValue() const { return getter_ ? getter_() : false; }
  std::string GetText() const { return textGetter_ ? textGetter_() : std::string(); }
  void SetValue(bool value);

private:
  TGetter getter_;
  TSetter setter_;
  TTextGetter textGetter_;
};

// A word of bits of a node. The published Value only carries the set type
// (it reads as the empty set and ignores writes). A descendant publishes
// Value again as a flag set of its own enumeration, whose element names
// are the bit names that bit bindings use:
//
//   class THdCtrlBits : public TBitProp {
//     Q_OBJECT
//     Q_PROPERTY(THdCtrlSet Value READ Bits WRITE SetBits)
//   public:
//     enum THdCtrl : uint32_t { adc8on = 1u << 0, cont = 1u << 1, invert = 1u << 3 };
//     Q_DECLARE_FLAGS(THdCtrlSet, THdCtrl)
//     Q_FLAG(THdCtrlSet)
//     ...
//   };
//
// Each element's bit number is the position of its single set bit.
class TBitProp : public TProp {
  Q_OBJECT
  Q_PROPERTY(TGenBitSet Value READ Value WRITE SetValue)

public:
  using TGetBit = std::function<bool(TGenBits bit)>;
  using TSetBit = std::function<void(TGenBits bit, bool value)>;

  TBitProp(QObject *owner, TGetBit getBit, TSetBit setBit);

  TGenBitSet Value() const { return 0; }
  void SetValue(TGenBitSet) {}

  // False without a get-bit method.
  bool GetBit(TGenBits bit) const { return getBit_ ? getBit_(bit) : false; }
  // Calls the set-bit method, then Changed; nothing without one.
  void SetBit(TGenBits bit, bool value);

private:
  TGetBit getBit_;
  TSetBit setBit_;
};
