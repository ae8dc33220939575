// The textures of a world: each picture read once, with the world's items
// (never while a frame is drawn), held to the world's limits (the largest
// side, and the pixels and decoding work of its textures together), refused
// with the reason, let go with the world and read afresh by the next.

#include "IconFixture.h"
#include "WorldFixtures.h"
#include "core/images/JpegCodec.h"
#include "tools/jpeggen/ProgressiveJpeg.h"
#include "tools/picturegen/PictureGen.h"
#include "tools/worldgen/WorldGen.h"
#include "video/world/ModelComponent.h"
#include "video/world/WorldTextures.h"
#include "video/world/XFile.h"

#include <QImage>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {
using namespace world_test;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteFile;

QImage Flat(QSize size, QColor colour) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

std::vector<uint8_t> Jpeg(const QImage &picture) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(EncodeJpeg(picture, 90, bytes));
  return bytes;
}

TEST(WorldTextures, EachPictureIsReadOnceWithinTheWorldsLimits) {
  const std::string dir = TempDir();
  // A small picture: red above, blue below; handed to the view as OpenGL
  // numbers rows, the bottom row first.
  QImage small = Flat({64, 32}, Qt::red);
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < 64; ++x) small.setPixelColor(x, y, Qt::blue);
  ASSERT_TRUE(small.save(QString::fromStdString(dir + "/small.png")));
  ASSERT_TRUE(Flat({3000, 1000}, Qt::green).save(QString::fromStdString(dir + "/wide.png")));
  ASSERT_TRUE(Flat({5600, 5600}, Qt::gray).save(QString::fromStdString(dir + "/huge.png")));
  WriteBytes(dir + "/wide.jpg", Jpeg(Flat({4400, 2200}, Qt::yellow)));
  const QImage square = Flat({2048, 2048}, Qt::cyan);
  WriteBytes(dir + "/progressive.jpg", jpeggen::ProgressiveJpeg(square, 90, jpeggen::kUsual, 0));
  WriteFile(dir + "/damaged.png", "\x89PNG\r\n\x1a\n and then nothing a picture holds");

  TWorldTextures t;
  std::string why;
  const auto texture = t.Get(dir + "/small.png", &why);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(why, "");
  EXPECT_EQ(texture->Image.format(), QImage::Format_RGBA8888);
  EXPECT_EQ(texture->Image.size(), QSize(64, 32));
  EXPECT_EQ(texture->Image.pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(texture->Image.pixelColor(0, 31), QColor(Qt::red));
  // Asked for again, the same texture, not read again.
  EXPECT_EQ(t.Get(dir + "/small.png"), texture);
  EXPECT_EQ(t.DecodedPixels(), 64 * 32);

  struct Case {
    const char *file;
    QSize size;            // invalid: refused
    std::string why;       // the reason's start
    int64_t decoded;       // the pixels it adds to the world's decoded ones
  };
  const int64_t work = worldlimits::kWorldTextureWork;
  const Case cases[] = {
      // Wider than a texture may be: read straight at 2048 a side.
      {"wide.png", {2048, 683}, "", 2048 * 682},
      // A JPEG picture decodes at the smaller size that serves (half each way).
      {"wide.jpg", {2048, 1024}, "", 2200 * 1100},
      // More decoding than the world's textures have left: refused unread.
      {"huge.png", {}, "Refused texture '" + dir + "/huge.png': decoding it takes more than the ", 0},
      // Ten scans over 2048 x 2048: within the work left, once.
      {"progressive.jpg", {2048, 2048}, "", 2048 * 2048},
      // Its bytes after the signature read as a chunk longer than the file.
      {"damaged.png", {}, "Refused texture '" + dir + "/damaged.png': its ' the' chunk says it holds ", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const int64_t before = t.DecodedPixels();
    const auto got = t.Get(dir + "/" + c.file, &why);
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    if (c.size.isValid()) {
      ASSERT_NE(got, nullptr);
      EXPECT_NEAR(got->Image.width(), c.size.width(), 1);
      EXPECT_NEAR(got->Image.height(), c.size.height(), 1);
    } else {
      EXPECT_EQ(got, nullptr);
      // Said once: asked again, nothing more is read or said.
      EXPECT_EQ(t.Get(dir + "/" + c.file, &why), nullptr);
      EXPECT_EQ(why, "");
    }
    EXPECT_EQ(t.DecodedPixels() - before, c.decoded);
  }
  EXPECT_LE(t.DecodedPixels(), worldlimits::kWorldTexturePixels);
  EXPECT_LE(t.HeldPixels(), t.DecodedPixels());

  // Further progressive pictures: each read while its scans fit in the
  // work the world's textures have left; the first whose scans pass it is
  // refused as they pass it.
  ASSERT_GT(work, 10 * 2048 * 2048);
  ASSERT_LT(work, 20 * 2048 * 2048 + 2200 * 1100 + 3000 * 1000 + 64 * 32);
  std::string refused;
  for (int i = 2; i < 22 && refused.empty(); ++i) {
    const std::string name = "progressive" + std::to_string(i) + ".jpg";
    WriteBytes(dir + "/" + name, jpeggen::ProgressiveJpeg(square, 90, jpeggen::kUsual, 0));
    if (!t.Get(dir + "/" + name, &why)) refused = name;
  }
  ASSERT_NE(refused, "") << "the world's work has a limit";
  EXPECT_EQ(why.rfind("Refused texture '" + dir + "/" + refused + "': decoding it takes more than the ", 0), 0u)
      << why;
  EXPECT_NE(why.find(" pixel passes left for the world's textures"), std::string::npos) << why;
  EXPECT_LE(t.DecodedPixels(), worldlimits::kWorldTexturePixels);

  // All let go; the next world has its limits afresh.
  t.Clear();
  EXPECT_EQ(t.Files(), 0u);
  EXPECT_EQ(t.HeldPixels(), 0);
  EXPECT_EQ(t.DecodedPixels(), 0);
  EXPECT_NE(t.Get(dir + "/" + refused), nullptr);
}

// A world of squares naming pictures: each read with the world, once
// however many name it; one too large refused with a line in the event
// log; all let go when the world is closed; one that failed read again by
// the next world once the file is mended.
TEST(WorldTextures, AWorldsTexturesBelongToIt) {
  const std::string dir = TempDir();
  worldgen::TWorldGenOptions small;
  small.GridPoints = 5;
  ASSERT_TRUE(worldgen::WriteWorld(dir, small));
  const std::string media = dir + "/media/";
  ASSERT_TRUE(Flat({16, 16}, Qt::red).save(QString::fromStdString(media + "paint.png")));
  ASSERT_TRUE(Flat({5600, 5600}, Qt::gray).save(QString::fromStdString(media + "huge.png")));
  WriteFile(media + "mended.png", "not yet a picture");
  // The generated world (a seabed, a wreck, vehicles, a transponder and
  // particles) with five squares more.
  std::string items, rows;
  const char *textures[] = {"paint.png", "huge.png", "paint.png", "huge.png", "mended.png"};
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(SaveXFile(media + "square" + n + ".x", worldgen::TexturedQuad(textures[i])));
    items += ",SQUARE" + n;
    rows += "SQUARE" + n + "=square" + n + ".x,0,1,1,1," + n + ",0,-10,0,1,0,0,0,1,Square" + n + "\n";
  }
  std::string world = testing_support::ReadFile(dir + "/World.ini");
  const std::string list = "MODELITEMS=SEABED,WRECK\n";
  ASSERT_NE(world.find(list), std::string::npos);
  world.replace(world.find(list), list.size(), "MODELITEMS=SEABED,WRECK" + items + "\n" + rows);
  WriteFile(dir + "/World.ini", world);
  TD3DWorldModel w;
  Load(w, dir + "/World.ini");
  ASSERT_TRUE(w.Initialised());
  ASSERT_EQ(w.ModelItems().size(), 6u);
  const auto texture = [&w](size_t square) { return w.ModelItems()[1 + square]->Visual()->Mesh().Texture; };
  ASSERT_NE(texture(0), nullptr);
  EXPECT_EQ(texture(2), texture(0));
  EXPECT_EQ(texture(1), nullptr);
  EXPECT_EQ(texture(4), nullptr);
  const auto says = [&w](const std::string &start) {
    return std::count_if(w.Messages().begin(), w.Messages().end(),
                         [&start](const std::string &m) { return m.rfind(start, 0) == 0; });
  };
  EXPECT_EQ(says("Refused texture '" + media + "huge.png': decoding it takes more than the "), 1);
  EXPECT_EQ(says("Unable to read texture '" + media + "mended.png'"), 1);
  // The ping and the particles' sprites are the world's textures too.
  ASSERT_EQ(w.Tethered().size(), 1u);
  ASSERT_NE(w.Tethered()[0]->Transponder()->Pinging()->Decal(), nullptr);
  EXPECT_NE(w.Tethered()[0]->Transponder()->Pinging()->Decal()->Texture, nullptr);
  EXPECT_TRUE(w.Particles()->Ready());
  const TWorldTextures &held = w.Site().Textures;
  EXPECT_EQ(held.Files(), 3u + 1 + TParticleFactory::kTextures); // and the ping's
  EXPECT_GT(held.HeldPixels(), 0);

  w.FinaliseWorld();
  EXPECT_EQ(held.Files(), 0u);
  EXPECT_EQ(held.HeldPixels(), 0);
  ASSERT_TRUE(Flat({8, 8}, Qt::green).save(QString::fromStdString(media + "mended.png")));
  Load(w, dir + "/World.ini");
  ASSERT_EQ(w.ModelItems().size(), 6u);
  ASSERT_NE(texture(4), nullptr);
  EXPECT_EQ(texture(4)->Image.size(), QSize(8, 8));
  EXPECT_EQ(says("Unable to read texture"), 0);
}

// Icon files whose directory says 256 x 256 over a larger picture, named by
// a world's squares under several names (hard links): each is refused with
// its reason, what its entry holds, before it is decoded; the world holds
// none of them.
TEST(WorldTextures, IconFilesThatHideALargePictureAreRefusedWithTheirReason) {
  const std::string dir = TempDir();
  worldgen::TWorldGenOptions small;
  small.GridPoints = 5;
  ASSERT_TRUE(worldgen::WriteWorld(dir, small));
  const std::string media = dir + "/media/";
  const auto write = [](const std::string &file, const QByteArray &bytes) {
    WriteBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  write(media + "huge0.ico", testing_support::LyingIcon(256, 4096, 4096));
  write(media + "wide.ico", testing_support::LyingIcon(256, 1024, 256));
  ASSERT_TRUE(Flat({16, 16}, Qt::red).save(QString::fromStdString(media + "paint.png")));
  std::vector<std::string> textures;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "huge" + std::to_string(i) + ".ico";
    if (i > 0) {
      ASSERT_EQ(::link((media + "huge0.ico").c_str(), (media + name).c_str()), 0);
    }
    textures.push_back(name);
  }
  textures.push_back("wide.ico");
  textures.push_back("paint.png");
  std::string items, rows;
  for (size_t i = 0; i < textures.size(); ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(SaveXFile(media + "square" + n + ".x", worldgen::TexturedQuad(textures[i])));
    items += ",SQUARE" + n;
    rows += "SQUARE" + n + "=square" + n + ".x,0,1,1,1," + n + ",0,-10,0,1,0,0,0,1,Square" + n + "\n";
  }
  std::string world = testing_support::ReadFile(dir + "/World.ini");
  const std::string list = "MODELITEMS=SEABED,WRECK\n";
  ASSERT_NE(world.find(list), std::string::npos);
  world.replace(world.find(list), list.size(), "MODELITEMS=SEABED,WRECK" + items + "\n" + rows);
  WriteFile(dir + "/World.ini", world);
  TD3DWorldModel w;
  Load(w, dir + "/World.ini");
  ASSERT_TRUE(w.Initialised());
  ASSERT_EQ(w.ModelItems().size(), 1 + textures.size());
  const auto texture = [&w](size_t square) { return w.ModelItems()[1 + square]->Visual()->Mesh().Texture; };
  for (size_t i = 0; i + 1 < textures.size(); ++i) EXPECT_EQ(texture(i), nullptr) << textures[i];
  ASSERT_NE(texture(textures.size() - 1), nullptr);
  const auto says = [&w](const std::string &text) {
    return std::count(w.Messages().begin(), w.Messages().end(), text);
  };
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(says("Refused texture '" + media + "huge" + std::to_string(i) +
                   ".ico': its first icon names 256 x 256 pixels and holds a picture of 4096 x 4096"),
              1)
        << i;
  EXPECT_EQ(says("Refused texture '" + media +
                 "wide.ico': its first icon names 256 x 256 pixels and holds a picture of 1024 x 256"),
            1);
  // Refused before anything of them was decoded (what was, is the small
  // picture and the world's own sprites); held: none of them.
  const TWorldTextures &held = w.Site().Textures;
  EXPECT_LT(held.DecodedPixels(), 64 * 64);
  EXPECT_LT(held.HeldPixels(), 64 * 64);
}

// Picture files of every format, honest and lying, as a world's textures:
// each read at most a texture's side whatever its format tells of its size,
// or refused with its reason (never "Unknown error").
TEST(WorldTextures, EveryFormatIsReadAtATexturesSideOrRefusedWithItsReason) {
  const std::string dir = TempDir();
  for (const picturegen::TCase &c : picturegen::FormatCases()) {
    SCOPED_TRACE(c.File);
    const std::string file = dir + "/" + c.File;
    WriteBytes(file, std::vector<uint8_t>(c.Bytes.begin(), c.Bytes.end()));
    TWorldTextures t;
    std::string why;
    const auto texture = t.Get(file, &why);
    constexpr int side = worldlimits::kTextureSide;
    if (c.Reason.empty()) {
      ASSERT_NE(texture, nullptr) << why;
      const QSize held = c.Declared.width() > side || c.Declared.height() > side
                             ? c.Declared.scaled(side, side, Qt::KeepAspectRatio)
                             : c.Declared;
      EXPECT_EQ(texture->Image.size(), held);
      EXPECT_LE(t.DecodedPixels(), std::max<int64_t>(int64_t(c.Declared.width()) * c.Declared.height(),
                                                     int64_t(held.width()) * held.height()));
    } else {
      EXPECT_EQ(texture, nullptr);
      EXPECT_EQ(why.rfind("Refused texture '" + file + "': " + c.Reason, 0), 0u) << why;
      EXPECT_EQ(t.DecodedPixels(), 0);
    }
  }
}

} // namespace
