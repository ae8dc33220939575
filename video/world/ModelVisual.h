#pragma once
// The model an item carries: loaded by the file's extension (".x", ".xmc",
// ".ENZ", ".SRF", letter case as written; anything else gives no model),
// the text and ".xmc" kinds through an ".x" copy beside them; shown on the
// item's frame and, once attached, in the sonar scene too. A pinging
// visual adds the growing ping sprite of a transponder.

#include "video/world/Scene.h"

#include <memory>
#include <string>

struct TWorldSite;

class TVisual {
public:
  // Loads fileName (full path) and shows it at the scale; EReadModelError
  // when it cannot, or when the model, or the world with it, would pass a
  // bound of WorldLimits.h.
  TVisual(TWorldSite &site, TFrame &frame, const std::string &fileName, TVec3f scale = {1, 1, 1});
  virtual ~TVisual();
  TVisual(const TVisual &) = delete;
  TVisual &operator=(const TVisual &) = delete;

  void GetBox(TVec3f &min, TVec3f &max) const;
  void SetWireframe(bool on);
  // Shows the same mesh on a new child of parent.
  void AttachTo(TFrame &parent);
  TFrame *SonarFrame() const { return sonarFrame_; }
  TFrame &Frame() const { return frame_; }
  const TMesh &Mesh() const { return *mesh_; }
  const std::string &FileName() const { return fileName_; }

protected:
  TWorldSite &site_;
  TFrame &frame_;
  TFrame *sonarFrame_ = nullptr;

private:
  void LoadModel(TMeshBuilder &builder);

  std::string fileName_;
  worldlimits::TModelCount counted_; // what it adds to the world's count
  std::shared_ptr<TMesh> mesh_;
};

class TPingingVisual : public TVisual {
public:
  static constexpr float kPingSize = 0.6f;
  static constexpr int kPingSteps = 10;

  TPingingVisual(TWorldSite &site, TFrame &frame, const std::string &fileName, TVec3f scale,
                 const std::string &pingTexture);
  ~TPingingVisual() override;
  void SetInterval(int milliseconds) { interval_ = milliseconds; }
  void PingTick(int elapsed);
  int Step() const { return step_; }
  bool HasTexture() const { return decal_ != nullptr; }
  const TDecal *Decal() const { return decal_.get(); }

private:
  void StartPing();
  void GrowPing();
  void Show(bool on);

  std::shared_ptr<TDecal> decal_;
  int step_ = 0, interval_ = 0, accumulated_ = 0;
};
