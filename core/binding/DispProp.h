#pragma once
// Display bindings: a control's link to a property object of a node
// (core/binding/Prop.h). The control creates its binding in its constructor with its
// own show method and publishes it (as DispProp); the form sets the name of
// the property to follow and how to format it, and later gives the binding
// its node through SetControl, which looks the property object up by name
// (a published Q_PROPERTY of the node), subscribes to it and shows its
// value. Each control owns its binding; the binding never owns the
// property object.
//
// A name the node does not publish leaves the binding unbound: nothing is
// shown. A published property of that name that is not a property object
// of the expected class throws EInvalidCast.

#include "core/base/Component.h"
#include "core/binding/Prop.h"

#include <QPointer>
#include <functional>
#include <string>

// Formats one integer with a format of "%d"-style specifiers ("%ddB",
// "%d kHz", "%d%%", "%5d", "%.3d", "%x", "%0:d"). False when the format does
// not take one integer (a "%s", "%f", a second argument, a bad specifier).
bool FormatInteger(const std::string &format, int32_t value, std::string &out);

class TDispProp : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject *Control READ Control WRITE SetControl)

public:
  explicit TDispProp(QObject *owner = nullptr);
  ~TDispProp() override;

  QObject *Control() const { return control_; }
  // Unbinds, takes the new object (normally the node), binds and shows.
  virtual void SetControl(QObject *value);
  // The property object is going away: forget it without unregistering.
  virtual void Unbound() {}
  // Shows the current value.
  virtual void Update() {}

  // Finds the named property object on Control and registers with it.
  virtual void Bind() {}
  // Unregisters from the bound property object (keeps nothing registered).
  virtual void Unbind() {}

protected:
  // The property object of class T published under name on Control; none
  // when Control is unset, the name empty or not published.
  template <class T> T *FindProp(const std::string &name) const {
    QObject *found = FindObjectProp(name);
    if (!found) return nullptr;
    T *typed = qobject_cast<T *>(found);
    if (!typed) throw EInvalidCast();
    return typed;
  }

private:
  QObject *FindObjectProp(const std::string &name) const;

  QPointer<QObject> control_;
};

class TIntDispProp : public TDispProp {
  Q_OBJECT
  Q_PROPERTY(std::string IntParam READ IntParam WRITE SetIntParam)
  Q_PROPERTY(float Scale READ Scale WRITE SetScale)
  Q_PROPERTY(float Offset READ Offset WRITE SetOffset)
  Q_PROPERTY(bool DispString READ DispString WRITE SetDispString)
  Q_PROPERTY(std::string Format READ Format WRITE SetFormat)

public:
  using TShowText = std::function<void(const std::string &text)>;
  static constexpr const char *kConvErr = "Conv Err";

  explicit TIntDispProp(TShowText show, QObject *owner = nullptr);
  ~TIntDispProp() override;

  const std::string &IntParam() const { return intParam_; }
  void SetIntParam(const std::string &value) { intParam_ = value; }
  // Shown value = Round(Scale x display value + Offset) when Scale is not 0.
  float Scale() const { return scale_; }
  void SetScale(float value) { scale_ = value; }
  float Offset() const { return offset_; }
  void SetOffset(float value) { offset_ = value; }
  // Show the property's text instead of its number.
  bool DispString() const { return dispString_; }
  void SetDispString(bool value) { dispString_ = value; }
  // "%d" when empty.
  const std::string &Format() const { return format_; }
  void SetFormat(const std::string &value) { format_ = value; }

  TIntProp *Prop() const { return prop_; }
  // The text Update shows (the formatted display value or the text).
  std::string Text() const;

  void Bind() override;
  void Unbind() override;
  void Unbound() override { prop_ = nullptr; }
  void Update() override;

private:
  std::string intParam_;
  QPointer<TIntProp> prop_;
  float scale_ = 0;
  float offset_ = 0;
  bool dispString_ = false;
  TShowText show_;
  std::string format_;
};

class TBooDispProp : public TDispProp {
  Q_OBJECT
  Q_PROPERTY(std::string BooParam READ BooParam WRITE SetBooParam)
  Q_PROPERTY(std::string Format READ Format WRITE SetFormat)

public:
  using TShowValue = std::function<void(bool value)>;

  explicit TBooDispProp(TShowValue show, QObject *owner = nullptr);
  ~TBooDispProp() override;

  const std::string &BooParam() const { return booParam_; }
  void SetBooParam(const std::string &value) { booParam_ = value; }
  // Kept for the control; the binding itself does not use it.
  const std::string &Format() const { return format_; }
  void SetFormat(const std::string &value) { format_ = value; }

  TBooProp *Prop() const { return prop_; }

  void Bind() override;
  void Unbind() override;
  void Unbound() override { prop_ = nullptr; }
  void Update() override;

private:
  std::string booParam_;
  QPointer<TBooProp> prop_;
  TShowValue show_;
  std::string format_;
};

class TBitDispProp : public TDispProp {
  Q_OBJECT
  Q_PROPERTY(std::string BitParam READ BitParam WRITE SetBitParam)
  Q_PROPERTY(std::string Bit READ Bit WRITE SetBit)

public:
  using TShowBit = std::function<void(TGenBits bit, bool value)>;

  explicit TBitDispProp(TShowBit show, QObject *owner = nullptr);
  ~TBitDispProp() override;

  const std::string &BitParam() const { return bitParam_; }
  void SetBitParam(const std::string &value) { bitParam_ = value; }
  // The element name of the bit; a name the set lacks means bit 0.
  const std::string &Bit() const { return bit_; }
  void SetBit(const std::string &value) { bit_ = value; }

  TBitProp *Prop() const { return prop_; }
  TGenBits BitNumber() const { return bitNumber_; }

  void Bind() override;
  void Unbind() override;
  void Unbound() override { prop_ = nullptr; }
  void Update() override;

private:
  std::string bitParam_;
  std::string bit_;
  QPointer<TBitProp> prop_;
  TGenBits bitNumber_ = 0;
  TShowBit show_;
};

// A subscription that calls a plain method whenever the property changes.
class TNotifyProp : public TDispProp {
  Q_OBJECT

public:
  TNotifyProp(TProp *prop, TNotifyEvent notify, QObject *owner = nullptr);
  ~TNotifyProp() override;

  TProp *Prop() const { return prop_; }

  // The subscription lasts until this object goes (or the property does).
  void Unbound() override { prop_ = nullptr; }
  void Update() override;

private:
  TNotifyEvent notify_;
  QPointer<TProp> prop_;
};
