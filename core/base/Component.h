#pragma once
// The component base: the owner is the QObject parent and frees its
// children, the name is objectName(), Tag is an int. Removal notification
// is the destroyed() signal (or a QPointer that clears itself).

#include <QObject>
#include <functional>
#include <stdexcept>
#include <string>

// An object of the wrong class where a certain class is expected (popup
// data, a bound property).
class EInvalidCast : public std::runtime_error {
public:
  EInvalidCast() : std::runtime_error("Invalid class typecast") {}
};

// A notify event: one handler taking the sender.
using TNotifyEvent = std::function<void(QObject *Sender)>;

class TComponent : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
  explicit TComponent(QObject *owner = nullptr);
  ~TComponent() override;

  QObject *Owner() const { return parent(); }
  std::string Name() const { return objectName().toStdString(); }
  void SetName(const std::string &name) { setObjectName(QString::fromStdString(name)); }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  // True once destruction has begun; lists skip such components.
  bool Destroying() const { return destroying_; }

protected:
  // Derived destructors call this first, so that lists walked while the
  // component comes apart pass it over.
  void BeginDestroy() { destroying_ = true; }

private:
  int tag_ = 0;
  bool destroying_ = false;
};
