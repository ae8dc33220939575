/*
 * Draws the world's scene with one shader program and hosts that drawing in a pane. A timer passes
 * the elapsed time to the world, which asks the pane for a frame through RenderFrame; Qt then
 * calls paintGL. There the scene becomes a draw list, and its meshes and textures are copied to
 * the card when first drawn, kept by their Id and dropped after a spell without use. OpenGL
 * objects are made and deleted with the view's context current: Qt sees to that in initializeGL
 * and paintGL, the other paths call makeCurrent themselves.
 */
#include "video/world/WorldView.h"

#include "video/world/WorldTextures.h"
#include "video/world/WorldProjection.h"

#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Must equal the length of the light arrays in the vertex shader, which are written there as a
// plain 8; paintGL cuts the light count to it so that the shader's loop stays inside them.
constexpr int kViewMaxLights = 8;

// Lighting is worked out per vertex. Light kind 0 shines along its direction from everywhere; any
// other kind is a spot that fades between two cosines, uLightCone.x for the inner edge and y for
// the outer. With uLit 0 the colour passes through unchanged, as wire frames and sprites need.
const char *const kViewVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
uniform mat4 uModel;
uniform mat4 uView;
uniform mat4 uViewProj;
uniform vec4 uColour;
uniform int uLit;
uniform int uLightCount;
uniform int uLightKind[8];
uniform vec3 uLightPos[8];
uniform vec3 uLightDir[8];
uniform vec3 uLightColour[8];
uniform vec2 uLightCone[8];
out vec4 vColour;
out vec2 vUV;
out float vDepth;
void main() {
  vec4 world = uModel * vec4(aPos, 1.0);
  gl_Position = uViewProj * world;
  vDepth = (uView * world).z;
  vUV = aUV;
  if (uLit == 0) {
    vColour = uColour;
    return;
  }
  vec3 n = normalize(mat3(uModel) * aNormal);
  vec3 light = vec3(0.0);
  for (int i = 0; i < uLightCount; ++i) {
    vec3 l;
    float k = 1.0;
    if (uLightKind[i] == 0) {
      l = -uLightDir[i];
    } else {
      l = normalize(uLightPos[i] - world.xyz);
      k = smoothstep(uLightCone[i].y, uLightCone[i].x, dot(-l, uLightDir[i]));
    }
    // Both sides of a polygon are lit alike: nothing is culled.
    light += uLightColour[i] * abs(dot(n, l)) * k;
  }
  vColour = vec4(min(uColour.rgb * light, vec3(1.0)), uColour.a);
}
)";

// Fog keeps the share f of the fragment's own colour: with a range of 10 to 50, depth 20 gives (50
// - 20) / 40 = 0.75. The 0.001 keeps the division defined when both ends are equal. Discarding a
// near-black texel also keeps it out of the depth buffer, so it hides nothing behind it.
const char *const kViewFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec2 vUV;
in float vDepth;
uniform int uTextured;
uniform int uKeyBlack;
uniform sampler2D uTex;
uniform int uFog;
uniform vec3 uFogColour;
uniform vec2 uFogRange;
out vec4 fragColour;
void main() {
  vec4 c = vColour;
  if (uTextured == 1) {
    vec4 t = texture(uTex, vUV);
    if (uKeyBlack == 1 && max(t.r, max(t.g, t.b)) < 0.02) discard;
    c *= t;
  }
  if (uFog == 1) {
    float f = clamp((uFogRange.y - vDepth) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
    c.rgb = mix(uFogColour, c.rgb, f);
  }
  fragColour = c;
}
)";

// Red is in bits 16 to 23, blue in the lowest byte, and the top byte is ignored: 0xFF8000 gives
// (1, 0.502, 0).
QVector3D ViewRgb(uint32_t c) {
  return {float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255};
}

// QMatrix4x4 reads its array row by row while M is laid out column by column, hence the transpose.
QMatrix4x4 ViewQt(const TMat4 &m) { return QMatrix4x4(m.M.data()).transposed(); }

} // namespace

TD3DWorldView::TD3DWorldView(TD3DWorldModel &world, QWidget *parent) : QOpenGLWidget(parent), world_(world) {
  // The format has to be set before the widget gets its context, so it belongs in the constructor.
  QSurfaceFormat f = format();
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  f.setDepthBufferSize(24);
  setFormat(f);
  clock_.setInterval(kFrameMs);
  connect(&clock_, &QTimer::timeout, this, [this] { Step(); });
  // Runs from construction and is not stopped by hiding, so the time the world sees jumps forward
  // when the view is shown again.
  elapsed_.start();
}

TD3DWorldView::~TD3DWorldView() {
  // Without ready_ there is nothing on the card to delete. The textures must go here too, while
  // the context is current, rather than with the members afterwards.
  if (ready_) {
    makeCurrent();
    FreeGpu();
    doneCurrent();
  }
}

void TD3DWorldView::showEvent(QShowEvent *e) {
  QOpenGLWidget::showEvent(e);
  clock_.start();
}

void TD3DWorldView::hideEvent(QHideEvent *e) {
  clock_.stop();
  QOpenGLWidget::hideEvent(e);
}

// Hands over the total milliseconds since construction, not the time since the last step.
void TD3DWorldView::Step() { world_.IdleFrame(elapsed_.elapsed()); }

void TD3DWorldView::initializeGL() {
  // Resolves the gl functions for this context; no gl call may come before it.
  initializeOpenGLFunctions();
  program_ = std::make_unique<QOpenGLShaderProgram>();
  if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kViewVertexShader) ||
      !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kViewFragmentShader) || !program_->link()) {
    world_.Site().Show("3-D view: " + program_->log().toStdString());
    // A null program makes paintGL stop after clearing, and ready_ stays false, so CanDraw tells
    // the world not to expect frames.
    program_.reset();
    return;
  }
  glGenVertexArrays(1, &quadVao_);
  glGenBuffers(1, &quadVbo_);
  glBindVertexArray(quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
  // Room for four corners of eight floats, 128 bytes, left unfilled: DrawDecal writes them anew
  // for each sprite.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(4 * 8 * sizeof(float)), nullptr, GL_DYNAMIC_DRAW);
  for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
  // A vertex is 32 bytes: position at 0, normal at 12, texture coordinates at 24. The attribute
  // numbers match the shader's locations, and Upload uses the same layout.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void *>(3 * sizeof(float)));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void *>(6 * sizeof(float)));
  glBindVertexArray(0);
  ready_ = true;
}

// Needs the context current. The shader and the sprite buffer stay, so the view can go on drawing
// and refills both maps as items are drawn.
void TD3DWorldView::FreeWorldGpu() {
  for (auto &[id, m] : meshes_) {
    glDeleteBuffers(1, &m.Vbo);
    glDeleteBuffers(1, &m.Ebo);
    glDeleteVertexArrays(1, &m.Vao);
  }
  meshes_.clear();
  textures_.clear();
}

void TD3DWorldView::ReleaseWorld() {
  if (!ready_) return;
  makeCurrent();
  FreeWorldGpu();
  doneCurrent();
}

void TD3DWorldView::FreeGpu() {
  FreeWorldGpu();
  if (quadVbo_) glDeleteBuffers(1, &quadVbo_);
  if (quadVao_) glDeleteVertexArrays(1, &quadVao_);
  quadVbo_ = quadVao_ = 0;
  program_.reset();
  ready_ = false;
}

TD3DWorldView::GpuMesh &TD3DWorldView::Upload(const TMesh &mesh) {
  // A new Id gets an entry whose Vao is 0, which marks it as not yet uploaded. As the Id alone
  // decides, a mesh whose vertices change under the same Id keeps its old picture.
  GpuMesh &g = meshes_[mesh.Id];
  g.LastUsed = framesDrawn_;
  if (g.Vao) return g;
  std::vector<float> data;
  data.reserve(mesh.Positions.size() * 8);
  // Coordinates count only when there is one for each position; otherwise zeros are sent.
  const bool uv = mesh.TexCoords.size() == mesh.Positions.size();
  for (size_t i = 0; i < mesh.Positions.size(); ++i) {
    const TVec3f p = mesh.Positions[i], n = mesh.Normals[i];
    data.insert(data.end(),
                {p.x, p.y, p.z, n.x, n.y, n.z, uv ? mesh.TexCoords[i][0] : 0.f, uv ? mesh.TexCoords[i][1] : 0.f});
  }
  glGenVertexArrays(1, &g.Vao);
  glGenBuffers(1, &g.Vbo);
  glGenBuffers(1, &g.Ebo);
  glBindVertexArray(g.Vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.Vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
  // Gives the memory back before the indices are copied; clear() would keep it reserved.
  std::vector<float>().swap(data);
  // The vertex array remembers this binding, so it must be made while g.Vao is bound; DrawMesh
  // then binds the array alone.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.Ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.Indices.size() * sizeof(uint32_t)), mesh.Indices.data(),
               GL_STATIC_DRAW);
  for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void *>(3 * sizeof(float)));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void *>(6 * sizeof(float)));
  glBindVertexArray(0);
  g.Count = int(mesh.Indices.size());
  return g;
}

QOpenGLTexture *TD3DWorldView::Texture(const TWorldTexture *texture) {
  if (!texture) return nullptr;
  GpuTexture &g = textures_[texture->Id];
  g.LastUsed = framesDrawn_;
  if (g.Texture) return g.Texture.get();
  // Read, bounded and turned for the card by the world when it was loaded:
  // handed over as it is. The view filters linearly and never minifies
  // through mipmaps, so none are made.
  g.Texture = std::make_unique<QOpenGLTexture>(texture->Image, QOpenGLTexture::DontGenerateMipMaps);
  // With no mipmaps, a filter that reads them would leave the texture incomplete and sampled as
  // black.
  g.Texture->setMinificationFilter(QOpenGLTexture::Linear);
  g.Texture->setMagnificationFilter(QOpenGLTexture::Linear);
  return g.Texture.get();
}

void TD3DWorldView::DrawMesh(const TDrawItem &item, const TMat4 &viewProj, const TMat4 &view) {
  const TMesh &m = *item.Mesh;
  if (m.Indices.empty()) return;
  GpuMesh &g = Upload(m);
  program_->setUniformValue("uModel", ViewQt(ModelMatrix(item.Pose)));
  program_->setUniformValue("uView", ViewQt(view));
  program_->setUniformValue("uViewProj", ViewQt(viewProj));
  program_->setUniformValue("uColour", QVector4D(m.Colour.R, m.Colour.G, m.Colour.B, m.Colour.A));
  program_->setUniformValue("uLit", m.Wireframe ? 0 : 1);
  QOpenGLTexture *tex = Texture(m.Texture.get());
  program_->setUniformValue("uTextured", tex ? 1 : 0);
  // Uniforms keep their values between draws, so a sprite's setting would otherwise carry over to
  // this mesh.
  program_->setUniformValue("uKeyBlack", 0);
  if (tex) tex->bind(0);
  glPolygonMode(GL_FRONT_AND_BACK, m.Wireframe ? GL_LINE : GL_FILL);
  glBindVertexArray(g.Vao);
  glDrawElements(GL_TRIANGLES, g.Count, GL_UNSIGNED_INT, nullptr);
  // Put back for the sprites and the overlay text, which would otherwise be drawn as outlines.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void TD3DWorldView::DrawDecal(const TDrawItem &item, const TMat4 &viewProj, const TMat4 &view, const TPose &camera) {
  QOpenGLTexture *tex = Texture(item.Decal->Texture.get());
  if (!tex) return;
  // A sprite faces the viewer: its corners run along the camera's axes.
  const TVec3f c = item.Pose.Origin, u = camera.X * (item.Decal->Width / 2), v = camera.Y * (item.Decal->Height / 2);
  // In triangle strip order. For a sprite 4 wide and 2 high, the corners lie at (-2,-1), (2,-1),
  // (-2,1) and (2,1) along the camera's X and Y.
  const TVec3f corners[4] = {c - u - v, c + u - v, c - u + v, c + u + v};
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  float data[32];
  for (int i = 0; i < 4; ++i) {
    const float row[8] = {corners[i].x, corners[i].y, corners[i].z, 0, 0, 1, uv[i][0], uv[i][1]};
    std::copy(row, row + 8, data + i * 8);
  }
  glBindVertexArray(quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof data, data);
  // The corners are already in world space, so the model matrix is the identity.
  program_->setUniformValue("uModel", QMatrix4x4());
  program_->setUniformValue("uView", ViewQt(view));
  program_->setUniformValue("uViewProj", ViewQt(viewProj));
  program_->setUniformValue("uColour", QVector4D(1, 1, 1, 1));
  program_->setUniformValue("uLit", 0);
  program_->setUniformValue("uTextured", 1);
  program_->setUniformValue("uKeyBlack", item.Decal->Transparent ? 1 : 0);
  tex->bind(0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void TD3DWorldView::paintGL() {
  const TScene &scene = world_.Scene();
  const QVector3D background = ViewRgb(scene.Background);
  glClearColor(background.x(), background.y(), background.z(), 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!program_) return;
  // Also the clock for LastUsed, so it must advance before anything is drawn.
  ++framesDrawn_;
  // OpenGL counts device pixels: a width of 800 at ratio 1.5 gives 1200.
  const int w = int(width() * devicePixelRatio()), h = int(height() * devicePixelRatio());
  glViewport(0, 0, w, h);
  // Set anew each frame, because the QPainter at the end may change OpenGL state.
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  CollectDrawList(scene, list_);
  const TMat4 view = ViewMatrix(list_.Camera);
  const TMat4 viewProj = ProjectionMatrix(scene.Viewport, w, h) * view;
  program_->bind();
  program_->setUniformValue("uTex", 0);
  program_->setUniformValue("uFog", scene.FogEnabled ? 1 : 0);
  program_->setUniformValue("uFogColour", ViewRgb(scene.FogColour));
  program_->setUniformValue("uFogRange", QVector2D(scene.FogStart, scene.FogEnd));
  const int lights = std::min<int>(int(list_.Lights.size()), kViewMaxLights);
  program_->setUniformValue("uLightCount", lights);
  for (int i = 0; i < lights; ++i) {
    const TDrawLight &l = list_.Lights[size_t(i)];
    const QString at = QStringLiteral("[%1]").arg(i);
    const TVec3f d = Normalised(l.Pose.Z);
    program_->setUniformValue(qPrintable(QStringLiteral("uLightKind") + at),
                              l.Light->Kind == TSceneLight::Spot ? 1 : 0);
    program_->setUniformValue(qPrintable(QStringLiteral("uLightPos") + at),
                              QVector3D(l.Pose.Origin.x, l.Pose.Origin.y, l.Pose.Origin.z));
    program_->setUniformValue(qPrintable(QStringLiteral("uLightDir") + at), QVector3D(d.x, d.y, d.z));
    program_->setUniformValue(qPrintable(QStringLiteral("uLightColour") + at),
                              QVector3D(l.Light->R, l.Light->G, l.Light->B));
    // Umbra and Penumbra are full angles in radians, hence the halves. 60 and 90 degrees give
    // cosines 0.866 and 0.707: full light inside the first, none outside the second.
    const float inner = std::cos(l.Light->Umbra / 2), outer = std::cos(std::max(l.Light->Penumbra, l.Light->Umbra) / 2);
    // smoothstep is undefined unless its first edge is the smaller, so equal angles are held
    // 0.0001 apart.
    program_->setUniformValue(qPrintable(QStringLiteral("uLightCone") + at),
                              QVector2D(inner, std::min(outer, inner - 1e-4f)));
  }
  // Opaque items come first and fill the depth buffer, so that transparent ones behind them stay
  // hidden and those in front blend over them.
  for (const TDrawItem &item : list_.Opaque) DrawMesh(item, viewProj, view);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (const TDrawItem &item : list_.Transparent) {
    if (item.Mesh)
      DrawMesh(item, viewProj, view);
    else
      DrawDecal(item, viewProj, view, list_.Camera);
  }
  glDisable(GL_BLEND);
  glBindVertexArray(0);
  program_->release();
  // What was not drawn for a while belongs to meshes and textures gone
  // with their items.
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    // An entry last drawn in frame 100 survives frame 220 and goes in frame 221. An item that
    // comes back later is simply uploaded again.
    if (framesDrawn_ - it->second.LastUsed > 120) {
      glDeleteBuffers(1, &it->second.Vbo);
      glDeleteBuffers(1, &it->second.Ebo);
      glDeleteVertexArrays(1, &it->second.Vao);
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(textures_, [this](const auto &t) { return framesDrawn_ - t.second.LastUsed > 120; });
  const std::string overlay = world_.OverlayText();
  if (!overlay.empty()) {
    QPainter p(this);
    QFont f = p.font();
    f.setPointSize(12);
    p.setFont(f);
    p.setPen(Qt::yellow);
    // drawText takes the baseline, so the ascent puts the top of the text at the widget's edge.
    p.drawText(QPoint(0, p.fontMetrics().ascent()), QString::fromStdString(overlay));
  }
}

TWorldPane::TWorldPane(TD3DWorldModel &world, QWidget *parent) : QWidget(parent), world_(world) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  world_.SetSurface(this);
}

// The world keeps a pointer to this pane, so it must outlive the pane and is told here to let go.
TWorldPane::~TWorldPane() { world_.SetSurface(nullptr); }

bool TWorldPane::OpenGLAvailable() {
  // The offscreen and minimal platforms can hand out a context (through the
  // X server named in DISPLAY) but cannot put a GL widget's frame on their
  // backing store: the first flush would crash.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
  QOpenGLContext probe;
  QSurfaceFormat f;
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  probe.setFormat(f);
  // A driver may create a context of a lower version than asked for, so the result is compared
  // too: (4, 6) passes, (3, 2) does not.
  return probe.create() && probe.format().version() >= qMakePair(3, 3);
}

void TWorldPane::RenderFrame() {
  // update() merely schedules a repaint; paintGL runs later from the event loop.
  if (view_) view_->update();
}

void TWorldPane::ReleaseWorld() {
  if (view_) view_->ReleaseWorld();
}

void TWorldPane::SetShown(bool shown) {
  // Runs until either the view or the label exists, so the display is probed and the message shown
  // once. Hiding keeps the view and what it holds on the card.
  if (shown && !view_ && !none_) {
    if (OpenGLAvailable()) {
      view_ = new TD3DWorldView(world_, this);
      view_->setObjectName(QStringLiteral("D3DView"));
      layout()->addWidget(view_);
    } else {
      auto *label =
          new QLabel(QStringLiteral("The 3-D world needs OpenGL 3.3, which this display does not offer."), this);
      label->setObjectName(QStringLiteral("labNoOpenGL"));
      label->setAlignment(Qt::AlignCenter);
      label->setWordWrap(true);
      none_ = label;
      layout()->addWidget(none_);
      world_.Site().Show(label->text().toStdString());
    }
  }
  setVisible(shown);
}
