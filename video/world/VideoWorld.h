#pragma once
// What the video-control node asks of the 3-D world it drives
// (TD3DWorldModel); a window without a world leaves the node's world
// commands without one.

#include <cstdint>
#include <string>

struct TVec3f {
  float x = 0, y = 0, z = 0;
  bool operator==(const TVec3f &) const = default;
};

class TVideoWorld {
public:
  virtual ~TVideoWorld() = default;
  virtual bool Initialised() const = 0;
  // The world file the next initialisation loads.
  virtual void SetWorldFile(const std::string &path) = 0;
  // Why the world file at path cannot be loaded (no such file, or one that
  // lies outside the worlds folder), empty when it can: a load a peer asks
  // for is refused before the video is touched.
  virtual std::string WorldFileFault(const std::string &path) const {
    (void)path;
    return {};
  }
  // Initialises the drawing surface, which loads the world file; Finalise
  // frees it again.
  virtual void InitialiseSurface() = 0;
  virtual void FinaliseSurface() = 0;
  virtual void SetVisible(bool shown) = 0;

  virtual int MobileCount() const = 0;
  virtual int CameraCount(int mobile) const = 0;
  virtual int LightCount(int mobile) const = 0;
  // Position, direction (front) and up vector, set in that order.
  virtual void SetBodyPose(int mobile, const TVec3f &position, const TVec3f &direction, const TVec3f &up) = 0;
  // The pose as above, then the field of view.
  virtual void SetCameraPose(int mobile, int camera, const TVec3f &position, const TVec3f &direction, const TVec3f &up,
                             float field) = 0;
  virtual void SetMobileLightIntensity(int mobile, int light, float intensity) = 0;
  virtual void SetLightIntensity(float intensity) = 0;
  virtual void SelectMobile(int mobile) = 0;
  // Clamps the index to the current mobile's cameras.
  virtual void SelectCamera(int camera) = 0;
  virtual void SetFogRange(float start, float end) = 0;
  virtual void SetFogColour(uint32_t colour) = 0;
  virtual void SetFogEnabled(bool on) = 0;
  virtual void SetParticleDensity(int density) = 0;
  virtual void SetParticlesEnabled(bool on) = 0;
};
