// Picture files of every format the image reader reads, honest and lying,
// through the program's picture reader: each told by its content, read at
// the size asked (straight at it where its decoder can), charged what it
// decodes, or refused before it is decoded with a true reason; as a window
// icon held to the sizes an icon is shown at, from a peer's file or the
// stored "Icon" at start alike. A hostile picture read first leaves the
// pictures after it what they need.

#include "TestSupport.h"
#include "core/images/PictureFile.h"
#include "core/images/PictureProbe.h"
#include "core/settings/RegistryCtrlV4.h"
#include "tools/jpeggen/ProgressiveJpeg.h"
#include "tools/picturegen/PictureGen.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {
using testing_support::TempDir;
using testing_support::WriteBytes;

QString Write(const std::string &dir, const picturegen::TCase &c) {
  WriteBytes(dir + "/" + c.File, std::vector<uint8_t>(c.Bytes.begin(), c.Bytes.end()));
  return QString::fromStdString(dir + "/" + c.File);
}

int64_t Area(QSize s) { return int64_t(s.width()) * s.height(); }

int LargestSide(const QIcon &icon) {
  int side = 0;
  for (const QSize s : icon.availableSizes()) side = std::max({side, s.width(), s.height()});
  return side;
}

TEST(PictureFormats, EveryFormatIsReadAtTheSizeAskedOrRefusedWithATrueReason) {
  const std::string dir = TempDir();
  for (const picturegen::TCase &c : picturegen::FormatCases()) {
    SCOPED_TRACE(c.File);
    ASSERT_FALSE(c.Bytes.isEmpty());
    const QString path = Write(dir, c);
    const bool honest = c.Reason.empty();
    TPictureFile file(path);
    EXPECT_EQ(file.Size(), c.Declared);
    if (!honest) {
      EXPECT_EQ(file.ErrorString().toStdString().rfind(c.Reason, 0), 0u) << file.ErrorString().toStdString();
    }
    for (const int side : {1024, 256}) {
      SCOPED_TRACE(side);
      TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
      TPictureFile read(path);
      read.SetBudget(&budget);
      const QSize declared = read.Size();
      QSize asked = declared;
      if (declared.isValid() && (declared.width() > side || declared.height() > side))
        asked = declared.scaled(side, side, Qt::KeepAspectRatio);
      read.SetScaledSize(asked);
      const QImage picture = read.Read();
      const int64_t pixels = kPictureGroupPixels - budget.Pixels, work = kPictureGroupWork - budget.Work;
      if (!honest) {
        // Refused for what it is, before anything of it was decoded.
        EXPECT_TRUE(picture.isNull());
        EXPECT_TRUE(read.Refused());
        EXPECT_FALSE(read.BudgetRefused());
        EXPECT_EQ(read.ErrorString().toStdString().rfind(c.Reason, 0), 0u) << read.ErrorString().toStdString();
        EXPECT_EQ(pixels, 0);
        EXPECT_EQ(work, 0);
        continue;
      }
      ASSERT_FALSE(picture.isNull()) << read.ErrorString().toStdString();
      EXPECT_EQ(picture.size(), asked);
      // Charged what it decoded, within the group's budget: never less than
      // what it holds, and no more than its whole size (or, drawn, the size
      // asked).
      EXPECT_GE(pixels, Area(asked));
      EXPECT_LE(pixels, std::max(Area(declared), Area(asked)));
      EXPECT_GE(work, Area(asked));
      EXPECT_GE(budget.Work, 0);
    }
  }
}

// A picture whose reader reads it straight at a smaller size is decoded
// at that size and charged it: a large PNG picture of 8-bit colour, a
// vector picture however large it says it is.
TEST(PictureFormats, LargePicturesAreDecodedAtTheSizeTheyAreKept) {
  const std::string dir = TempDir();
  const struct {
    picturegen::TCase file;
    QSize asked;
  } cases[] = {
      {{"big.png", picturegen::Png(4096, 4096, 2), {4096, 4096}, ""}, {1024, 1024}},
      {{"alpha.png", picturegen::Png(4096, 2048, 6), {4096, 2048}, ""}, {256, 128}},
      {{"drawing.svg", picturegen::Svg(4096, 4096), {4096, 4096}, ""}, {1024, 1024}},
      {{"vast.svg", picturegen::Svg(100000, 100000), {100000, 100000}, ""}, {1024, 1024}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.File);
    const QString path = Write(dir, c.file);
    TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
    TPictureFile file(path);
    file.SetBudget(&budget);
    ASSERT_EQ(file.Size(), c.file.Declared);
    file.SetScaledSize(c.asked);
    EXPECT_EQ(file.DecodePixels(), c.file.File.ends_with(".svg") ? Area(c.asked) : Area(c.file.Declared));
    EXPECT_EQ(file.Read().size(), c.asked) << file.ErrorString().toStdString();
    EXPECT_EQ(kPictureGroupPixels - budget.Pixels, Area(c.asked));
  }
  // Whole, the vast one is more than any budget holds: refused unread.
  TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
  TPictureFile vast(QString::fromStdString(dir + "/vast.svg"));
  vast.SetBudget(&budget);
  EXPECT_TRUE(vast.Read().isNull());
  EXPECT_TRUE(vast.BudgetRefused());
  EXPECT_EQ(vast.ErrorString().toStdString(),
            "its 100000 x 100000 pixels are more than the 33554432 pixels left for the test's pictures");
}

// PNG pictures its reader cannot read a row at a time into a smaller
// picture (16-bit channels, interlaced) are decoded whole within what their
// pixels take, as a marker's picture (a 64 MB limit counted in pixels of 32
// bits) and as an icon.
TEST(PictureFormats, WidePngPicturesAreReadWhole) {
  const std::string dir = TempDir();
  const picturegen::TCase cases[] = {
      {"deep.png", picturegen::Png(4096, 4096, 2, false, 16), {4096, 4096}, ""},
      {"deep-alpha.png", picturegen::Png(2048, 4096, 6, false, 16), {2048, 4096}, ""},
      {"interlaced.png", picturegen::Png(4096, 4096, 2, true), {4096, 4096}, ""},
  };
  for (const picturegen::TCase &c : cases) {
    SCOPED_TRACE(c.File);
    const QString path = Write(dir, c);
    TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
    TPictureFile file(path);
    file.SetAllocationLimit(64);
    file.SetBudget(&budget);
    ASSERT_EQ(file.Size(), c.Declared);
    const QSize asked = c.Declared.scaled(1024, 1024, Qt::KeepAspectRatio);
    file.SetScaledSize(asked);
    EXPECT_EQ(file.Read().size(), asked) << file.ErrorString().toStdString();
    EXPECT_EQ(kPictureGroupPixels - budget.Pixels, Area(c.Declared));
    std::string why;
    EXPECT_EQ(ReadIconPicture(path, 0, &why).size(), c.Declared.scaled(kMaxIconSide, kMaxIconSide, Qt::KeepAspectRatio))
        << why;
  }
}

// A damaged file read first is charged what its decoder did, not all its
// header declares: the honest pictures after it are read.
TEST(PictureFormats, ABrokenPictureCostsWhatItRead) {
  const std::string dir = TempDir();
  // 100 bytes of a PPM picture that declares 4096 x 4096 pixels.
  const QByteArray header("P6\n4096 4096\n255\n");
  const QByteArray broken = header + QByteArray(100 - header.size(), '\x7F');
  WriteBytes(dir + "/broken.ppm", std::vector<uint8_t>(broken.begin(), broken.end()));
  const QString honest = Write(dir, {"honest.ppm", picturegen::Written(QImage(64, 64, QImage::Format_RGB32), "ppm"),
                                     {64, 64}, ""});
  TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
  TPictureFile first(QString::fromStdString(dir + "/broken.ppm"));
  first.SetBudget(&budget);
  EXPECT_EQ(first.Size(), QSize(4096, 4096));
  EXPECT_TRUE(first.Read().isNull());
  EXPECT_FALSE(first.BudgetRefused());
  for (int i = 0; i < 10; ++i) {
    TPictureFile after(honest);
    after.SetBudget(&budget);
    EXPECT_EQ(after.Read().size(), QSize(64, 64)) << i << " " << after.ErrorString().toStdString();
  }
}

// A drawing is charged what its shapes cover: several hundred small ones
// (basic shapes, paths of every command, text) are read as a marker's
// picture and as a texture, the same shapes drawn through a transform that
// may make them as large as the picture are refused, as are as many that
// cover it, whose data cannot be read, or whose corners or glyphs may reach
// across it. An SVG picture whose root element comes after a long prolog,
// or that is written in UTF-16, is read.
TEST(PictureFormats, DrawingsAreChargedWhatTheirShapesCover) {
  const std::string dir = TempDir();
  const QByteArray small = picturegen::Svg(1024, 1024, 600);
  QByteArray transformed = small;
  transformed.insert(transformed.indexOf("<circle"), "<g transform=\"scale(1)\">");
  transformed.insert(transformed.indexOf("</svg>"), "</g>");
  QByteArray large = small;
  large.replace("r=\"8\"", "r=\"80\"");
  const QByteArray prolog = "<?xml version=\"1.0\"?>\n<!-- " + QByteArray(8000, 'x') + " -->\n" + small;
  // As many paths or texts, each drawn from a point of the same scatter.
  const auto drawing = [](const std::function<QByteArray(int x, int y)> &shape) {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1024\" height=\"1024\" "
                     "viewBox=\"0 0 100 100\"><rect width=\"100\" height=\"100\" fill=\"#336\"/>";
    for (int i = 1; i < 600; ++i) svg += shape(10 + i % 80, 10 + (i * 7) % 80);
    return svg + "</svg>";
  };
  const auto path = [&drawing](const QByteArray &data, const QByteArray &more = "") {
    return drawing([&](int x, int y) {
      return "<path d=\"M" + QByteArray::number(x) + "," + QByteArray::number(y) + data + "\" fill=\"#c33\"" + more +
             "/>";
    });
  };
  const QByteArray curves = " l3-1c1,1 2 2 0 3s-2 1-3 0q-1-1 0-2t1-1 .5.5a1 1 0 011 1h1v-1H50V40L52,42z m1 1 1 1Z";
  const QByteArray paths = path(curves);
  const QByteArray widePaths = path(" l3-1 h99v99");
  const QByteArray unreadPaths = path(" l3-1 k4");
  const QByteArray mitredPaths = path(curves, " stroke=\"#fff\" stroke-width=\"0.5\" stroke-miterlimit=\"400\"");
  const QByteArray arcPaths = path(" a0.1 40 0 0 1 3 0");
  const auto label = [&drawing](const QByteArray &attributes) {
    return drawing([&](int x, int y) {
      return "<text x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) + "\"" + attributes +
             ">N<tspan fill=\"#fff\">1</tspan></text>";
    });
  };
  const QByteArray labels = label(" font-size=\"1\"");
  const QByteArray largeLabels = label(" style=\"font-size:40px\"");
  // Spacing that every text of a group takes.
  QByteArray spacedLabels = labels;
  spacedLabels.insert(spacedLabels.indexOf("<text"), "<g letter-spacing=\"90\">");
  spacedLabels.insert(spacedLabels.indexOf("</svg>"), "</g>");
  const QString text = QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + small);
  const QByteArray utf16 =
      QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  const struct {
    const char *file;
    QByteArray bytes;
    bool read;
  } cases[] = {
      {"small.svg", small, true},  {"transformed.svg", transformed, false}, {"large.svg", large, false},
      {"prolog.svg", prolog, true}, {"utf16.svg", utf16, true},
      {"paths.svg", paths, true},   {"wide-paths.svg", widePaths, false},
      {"unread-paths.svg", unreadPaths, false}, {"mitred-paths.svg", mitredPaths, false},
      {"arc-paths.svg", arcPaths, false}, {"labels.svg", labels, true},
      {"large-labels.svg", largeLabels, false}, {"spaced-labels.svg", spacedLabels, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    WriteBytes(dir + "/" + c.file, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    const QString path = QString::fromStdString(dir + "/" + c.file);
    // A marker file's pictures, and a world's textures (4096 x 4096 pixels
    // in four passes over them).
    for (const int64_t work : {kPictureGroupWork, int64_t(4) * 4096 * 4096}) {
      SCOPED_TRACE(work);
      TPictureBudget budget{kPictureGroupPixels, work, "the test's pictures"};
      TPictureFile file(path);
      file.SetBudget(&budget);
      EXPECT_EQ(file.Format(), "svg");
      EXPECT_EQ(file.Size(), QSize(1024, 1024)) << file.ErrorString().toStdString();
      const QImage picture = file.Read();
      EXPECT_EQ(picture.size(), c.read ? QSize(1024, 1024) : QSize(0, 0)) << file.ErrorString().toStdString();
      if (!c.read) {
        EXPECT_TRUE(file.BudgetRefused());
        EXPECT_EQ(file.ErrorString().toStdString().rfind("drawing it at 1024 x 1024 takes more than the ", 0), 0u);
      }
    }
  }
}

// A TGA picture, whose first bytes an icon file's could be, is a TGA
// picture for its size, its reading and any reason alike.
TEST(PictureFormats, ATgaPictureIsReadAsOne) {
  const std::string dir = TempDir();
  const QString path = Write(dir, {"small.tga", picturegen::Tga(64, 64), {64, 64}, ""});
  TPictureFile file(path);
  EXPECT_EQ(file.Format(), "tga");
  EXPECT_EQ(file.Size(), QSize(64, 64));
  const QImage picture = file.Read();
  ASSERT_EQ(picture.size(), QSize(64, 64)) << file.ErrorString().toStdString();
  EXPECT_EQ(picture.pixel(10, 10), qRgb(0x40, 0x40, 0x40));
  EXPECT_EQ(ReadPictureFile(path).size(), QSize(64, 64));
}

// One hostile picture read first costs the group only what any one
// picture may take: the honest ones after it are read. Pictures shown
// before, read at the size they are kept, cost such a group nothing.
TEST(PictureFormats, AHostilePictureLeavesTheRestTheirBudget) {
  const std::string dir = TempDir();
  QImage picture(1024, 768, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  // Scans that read again what the first read, and scans that each refine
  // one bit of one coefficient (2090 of them, as an encoder may but none
  // does).
  const struct {
    const char *file;
    jpeggen::ScanKind kind;
    size_t scans;
    std::string reason;
    int64_t mostWork;
  } hostiles[] = {
      {"repeated.jpg", jpeggen::kEmpty, 2000,
       "JPEG picture refused: its scan 2 reads again what an earlier scan read, which no encoder writes",
       2 * 1024 * 768},
      {"refined.jpg", jpeggen::kRefined, 2090,
       "decoding it takes more than the 48 passes over its pixels that any picture may take",
       (kMostPicturePasses + 1) * 1024 * 768},
  };
  const QString small = Write(dir, {"small.png", picturegen::Png(64, 64, 2), {64, 64}, ""});
  for (const auto &h : hostiles) {
    WriteBytes(dir + "/" + h.file, jpeggen::ProgressiveJpeg(picture, 90, h.kind, h.scans));
    for (const bool shownBefore : {false, true}) {
      SCOPED_TRACE(std::string(h.file) + (shownBefore ? " shown before" : ""));
      TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures",
                            shownBefore ? int64_t(1) << 26 : 0};
      TPictureFile hostile(QString::fromStdString(dir + "/" + h.file));
      hostile.SetBudget(&budget);
      EXPECT_TRUE(hostile.Read().isNull());
      EXPECT_FALSE(hostile.BudgetRefused());
      EXPECT_EQ(hostile.ErrorString().toStdString(), h.reason);
      // Charged the passes it began, shown before or not: nothing of it is
      // kept.
      EXPECT_GE(budget.Work, kPictureGroupWork - h.mostWork);
      EXPECT_LT(budget.Work, kPictureGroupWork);
      for (int i = 0; i < 20; ++i) {
        TPictureFile honest(small);
        honest.SetBudget(&budget);
        EXPECT_EQ(honest.Read().size(), QSize(64, 64)) << i << honest.ErrorString().toStdString();
      }
    }
  }
  // Shown before and read at the size kept: no pixels charged, and of its
  // work only what reading any picture takes beyond a pass over what it
  // keeps, while what may be kept lasts; past it, what it decoded beyond.
  TPictureBudget kept{0, 2 * kLeastPictureWork, "the saved markers' pictures", 64 * 64 + 32 * 32};
  TPictureFile again(small);
  again.SetBudget(&kept);
  EXPECT_EQ(again.Read().size(), QSize(64, 64));
  EXPECT_EQ(kept.Pixels, 0);
  EXPECT_EQ(kept.Work, 2 * kLeastPictureWork - (kLeastPictureWork - 64 * 64 * PictureWorkPerPixel("png")));
  EXPECT_EQ(kept.Kept, 32 * 32);
  TPictureFile past(small);
  past.SetBudget(&kept);
  EXPECT_TRUE(past.Read().isNull());
  EXPECT_TRUE(past.BudgetRefused());
  EXPECT_EQ(past.ErrorString().toStdString(), "its 64 x 64 pixels are more than the 0 pixels left for the saved "
                                               "markers' pictures");
}

// An XPM picture is charged what its header declares: for each pixel the
// characters that name its colour and the colours it is looked up among,
// and once the table of its colours; a header that cannot be read, or
// declares what the reader does not read, the most any XPM picture is.
TEST(PictureFormats, XpmPicturesAreChargedWhatTheirHeaderDeclares) {
  const std::string dir = TempDir();
  const int64_t most = PictureWorkPerPixel("xpm");
  const int64_t mostTable = kMaxXpmColours * kXpmWorkPerColour;
  const QByteArray start = "/* XPM */\nstatic char *picture[] = {\n";
  const auto header = [&](const QByteArray &values) { return start + "\"" + values + "\",\n\"a c #000000\"\n};\n"; };
  const struct {
    const char *file;
    QByteArray bytes;
    int64_t perPixel; // 0: the most
    int64_t colours;  // of its table
    bool read;        // a whole picture, read against a budget
  } cases[] = {
      {"mono.xpm", picturegen::Xpm(512, 256, 2, 1, true), 3, 2, true},
      {"sixteen.xpm", picturegen::Xpm(512, 256, 16, 1), 7, 16, true},
      {"grey.xpm", picturegen::Xpm(512, 256, 92, 1), 15, 92, true},
      {"palette.xpm", picturegen::Xpm(512, 256, 256, 2), 17, 256, true},
      {"two.xpm", picturegen::Xpm(512, 256, 4096, 2), 29, 4096, true},
      {"three.xpm", picturegen::Xpm(512, 256, 65536, 3), 79, 65536, true},
      {"four.xpm", picturegen::Xpm(512, 256, 4096, 4), 33, 4096, true},
      {"photo.xpm", picturegen::Xpm(512, 256, 262144, 4), 153, 262144, true},
      // Headers alone: white space and a hot spot, on the first line, after
      // a quote in a comment (the reader takes the first quoted string), and
      // the largest tables.
      {"spaced.xpm", header("\t 16\t16  2 1 3 4"), 3, 2, false},
      {"signed.xpm", header("+16 16 2 1"), 3, 2, false},
      {"oneline.xpm", "/* XPM */ \"16 16 2 2\", \"aa c #000000\", \"bb c #ffffff\"};", 5, 2, false},
      {"commented.xpm", start + "/* \"1 1 4 2\" */\n\"16 16 2 1\"\n};", 7, 4, false},
      {"millions.xpm", header("2048 2048 4194304 4"), 457, 4194304, false},
      {"widest.xpm", header("4096 4096 16777216 15"), 799, 16777216, false},
      // Headers that cannot be read.
      {"none.xpm", start + "};\n", 0, 0, false},
      {"empty.xpm", "/* XPM */", 0, 0, false},
      {"word.xpm", header("16 16 two 1"), 0, 0, false},
      {"short.xpm", header("16 16 2"), 0, 0, false},
      {"negative.xpm", header("16 -16 2 1"), 0, 0, false},
      {"nocolours.xpm", header("16 16 0 1"), 0, 0, false},
      {"wrapped.xpm", header("16 16 4294967298 1"), 0, 0, false},
      {"digits.xpm", header("16 16 2 " + QByteArray(300, '0') + "1"), 0, 0, false},
      {"colours.xpm", header("16 16 16777217 4"), 0, 0, false},
      {"chars.xpm", header("16 16 2 16"), 0, 0, false},
      {"nul.xpm", header(QByteArray("16 16 2\0 1", 10)), 0, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = Write(dir, {c.file, c.bytes, {}, ""});
    const TPictureProbe probe = ProbePictureFile(path);
    EXPECT_EQ(probe.Format, "xpm");
    EXPECT_EQ(probe.WorkPerPixel, c.perPixel ? c.perPixel : most);
    EXPECT_EQ(probe.TableWork, c.perPixel ? c.colours * kXpmWorkPerColour : mostTable);
    if (!c.read) continue;
    TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
    TPictureFile file(path);
    file.SetBudget(&budget);
    EXPECT_EQ(file.Read().size(), QSize(512, 256)) << file.ErrorString().toStdString();
    EXPECT_EQ(kPictureGroupWork - budget.Work, 512 * 256 * c.perPixel + c.colours * kXpmWorkPerColour);
  }
  // The most is more than any header that can be read is charged.
  EXPECT_GE(most, 799);
  // A few pixels over a table of a million colours (seconds of its
  // decoder's work for a 16 x 16 picture) are refused before they are read.
  TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
  TPictureFile table(Write(dir, {"table.xpm", header("16 16 1048576 4"), {}, ""}));
  table.SetBudget(&budget);
  EXPECT_EQ(table.Size(), QSize(16, 16));
  EXPECT_TRUE(table.Read().isNull());
  EXPECT_TRUE(table.BudgetRefused());
  EXPECT_EQ(budget.Work, kPictureGroupWork);
}

// Honest 1024 x 1024 XPM pictures of 4096 colours, four characters a pixel,
// each take some 35 million units of a group's work: three are read, and
// the budget refuses the fourth before it is decoded.
TEST(PictureFormats, ManyColourXpmPicturesTakeTheirShareOfAGroupsBudget) {
  const std::string dir = TempDir();
  const QString path = Write(dir, {"colours.xpm", picturegen::Xpm(1024, 1024, 4096, 4), {1024, 1024}, ""});
  TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
  int read = 0;
  for (; read < 40; ++read) {
    TPictureFile file(path);
    file.SetBudget(&budget);
    if (file.Read().isNull()) {
      EXPECT_TRUE(file.BudgetRefused());
      EXPECT_EQ(file.ErrorString().toStdString(),
                "decoding it takes more than the 28442624 pixel passes left for the test's pictures");
      break;
    }
  }
  EXPECT_EQ(read, 3);
  EXPECT_EQ(budget.Work, 28442624);
}

// A dithered 4096 x 4608 picture of two colours, one character a pixel (a
// sonar picture's kind), is read as a marker's picture is: its decoder
// takes a fraction of what a group may, and it is charged so.
TEST(PictureFormats, AFewColourXpmPictureIsReadWithinAGroupsBudget) {
  const std::string dir = TempDir();
  const QString path = Write(dir, {"sonar.xpm", picturegen::Xpm(4096, 4608, 2, 1, true), {4096, 4608}, ""});
  TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
  TPictureFile file(path);
  file.SetBudget(&budget);
  EXPECT_EQ(file.Size(), QSize(4096, 4608));
  file.SetScaledSize({1024, 1152});
  EXPECT_EQ(file.Read().size(), QSize(1024, 1152)) << file.ErrorString().toStdString();
  EXPECT_EQ(budget.Work, kPictureGroupWork - 4096 * 4608 * 3 - 2 * kXpmWorkPerColour);
}

// A 2048 x 2048 JPEG picture whose scan repeats, read first, leaves the
// large honest pictures after it what they need.
TEST(PictureFormats, ALargeHostileJpegLeavesLargePicturesTheirBudget) {
  const std::string dir = TempDir();
  QImage picture(2048, 2048, QImage::Format_RGB32);
  picture.fill(QColor(90, 60, 200));
  WriteBytes(dir + "/hostile.jpg", jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kEmpty, 2000));
  const QString large = Write(dir, {"large.png", picturegen::Png(2048, 2048, 2), {2048, 2048}, ""});
  TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures"};
  TPictureFile hostile(QString::fromStdString(dir + "/hostile.jpg"));
  hostile.SetBudget(&budget);
  hostile.SetScaledSize({1024, 1024});
  EXPECT_TRUE(hostile.Read().isNull());
  for (int i = 0; i < 4; ++i) {
    TPictureFile honest(large);
    honest.SetBudget(&budget);
    honest.SetScaledSize({1024, 1024});
    EXPECT_EQ(honest.Read().size(), QSize(1024, 1024)) << i << " " << honest.ErrorString().toStdString();
  }
}

// Honest progressive JPEG pictures (an encoder's usual ten scans) are read
// twenty to a group, and forty of them read again as pictures shown before
// (the saved markers at a start) all come back.
TEST(PictureFormats, HonestProgressiveJpegsAreRead) {
  const std::string dir = TempDir();
  QImage photo(1024, 1024, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
  WriteBytes(dir + "/photo.jpg", jpeggen::ProgressiveJpeg(photo, 90, jpeggen::kUsual, 10));
  const QString path = QString::fromStdString(dir + "/photo.jpg");
  for (const int count : {20, 40}) {
    SCOPED_TRACE(count);
    const bool shownBefore = count == 40;
    TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the test's pictures",
                          shownBefore ? int64_t(64) << 20 : 0};
    for (int i = 0; i < count; ++i) {
      TPictureFile file(path);
      file.SetBudget(&budget);
      EXPECT_EQ(file.Read().size(), QSize(1024, 1024)) << i << " " << file.ErrorString().toStdString();
    }
  }
}

// The window's icon is read as every picture is: told by its content,
// refused with the reason, held to the sizes an icon is shown at; from a
// file a peer names and from the "Icon" stored for the start alike.
TEST(PictureFormats, TheWindowIconIsReadAsEveryPictureIs) {
  const std::string dir = TempDir();
  const QByteArray oldHome = qgetenv("DROSNA_HOME");
  qputenv("DROSNA_HOME", QByteArray::fromStdString(dir));
  testing_support::TempRegistry registry;
  TRegistryCtrlV4 store;
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  std::vector<picturegen::TCase> cases = picturegen::FormatCases();
  cases.push_back({"big.png", picturegen::Png(4096, 4096, 2), {4096, 4096}, ""});
  for (const picturegen::TCase &c : cases) {
    SCOPED_TRACE(c.File);
    const QString path = Write(dir, c);
    std::string why;
    const QIcon icon = PictureFileIcon(path, &why);
    QWidget form;
    store.WriteString("\\", "Icon", path.toStdString());
    store.LoadFormPlacement(&form, "Main");
    if (c.Reason.empty()) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(LargestSide(icon), std::min(std::max(c.Declared.width(), c.Declared.height()), kMaxIconSide));
      EXPECT_LE(LargestSide(form.windowIcon()), kMaxIconSide);
      EXPECT_FALSE(form.windowIcon().isNull());
    } else {
      EXPECT_TRUE(icon.isNull());
      EXPECT_EQ(why.rfind(c.Reason, 0), 0u) << why;
      EXPECT_TRUE(form.windowIcon().isNull());
    }
  }
  qputenv("DROSNA_HOME", oldHome);
}

// The stored icon is read once, not at every placement of the window (the
// start and every application switch): a placement after the file was
// read takes the icon it gave while the file stays as it was.
TEST(PictureFormats, TheStoredIconIsReadOnce) {
  const std::string dir = TempDir();
  testing_support::TempRegistry registry;
  TRegistryCtrlV4 store;
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  const QString path = Write(dir, {"ship.png", picturegen::Png(64, 64, 2), {64, 64}, ""});
  store.WriteString("\\", "Icon", path.toStdString());
  QWidget first;
  store.LoadFormPlacement(&first, "Main");
  ASSERT_FALSE(first.windowIcon().isNull());
  // Its bytes spoiled behind the store's back, its size and time kept: not
  // read again.
  QFile file(path);
  const QDateTime time = QFileInfo(path).lastModified();
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.write(QByteArray(int(file.size()), 'x'));
  file.flush();
  file.setFileTime(time, QFileDevice::FileModificationTime);
  file.close();
  QWidget second;
  store.LoadFormPlacement(&second, "Main");
  EXPECT_FALSE(second.windowIcon().isNull());
  // Changed (its time), it is read again, and refused.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.setFileTime(time.addSecs(10), QFileDevice::FileModificationTime);
  file.close();
  QWidget third;
  store.LoadFormPlacement(&third, "Main");
  EXPECT_TRUE(third.windowIcon().isNull());
}

} // namespace
