// Fuzz target: video-control commands and frame marks from the exchange.
// The input is one node message (header included) delivered to the video
// node; every world call it causes must carry indices inside the world,
// only world files inside the worlds folder may be loaded, and a message
// changes the particles once at most, however many particle items it holds.

#include "video/ConVideoControl.h"
#include "video/VideoControlMsgs.h"

#include "../FuzzSupport.h"

#include <string>

namespace {

using fuzz_support::Require;

class CheckedWorld : public TVideoWorld {
public:
  bool Initialised() const override { return initialised; }
  void SetWorldFile(const std::string &p) override {
    Require(p.rfind("/worlds/", 0) == 0);
    Require(p.find('/', 8) == std::string::npos && p.find("..") == std::string::npos);
  }
  void InitialiseSurface() override { initialised = true; }
  void FinaliseSurface() override { initialised = false; }
  void SetVisible(bool) override {}
  int MobileCount() const override { return 3; }
  int CameraCount(int m) const override { return Mobile(m), 2; }
  int LightCount(int m) const override { return Mobile(m), 1; }
  void SetBodyPose(int m, const TVec3f &, const TVec3f &, const TVec3f &) override { Mobile(m); }
  void SetCameraPose(int m, int c, const TVec3f &, const TVec3f &, const TVec3f &, float) override {
    Mobile(m);
    Require(c >= 0 && c < 2);
  }
  void SetMobileLightIntensity(int m, int l, float) override {
    Mobile(m);
    Require(l == 0);
  }
  void SetLightIntensity(float) override {}
  void SelectMobile(int m) override { Mobile(m); }
  void SelectCamera(int) override {}
  void SetFogRange(float, float) override {}
  void SetFogColour(uint32_t) override {}
  void SetFogEnabled(bool) override {}
  void SetParticleDensity(int) override { ++densities; }
  void SetParticlesEnabled(bool) override { Require(densities == ++states); }
  bool initialised = false;
  int densities = 0, states = 0;

private:
  static int Mobile(int m) {
    Require(m >= 0 && m < 3);
    return m;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TConMsg msg;
  if (!TConMsg::FromBytes(ByteSpan(data, size), msg)) return 0;
  static CheckedWorld world;
  static TConVideoControl node;
  node.SetWorld(&world);
  node.SetWorldsFolder("/worlds");
  world.initialised = size % 2 == 0; // updates reach the world on every other input
  for (int pass = 0; pass < 2; ++pass) {
    world.densities = world.states = 0;
    if (pass == 0)
      node.Write(msg);
    else
      ApplyWorldUpdate(msg, world);
    Require(world.densities <= 1 && world.states == world.densities);
  }
  return 0;
}
