/*
 * Writes a complete small world to disk: the seabed as terrain text, box meshes as ".x" files,
 * sprites drawn with Qt, and a world file that ties them together by name. WriteWorld drives the
 * rest and carries one success flag through its steps, so the first failure skips the later
 * writes. The grid's size and spacing are used twice, for the terrain points and for the seabed's
 * placement in the world file, and the two must stay in step. The heights come from SeabedHeight,
 * a pure function, so a caller can compute the ground under a point without reading the files
 * back.
 */
#include "WorldGen.h"

#include "video/world/XFile.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

namespace worldgen {
namespace {

// A box of the given half sizes with a normal per side.
TMeshBuilder Box(float hx, float hy, float hz, TColourRGBA colour) {
  // Every side gets four vertices of its own, so the box has 24 vertices, 6 normals and 6
  // four-cornered faces, and no normal is shared across an edge.
  TMeshBuilder b;
  const TVec3f axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float half[3] = {hx, hy, hz};
  for (int a = 0; a < 3; ++a)
    for (int sign : {-1, 1}) {
      // The axes are taken in cyclic order, so u × v points along the positive axis whatever the
      // sign; n alone flips.
      const TVec3f n = axes[a] * float(sign);
      const TVec3f u = axes[(a + 1) % 3] * half[(a + 1) % 3], v = axes[(a + 2) % 3] * half[(a + 2) % 3];
      const TVec3f c = n * half[a];
      const auto v0 = uint32_t(b.Vertices.size());
      for (TVec3f p : {c - u - v, c + u - v, c + u + v, c - u + v}) b.Vertices.push_back(p);
      b.Normals.push_back(n);
      const auto ni = uint32_t(b.Normals.size() - 1);
      // On a negative side the corners are listed backwards, which keeps the winding the same as
      // seen from outside on all six sides.
      if (sign > 0)
        b.Faces.Add({v0, v0 + 1, v0 + 2, v0 + 3}, {ni, ni, ni, ni});
      else
        b.Faces.Add({v0 + 3, v0 + 2, v0 + 1, v0}, {ni, ni, ni, ni});
    }
  b.Colour = colour;
  return b;
}

bool WriteText(const std::string &name, const std::string &text) {
  // Binary mode keeps "\n" as the line end on every platform. A file that did not open ignores the
  // write and gives false.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

bool WriteSprite(const std::string &name, QColor colour, int size) {
  QImage img(size, size, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  // The painter has to finish with the image before the image is saved.
  p.end();
  return img.save(QString::fromStdString(name), "BMP");
}

} // namespace

double SeabedHeight(const TWorldGenOptions &o, double x, double z) {
  // The height stays within 2 of -Depth: with the default depth of 30, between -32 and -28. At x =
  // 0 the sine is 0, so the height there is -30.
  return -o.Depth + 2.0 * std::sin(x / 37.0) * std::cos(z / 53.0);
}

std::string TerrainText(const TWorldGenOptions &o, int repeats) {
  // The seabed grid's origin sits at the world's south-west corner so that
  // the grid is centred on the world origin.
  const double side = (o.GridPoints - 1) * o.CellSize, half = side / 2;
  std::string enz = "ENZGRID," + std::to_string(o.CellSize) + "," + std::to_string(o.CellSize) + "\n";
  // About 40 characters a line: "500000.000000,6000000.000000,-30.000000" and its line end are
  // exactly 40.
  enz.reserve(size_t(o.GridPoints) * size_t(o.GridPoints) * size_t(std::max(repeats, 1)) * 40);
  // Six decimals, as "%f" writes them.
  const auto add = [&enz](double v, char end) {
    char buf[64];
    // to_chars ignores the locale, so the decimal point cannot turn into a comma and split a
    // field; it writes no terminating zero, hence the use of r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    enz.append(buf, r.ptr);
    enz += end;
  };
  for (int r = 0; r < std::max(repeats, 1); ++r)
    for (int i = 0; i < o.GridPoints; ++i)
      for (int j = 0; j < o.GridPoints; ++j) {
        // The file holds large map coordinates, while the height is asked for in centred ones:
        // with 72 points 10 apart, half is 355, and i = 0 is written as 500000 but evaluated at x
        // = -355.
        add(500000 + i * o.CellSize, ',');
        add(6000000 + j * o.CellSize, ',');
        add(SeabedHeight(o, i * o.CellSize - half, j * o.CellSize - half), '\n');
      }
  return enz;
}

TMeshBuilder TexturedQuad(const std::string &texture) {
  TMeshBuilder b;
  b.Vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  // One coordinate pair per vertex, in vertex order; the second coordinate falls from 1 to 0 as z
  // rises from -1 to 1.
  b.TexCoords = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  b.Normals = {{0, 1, 0}};
  b.Faces.Add({0, 1, 2}, {0, 0, 0});
  b.Faces.Add({0, 2, 3}, {0, 0, 0});
  b.TextureName = texture;
  return b;
}

bool WriteWorld(const std::string &folder, const TWorldGenOptions &o) {
  const std::string media = folder + "/media/";
  // mkpath also creates missing parent folders and succeeds when the folder already exists.
  if (!QDir().mkpath(QString::fromStdString(media))) return false;
  bool ok = WriteText(media + "seabed.ENZ", TerrainText(o));
  ok = ok && SaveXFile(media + "rov.x", Box(0.8f, 0.5f, 1.2f, {1.0f, 0.8f, 0.1f, 1}));
  ok = ok && SaveXFile(media + "ship.x", Box(4, 2, 12, {0.8f, 0.8f, 0.8f, 1}));
  ok = ok && SaveXFile(media + "sonar.x", Box(0.2f, 0.2f, 0.2f, {0.2f, 0.2f, 0.2f, 1}));
  ok = ok && SaveXFile(media + "anchor.x", Box(0.5f, 0.5f, 0.5f, {0.5f, 0.3f, 0.2f, 1}));
  ok = ok && SaveXFile(media + "xpdr.x", Box(0.15f, 0.6f, 0.15f, {1, 0.3f, 0.1f, 1}));
  ok = ok && SaveXFile(media + "wreck.x", Box(3, 2, 8, {0.4f, 0.35f, 0.3f, 1}));
  ok = ok && WriteSprite(media + "ping.bmp", QColor(255, 255, 120), 32);
  for (int i = 0; o.Particles && i < 10; ++i)
    ok = ok && WriteSprite(media + "particle" + std::to_string(i) + ".bmp", QColor(200 - i * 8, 200, 180), 8);
  // The corner offset that centres the grid, equal to minus TerrainText's half: 72 points 10 apart
  // give -355.000000.
  const std::string h = std::to_string(-(o.GridPoints - 1) * o.CellSize / 2);
  // Everything but the row's last field, which differs between SEABED (TRUE) and SONARSEABED
  // (FALSE).
  const std::string seabedRow = "seabed.ENZ,0,1,1,1," + h + "," + h + ",0,0,1,0,0,0,1,Seabed,0,0,seabed.ENZ,FALSE";
  // Names in the lists must match what follows: MODELITEMS names keys of this section, VEHICLES
  // and TRANSPONDERS name the sections below. The wreck's height is -(Depth - 1), so -29 at the
  // default depth, one above the seabed's mean.
  const std::string world = "; A generated world\n"
                            "[MODEL]\n"
                            "MEDIAFILEPATH=media/\n"
                            "MODELITEMS=SEABED,WRECK\n"
                            "SEABED=" +
                            seabedRow +
                            ",TRUE\n"
                            "SONARSEABED=" +
                            seabedRow +
                            ",FALSE\n"
                            "WRECK=wreck.x,0,1,1,1,30,40,-" +
                            std::to_string(o.Depth - 1) +
                            ",0,1,0,0,0,1,Wreck\n"
                            "VEHICLES=ROV1,SHIP1\n"
                            "TRANSPONDERS=BEACON1\n"
                            "\n[ROV1]\n"
                            "CLASS=ROV\n"
                            "BODY=rov.x,0,1,1,1,0,0,-20,0,1,0,0,0,1,ROV,40\n"
                            "SPEEDS=1,0.5,30\n"
                            "CAMERA1=,0,1,1,1,0,1.3,0.2,0,1,0,0,0,1,\"Front Camera\",60,3,CAMLIGHT1,1,0.5\n"
                            "CAMLIGHT1=,0,1,1,1,0,0,0,0,1,0,0,0,1,CamLight,0.8,30,45\n"
                            "CAMERA2=,0,1,1,1,0,0.5,-0.6,0,0,-1,0,1,0,\"Down Camera\",60,3\n"
                            "VEHLIGHT1=,0,1,1,1,0.5,1.2,0,0,1,-0.3,0,0,1,Lamp,1,20,40\n"
                            "SONAR1=sonar.x,0,1,1,1,0,1.1,0.6,0,1,0,0,0,1,Sonar,2\n"
                            "\n[SHIP1]\n"
                            "CLASS=SHIP\n"
                            "BODY=ship.x,0,1,1,1,20,10,0,0,1,0,0,0,1,Ship,0\n"
                            "CAMERA1=,0,1,1,1,0,-10,6,0,1,-0.2,0,0,1,\"Bridge Camera\",60,3\n"
                            "GPS1=,0,1,1,1,0,0,4,0,1,0,0,0,1,GPS,70\n"
                            "\n[BEACON1]\n"
                            "ITEMANCHOR=anchor.x,0,1,1,1,-5,15,2,0,1,0,0,0,1,Anchor\n"
                            "XPDR=xpdr.x,0,1,1,1,0,0,5,0,1,0,0,0,1,Beacon,21,1000,ping.bmp\n";
  // The world file goes last and only when all its media were written, so a failed run does not
  // write a new one that refers to absent models.
  return ok && WriteText(folder + "/" + o.FileName, world);
}

} // namespace worldgen
