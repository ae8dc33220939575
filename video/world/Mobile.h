#pragma once
// The world's vehicles: a body and the parts that ride on it (cameras,
// lights, instruments, transponders, a compass; on a ship also SBL items
// and a GPS), and tethered items: a transponder on an anchor that stands
// on whatever lies below it in the scene.

#include "video/world/ModelComponent.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class TWorldIni;
struct TWorldSite;

// The items found at each node number (none in an empty slot).
using TDeviceTable = std::array<TNodeDevice *, 256>;

struct TTarget {
  float X = 0, Up = 0, North = 0, Size = 0;
};

struct TAutoSurveyRec {
  int32_t Unchanged = 0;
  bool Flag10 = false;
  double Values[8] = {};
  bool Flag8 = false;
  double Value9 = 0;
  bool Value9Set = false;
};

class TMobile {
public:
  TMobile(TWorldSite &site, TFrame &parent, int index);
  virtual ~TMobile();
  TMobile(const TMobile &) = delete;
  TMobile &operator=(const TMobile &) = delete;

  // Reads the section; EReadModelError when the body or the whole section
  // cannot be read (a failed part is shown and skipped).
  virtual void Load(const TWorldIni &ini, const std::string &section);
  virtual void Clear();
  virtual void FillDeviceTable(TDeviceTable &table) const;
  virtual void AttachToSonarScene(TFrame &frame);
  virtual void PingTransponders(int) {}

  int Index() const { return index_; }
  const std::string &Section() const { return section_; }
  TVisualComponent *Body() const { return body_.get(); }
  int CameraCount() const { return int(cameras_.size()); }
  int LightCount() const { return int(lights_.size()); }
  // EPropertyReadError-like: std::out_of_range with "Camera out of range".
  TCamera &CameraAt(int index) const;
  TLight &LightAt(int index) const;
  int CurrentCamera = 0;
  TMobileNodeDevice *NodeDevice() const { return nodeDevice_.get(); }
  TCompass *Compass() const { return compass_.get(); }
  const std::vector<std::unique_ptr<TASNSonar>> &Sonars() const { return sonars_; }
  const std::vector<std::unique_ptr<TTransponder>> &Transponders() const { return transponders_; }

protected:
  void LoadPart(const TWorldIni &ini, TPartKind kind, const std::string &key);

  TWorldSite &site_;
  TFrame &parent_;
  int index_;
  std::string section_;
  std::unique_ptr<TVisualComponent> body_;
  std::unique_ptr<TMobileNodeDevice> nodeDevice_;
  std::vector<std::unique_ptr<TLight>> lights_;
  std::vector<std::unique_ptr<TCamera>> cameras_;
  std::vector<std::unique_ptr<TASNSonar>> sonars_, sidescans_, homingSonars_;
  std::vector<std::unique_ptr<TNodeDevice>> profilers_, bathys_, subProfilers_, dopplers_;
  std::vector<std::unique_ptr<TTransponder>> transponders_;
  std::unique_ptr<TCompass> compass_;
};

class TActive : public TMobile {
public:
  using TMobile::TMobile;
  void Load(const TWorldIni &ini, const std::string &section) override;
  float ForwardSpeed = 0, VerticalSpeed = 0, TurnRate = 0; // turn rate in radians per second
};

class TRov : public TActive {
public:
  using TActive::TActive;
  void Load(const TWorldIni &ini, const std::string &section) override;
  TAutoSurveyRec AutoSurvey;
  std::vector<TTarget> Targets;
};

class TShip : public TActive {
public:
  using TActive::TActive;
  void Load(const TWorldIni &ini, const std::string &section) override;
  void Clear() override;
  void FillDeviceTable(TDeviceTable &table) const override;
  const std::vector<std::unique_ptr<TSBLNavigation>> &SBLItems() const { return sbl_; }
  TGPS *GPS() const { return gps_.get(); }

private:
  std::vector<std::unique_ptr<TSBLNavigation>> sbl_;
  std::unique_ptr<TGPS> gps_;
};

class TTethered : public TMobile {
public:
  using TMobile::TMobile;
  void Load(const TWorldIni &ini, const std::string &section) override;
  void Clear() override;
  void FillDeviceTable(TDeviceTable &table) const override;
  void AttachToSonarScene(TFrame &frame) override;
  void PingTransponders(int elapsed) override;
  TVisualComponent *Anchor() const { return body_.get(); }
  TTransponder *Transponder() const { return transponder_.get(); }

private:
  std::unique_ptr<TTransponder> transponder_;
};
