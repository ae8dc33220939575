#pragma once
// The 3-D world on screen: an OpenGL 3.3 view over the world's scene
// (Gouraud-lit meshes, wire frames, sprites that face the viewer, linear
// fog over a background of the fog colour, transparent items drawn last,
// farthest first, both sides of every polygon). A timer steps the world
// about sixty times a second while it is shown, initialised and rendering;
// the widget draws the frame the step asks for.

#include "video/world/WorldModel.h"
#include "video/world/WorldProjection.h"

#include <QElapsedTimer>
#include <QOpenGLExtraFunctions>
#include <QOpenGLWidget>
#include <QTimer>
#include <map>
#include <memory>

class QOpenGLShaderProgram;
class QOpenGLTexture;

class TD3DWorldView : public QOpenGLWidget, protected QOpenGLExtraFunctions {
  Q_OBJECT

public:
  explicit TD3DWorldView(TD3DWorldModel &world, QWidget *parent = nullptr);
  ~TD3DWorldView() override;

  bool CanDraw() const { return ready_ && isVisible(); }

  // Frames drawn so far (for the frame rate).
  int FramesDrawn() const { return framesDrawn_; }
  // Lets go of what it made of the world's models and textures.
  void ReleaseWorld();
  // Textures and meshes it holds on the graphics card.
  size_t TexturesHeld() const { return textures_.size(); }
  size_t MeshesHeld() const { return meshes_.size(); }
  static constexpr int kFrameMs = 16;

protected:
  void initializeGL() override;
  void paintGL() override;
  void showEvent(QShowEvent *e) override;
  void hideEvent(QHideEvent *e) override;

private:
  struct GpuMesh {
    unsigned Vao = 0, Vbo = 0, Ebo = 0;
    int Count = 0;
    int LastUsed = 0;
  };
  struct GpuTexture {
    std::unique_ptr<QOpenGLTexture> Texture;
    int LastUsed = 0;
  };
  GpuMesh &Upload(const TMesh &mesh);
  QOpenGLTexture *Texture(const TWorldTexture *texture);
  void FreeWorldGpu();
  void DrawMesh(const TDrawItem &item, const TMat4 &viewProj, const TMat4 &view);
  void DrawDecal(const TDrawItem &item, const TMat4 &viewProj, const TMat4 &view, const TPose &camera);
  void FreeGpu();
  void Step();

  TD3DWorldModel &world_;
  QTimer clock_;
  QElapsedTimer elapsed_;
  std::unique_ptr<QOpenGLShaderProgram> program_;
  std::map<uint64_t, GpuMesh> meshes_;
  std::map<uint64_t, GpuTexture> textures_;
  unsigned quadVao_ = 0, quadVbo_ = 0;
  TDrawList list_;
  bool ready_ = false;
  int framesDrawn_ = 0;
};

// Where the world shows in a window: the OpenGL view, made when the world
// is first shown, or, where the display offers no OpenGL, a line saying so.
class TWorldPane : public QWidget, public TWorldSurface {
  Q_OBJECT

public:
  explicit TWorldPane(TD3DWorldModel &world, QWidget *parent = nullptr);
  ~TWorldPane() override;

  bool CanDraw() const override { return view_ && view_->CanDraw(); }
  int SurfaceWidth() const override { return width(); }
  int SurfaceHeight() const override { return height(); }
  void RenderFrame() override;
  void SetShown(bool shown) override;
  void ReleaseWorld() override;
  TD3DWorldView *View() const { return view_; }
  // Whether this display can give the view an OpenGL context.
  static bool OpenGLAvailable();

private:
  TD3DWorldModel &world_;
  TD3DWorldView *view_ = nullptr;
  QWidget *none_ = nullptr;
};
