// Snapshot files: the 8-bit TIFF byte for byte against its layout table,
// the marked BMP, world files, free names; the picture placed on a page;
// the main window's quick-print snapshots and print.

#include "ShellFixtures.h"
#include "core/base/Bytes.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "shell/DrosnaMainForm.h"
#include "shell/ScreenCapt.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <gtest/gtest.h>
#include <filesystem>

using namespace shell_test;

namespace {

std::string SnapReadFile(const std::string &path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The TIFF of a picture as its layout table gives it, built field by field.
std::string TiffFromTable(const QImage &img, uint16_t mark) {
  std::string out;
  auto u16 = [&](uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xFFFF)), u16(uint16_t(v >> 16)); };
  const uint32_t w = uint32_t(img.width()), h = uint32_t(img.height()), n = 256;
  out += "II";
  u16(42);
  const uint32_t pixels = 34 + 6 * n;
  u32(pixels + w * h);
  for (int c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < n; ++i) {
      const QRgb rgb = i < uint32_t(img.colorCount()) ? img.color(int(i)) : 0;
      u16(uint16_t((c == 0 ? qRed(rgb) : c == 1 ? qGreen(rgb) : qBlue(rgb)) * 256));
    }
  u32(877), u32(10), u32(877), u32(10);
  out += "DR";
  u16(mark);
  out += "      ";
  for (uint32_t y = 0; y < h; ++y) out.append(reinterpret_cast<const char *>(img.constScanLine(int(y))), w);
  const uint32_t entries[15][4] = {
      {254, 4, 1, 0},         {256, 3, 1, w},          {257, 3, 1, h},          {258, 3, 1, 8},
      {259, 3, 1, 1},         {262, 3, 1, 3},          {273, 4, 1, pixels},     {277, 3, 1, 1},
      {278, 4, 1, h},         {279, 4, 1, w * h},      {282, 5, 1, 8 + 6 * n},  {283, 5, 1, 16 + 6 * n},
      {296, 3, 1, 2},         {305, 2, 10, 24 + 6 * n}, {320, 3, 3 * n, 8},
  };
  u16(15);
  for (const auto &e : entries) u16(uint16_t(e[0])), u16(uint16_t(e[1])), u32(e[2]), u32(e[3]);
  u32(0);
  return out;
}

QImage SmallIndexed() {
  QImage img(3, 2, QImage::Format_Indexed8);
  img.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 128, 255)});
  const uint8_t px[2][3] = {{0, 1, 2}, {2, 1, 0}};
  for (int y = 0; y < 2; ++y) std::memcpy(img.scanLine(y), px[y], 3);
  return img;
}

} // namespace

TEST(Snapshot, TiffIsWrittenAsItsLayoutTableGivesIt) {
  const QImage img = SmallIndexed();
  const QByteArray tiff = TScreenCapt::WriteTiff(img);
  EXPECT_EQ(tiff.toStdString(), TiffFromTable(img, uint16_t(6 / TScreenCapt::kMarkDivisor)));
  EXPECT_EQ(tiff.size(), 34 + 6 * 256 + 6 + 2 + 180 + 4);
  // Only 8-bit pictures: any other leaves nothing.
  EXPECT_TRUE(TScreenCapt::WriteTiff(QImage(3, 2, QImage::Format_RGB32)).isEmpty());

  // A 24-bit picture is saved as 8 bits with its palette, and reads back.
  const std::string dir = testing_support::TempDir();
  QImage rgb(40, 30, QImage::Format_RGB32);
  rgb.fill(qRgb(0, 0, 255));
  for (int x = 0; x < 20; ++x) rgb.setPixel(x, 5, qRgb(255, 255, 0));
  ASSERT_TRUE(TScreenCapt::SaveTiff(dir + "/a.TIF", rgb));
  const std::string bytes = SnapReadFile(dir + "/a.TIF");
  ASSERT_GT(bytes.size(), 34u + 6 * 256);
  EXPECT_EQ(bytes.substr(0, 4), std::string("II\x2A\x00", 4));
  EXPECT_EQ(bytes.substr(24 + 6 * 256, 4), std::string("DR\x0C\x00", 4)); // 1200 / 100
  const QImage back(QString::fromStdString(dir + "/a.TIF"));
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.size(), rgb.size());
  EXPECT_EQ(back.pixel(3, 5), qRgb(255, 255, 0));
  EXPECT_EQ(back.pixel(30, 20), qRgb(0, 0, 255));
}

TEST(Snapshot, BitmapsCarryTheMarkAndWorldFilesTheirSixLines) {
  const std::string dir = testing_support::TempDir();
  QImage img(300, 200, QImage::Format_RGB32);
  img.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(TScreenCapt::SaveBitmap(dir + "/b.BMP", img));
  const std::string bytes = SnapReadFile(dir + "/b.BMP");
  ASSERT_GT(bytes.size(), 14u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(bytes.substr(6, 4), std::string("DR\x58\x02", 4)); // 60000 / 100 = 600
  const QImage back(QString::fromStdString(dir + "/b.BMP"));
  EXPECT_EQ(back.pixel(150, 100), qRgb(10, 20, 30));

  const TWorldFileRecord world = TWorldFileRecord::Make(0.5, 512345.125, -20.25);
  ASSERT_TRUE(TScreenCapt::SaveWorldFile(dir + "/b.bpw", world));
  EXPECT_EQ(SnapReadFile(dir + "/b.bpw"),
            "0.50000000\r\n0.00000000\r\n0.00000000\r\n-0.50000000\r\n512345.12500000\r\n-20.25000000\r\n");
  TWorldFileRecord empty;
  EXPECT_FALSE(TScreenCapt::SaveWorldFile(dir + "/c.bpw", empty));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/c.bpw")));
}

// Names that are taken get "(2)", "(3)" ... before the extension.
TEST(Snapshot, TakenNamesGetANumber) {
  const std::string dir = testing_support::TempDir();
  const std::string name = dir + "/12-00-01.BMP";
  EXPECT_EQ(TScreenCapt::FreeFileName(name), name);
  QFile(QString::fromStdString(name)).open(QIODevice::WriteOnly);
  EXPECT_EQ(TScreenCapt::FreeFileName(name), dir + "/12-00-01(2).BMP");
  QFile(QString::fromStdString(dir + "/12-00-01(2).BMP")).open(QIODevice::WriteOnly);
  EXPECT_EQ(TScreenCapt::FreeFileName(name), dir + "/12-00-01(3).BMP");
}

// The picture gets the page's width, or its height when it would be taller,
// and is centred.
TEST(Snapshot, APictureIsPlacedOnThePage) {
  struct Case {
    QSize picture;
    QRect expected;
  } cases[] = {
      {{10, 40}, {25, 0, 50, 200}}, // taller than the page: its height
      {{50, 25}, {0, 75, 100, 50}}, // wider: the page's width
  };
  for (const Case &c : cases) {
    QImage page(100, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    QImage picture(c.picture, QImage::Format_RGB32);
    picture.fill(Qt::red);
    TScreenCapt::PrintBitmap(page, picture);
    QRect red;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x)
        if (page.pixel(x, y) == qRgb(255, 0, 0)) red |= QRect(x, y, 1, 1);
    EXPECT_EQ(red, c.expected) << c.picture.width() << "x" << c.picture.height();
  }
  // Nothing grabbed: an empty page still comes out.
  QImage page(100, 200, QImage::Format_RGB32);
  page.fill(Qt::white);
  TScreenCapt::PrintBitmap(page, QImage());
  EXPECT_EQ(page.pixel(50, 100), qRgb(255, 255, 255));
  const std::string pdf = testing_support::TempDir() + "/empty.pdf";
  {
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    TScreenCapt::PrintBitmap(printer, QImage());
  }
  EXPECT_GT(std::filesystem::file_size(pdf), 0u);
}

// Quick print: snapshots named by the time in the snapshot folder, a second
// one in the same second beside the first; TIF by the format; printing to
// the current printer.
TEST(Snapshot, TheMainWindowSavesAndPrintsWithQuickPrint) {
  DataModRig data;
  TAppClassTable classes;
  data.dm->AppReg()->WriteBool("\\", "firstRun", false);
  TDrosnaMainForm main(*data.dm, classes);
  main.resize(400, 300);
  main.show();
  const std::string folder = data.home + "/snaps";
  std::filesystem::create_directories(folder);
  data.dm->ConGlobals1()->SetSnapshotPath(folder);
  main.ToggleQuickPrint();
  ASSERT_TRUE(main.QuickPrint());

  QCoreApplication::processEvents();
  const QSize shown = main.grab().size();
  const std::string first = main.SaveSnapshot();
  const std::string second = main.SaveSnapshot();
  EXPECT_EQ(std::filesystem::path(first).parent_path(), std::filesystem::path(folder));
  EXPECT_EQ(std::filesystem::path(first).extension(), ".BMP");
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));
  EXPECT_EQ(QImage(QString::fromStdString(first)).size(), shown) << first;

  // Without quick print the operator names the file; Cancel writes nothing.
  main.ToggleQuickPrint();
  testing_support::MessageRecorder answers;
  platform::SetFileHandler([&](const platform::FileRequest &r, QString &name) {
    EXPECT_EQ(r.title, "Save to Bitmap");
    name = QString::fromStdString(folder + "/named.TIF");
    return true;
  });
  EXPECT_EQ(main.SaveSnapshot(), folder + "/named.TIF");
  EXPECT_EQ(main.SnapshotFormat(), 1);
  EXPECT_FALSE(QImage(QString::fromStdString(folder + "/named.TIF")).isNull());
  platform::SetFileHandler([](const platform::FileRequest &, QString &) { return false; });
  EXPECT_EQ(main.SaveSnapshot(), "");
  platform::SetFileHandler({});

  main.ToggleQuickPrint();
  const std::string pdf = folder + "/print.pdf";
  main.Printer().setOutputFormat(QPrinter::PdfFormat);
  main.Printer().setOutputFileName(QString::fromStdString(pdf));
  bool printed = false;
  main.OnPrinted = [&] { printed = true; };
  main.Print();
  ASSERT_TRUE(testing_support::WaitFor([&] { return printed; }));
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
}

// The Snapshot dialog opens where the operator's pictures belong: the data
// folder on a new install, and again when the chosen folder has gone; the
// program's own folder never.
TEST(Snapshot, TheDialogOpensInTheDataFolder) {
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "the stored folder is gone" : "a new install");
    DataModRig data;
    const std::string home = data.home + "/data";
    ScopedEnv homeEnv{"DROSNA_HOME", home}; // not made yet
    data.dm->AppReg()->WriteBool("\\", "firstRun", false);
    if (gone) data.dm->AppReg()->WriteString("\\", "PrintPath", data.home + "/removed");
    TAppClassTable classes;
    TDrosnaMainForm main(*data.dm, classes);
    main.resize(400, 300);
    main.show();
    ASSERT_FALSE(main.QuickPrint());
    QString opened;
    platform::SetFileHandler([&](const platform::FileRequest &r, QString &) {
      opened = r.folder;
      return false;
    });
    EXPECT_EQ(main.SaveSnapshot(), "");
    platform::SetFileHandler({});
    EXPECT_EQ(opened.toStdString(), home);
    EXPECT_TRUE(std::filesystem::is_directory(home));
    EXPECT_EQ(data.dm->ConGlobals1()->SnapshotPath(), home);
  }
}
