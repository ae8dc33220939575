#pragma once
// The world's items: each a frame placed relative to its parent frame,
// read from one row of the world file, optionally carrying a model. Kinds:
// plain visual items, lights, cameras, node devices (instruments that the
// world's device table finds by node number), sonars, transponders with
// their pings, SBL navigation items and the seabed with its height grid.

#include "core/exchange/ConMsg.h"
#include "logging/Geodesy.h"
#include "video/world/D3DDTMInput.h"
#include "video/world/ModelVisual.h"
#include "video/world/WorldRow.h"

#include <memory>
#include <string>
#include <vector>

class TWorldIni;
class TMobile;
struct TWorldSite;

class TModelComponent {
public:
  TModelComponent(TWorldSite &site, TFrame &parent, int ownerIndex, int index);
  virtual ~TModelComponent();
  TModelComponent(const TModelComponent &) = delete;
  TModelComponent &operator=(const TModelComponent &) = delete;

  // Makes the frame, reads the row, places the frame and loads the model;
  // EReadModelError when the row or the model cannot be read.
  virtual void Load(const TWorldIni &ini, const std::string &section, const std::string &key);
  virtual void SetPosition(TVec3f v);
  virtual void SetDirection(TVec3f v);
  virtual void SetUp(TVec3f v);

  TFrame *Frame() const { return frame_; }
  TVisual *Visual() const { return visual_.get(); }
  const std::string &Name() const { return row_.Name; }
  TVec3f Position() const { return row_.Position; }
  TVec3f Direction() const { return row_.Direction; }
  TVec3f Up() const { return row_.Up; }
  TVec3f BoxMin() const { return boxMin_; }
  TVec3f BoxMax() const { return boxMax_; }
  const std::string &MediaFolder() const { return media_; }
  int OwnerIndex() const { return ownerIndex_; }
  int Index() const { return index_; }

protected:
  // The row's own fields after the common ones; raise on a bad row.
  virtual void ReadRow(const TWorldRow &row);
  virtual std::unique_ptr<TVisual> MakeVisual(const std::string &file);
  void ApplyPose();
  // A pose change reaches the item's copy in the sonar scene too.
  virtual void PoseChanged() {}

  TWorldSite &site_;
  TFrame &parent_;
  TFrame *frame_ = nullptr;
  std::unique_ptr<TVisual> visual_;
  TComponentRow row_;
  std::string media_;
  TVec3f boxMin_, boxMax_;
  int ownerIndex_, index_;
};

// An item with a copy of itself in the sonar scene.
class TSonarSceneItem {
public:
  virtual ~TSonarSceneItem() = default;
  virtual void AttachToSonarScene(TFrame &parent) = 0;
  TFrame *SonarFrame() const { return sonarFrame_; }

protected:
  TFrame *sonarParent_ = nullptr, *sonarFrame_ = nullptr;
};

class TVisualComponent : public TModelComponent, public TSonarSceneItem {
public:
  using TModelComponent::TModelComponent;
  void AttachToSonarScene(TFrame &parent) override;

protected:
  void PoseChanged() override;
};

class TLight : public TModelComponent {
public:
  using TModelComponent::TModelComponent;
  void Load(const TWorldIni &ini, const std::string &section, const std::string &key) override;
  void SetIntensity(float v);
  float Intensity() const { return intensity_; }
  const TSceneLight *SceneLight() const { return light_.get(); }

protected:
  void ReadRow(const TWorldRow &row) override;

private:
  float intensity_ = 0, umbra_ = 0, penumbra_ = 0;
  std::string lightName_;
  std::shared_ptr<TSceneLight> light_;
};

class TCamera : public TModelComponent {
public:
  static constexpr float kMinField = 0.05f, kMaxField = 0.1f;
  using TModelComponent::TModelComponent;
  ~TCamera() override;
  void Load(const TWorldIni &ini, const std::string &section, const std::string &key) override;
  // The camera a mobile makes when its section names none.
  void SetDefaults();
  void ApplyProjection();
  void SetCameraField(float v);
  void ApplyCameraField();
  float Field() const { return field_; }
  float FrontDistance() const { return front_; }
  float PlaneHalf() const { return plane_; }
  TLight *Light() const { return light_.get(); }

protected:
  void ReadRow(const TWorldRow &row) override;

private:
  float field_ = 0.1f, front_ = 1.0f, plane_ = 0.5f;
  float rotationSpeed_ = 0, zoomSpeed_ = 0, upperLimit_ = 0, lowerLimit_ = 0;
  std::string lightKey_;
  std::unique_ptr<TLight> light_;
};

class TSpyCamera : public TCamera {
public:
  using TCamera::TCamera;
};

class TNodeDevice : public TModelComponent {
public:
  using TModelComponent::TModelComponent;
  TNodes Node() const { return node_; }

protected:
  void ReadRow(const TWorldRow &row) override;
  TNodes node_ = 0;
};

// The node a mobile's body itself answers at.
class TMobileNodeDevice : public TNodeDevice {
public:
  using TNodeDevice::TNodeDevice;
  TMobile *Mobile = nullptr;
};

class TBathy : public TNodeDevice {
public:
  using TNodeDevice::TNodeDevice;
};
class TProfiler : public TNodeDevice {
public:
  using TNodeDevice::TNodeDevice;
};
class TDoppler : public TNodeDevice {
public:
  using TNodeDevice::TNodeDevice;
};
class TSBProfiler : public TNodeDevice {
public:
  using TNodeDevice::TNodeDevice;
};
class TCompass : public TNodeDevice {
public:
  using TNodeDevice::TNodeDevice;
};
class TGPS : public TNodeDevice {
public:
  using TNodeDevice::TNodeDevice;
};

class TSonarSimulatorRender;

// A simulated sonar: it sees the sonar scene through the render target.
class TASNSonar : public TNodeDevice, public TSonarSceneItem {
public:
  using TNodeDevice::TNodeDevice;
  void AttachToSonarScene(TFrame &parent) override;
  TSonarSimulatorRender *RenderTarget = nullptr;
  TFrame *SonarScene = nullptr;

protected:
  void PoseChanged() override;
};
class TSonar : public TASNSonar {
public:
  using TASNSonar::TASNSonar;
};
class TSideScan : public TASNSonar {
public:
  using TASNSonar::TASNSonar;
};
class THomingSonar : public TASNSonar {
public:
  using TASNSonar::TASNSonar;
};

class TTransponder : public TNodeDevice, public TSonarSceneItem {
public:
  using TNodeDevice::TNodeDevice;
  void AttachToSonarScene(TFrame &parent) override;
  void PingStep(int elapsed);
  int PingInterval() const { return interval_; }
  TPingingVisual *Pinging() const { return static_cast<TPingingVisual *>(visual_.get()); }

protected:
  void ReadRow(const TWorldRow &row) override;
  std::unique_ptr<TVisual> MakeVisual(const std::string &file) override;
  void PoseChanged() override;

private:
  std::string pingTexture_;
  int interval_ = 0;
};

class TSBLNavigation : public TNodeDevice {
public:
  using TNodeDevice::TNodeDevice;
  void Load(const TWorldIni &ini, const std::string &section, const std::string &key) override;
  const std::vector<std::unique_ptr<TVisualComponent>> &Items() const { return items_; }
  uint8_t Kept() const { return kept_; }

protected:
  void ReadRow(const TWorldRow &row) override;

private:
  std::string itemsSection_;
  uint8_t kept_ = 0;
  std::vector<std::unique_ptr<TVisualComponent>> items_;
};

class TSeabed : public TVisualComponent {
public:
  using TVisualComponent::TVisualComponent;
  void Load(const TWorldIni &ini, const std::string &section, const std::string &key) override;
  const TD3DENZRec &Grid() const { return grid_; }
  bool Wireframe() const { return wireframe_; }
  bool Shown() const { return visible_; }
  bool HasOrigin() const { return hasOrigin_; }
  const TENRec &OriginUTM() const { return utm_; }

protected:
  void ReadRow(const TWorldRow &row) override;

private:
  std::string gridFile_;
  TD3DENZRec grid_;
  bool wireframe_ = false, visible_ = true, hasOrigin_ = false;
  double lat_ = 0, lon_ = 0;
  int ellipsoid_ = 0;
  TENRec utm_;
};
