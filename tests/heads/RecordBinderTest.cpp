#include "heads/controls/RecordBinder.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgGrid.h"
#include "heads/controls/RadioGroup.h"
#include "heads/controls/SerialText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using SmallRecord = std::array<uint8_t, 32>;

SmallRecord SmallBytes(std::initializer_list<std::pair<int, uint8_t>> set) {
  SmallRecord r{};
  for (auto [at, v] : set) r[size_t(at)] = v;
  return r;
}

std::string Refusal(const std::function<void()> &store) {
  try {
    store();
  } catch (const ERecordValue &e) {
    return e.what();
  }
  return "";
}

} // namespace

// Each stored form reads its bytes little-endian, with its sign, and writes
// the same bytes back.
TEST(RecordField, StoredFormsReadAndWriteTheirBytes) {
  struct Case {
    TRecordField field;
    std::vector<uint8_t> bytes; // at offset 3
    double value;
    std::vector<uint8_t> without = {}; // a bit field's bytes with its bits cleared
  } cases[] = {
      {rec::U8(3), {0xFE}, 254},
      {rec::S8(3), {0xFE}, -2},
      {rec::U16(3), {0x34, 0x12}, 0x1234},
      {rec::S16(3), {0x00, 0x80}, -32768},
      {rec::U32(3), {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {rec::S32(3), {0xFE, 0xFF, 0xFF, 0xFF}, -2},
      {rec::F32(3), {0x00, 0x00, 0xC0, 0x3F}, 1.5},
      {rec::F64(3), {0, 0, 0, 0, 0, 0, 0xF8, 0xBF}, -1.5},
      {rec::U8(3).Bits(0x0C), {0xF7}, 1, {0xF3}}, // bits 2-3 of 1111 0111
      {rec::U16(3).Bits(0x0180), {0x80, 0x01}, 3, {0x00, 0x00}},
  };
  for (const Case &c : cases) {
    SmallRecord r{};
    std::memcpy(r.data() + 3, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.field.ReadRaw(r), c.value) << c.value;
    SmallRecord w = r;
    for (size_t i = 0; i < c.bytes.size(); ++i) w[3 + i] = c.field.Mask ? c.without[i] : 0xAA;
    c.field.WriteRaw(w, c.value);
    EXPECT_EQ(w, r) << c.value;
  }
  // A field that would pass the record's end reads 0 and writes nothing.
  SmallRecord r{};
  r.fill(7);
  EXPECT_EQ(rec::U32(30).ReadRaw(r), 0);
  rec::U32(30).WriteRaw(r, 1);
  EXPECT_EQ(r[30], 7);
}

// Shown values become stored ones through the scale, rounded halves to
// even; values the field cannot hold are refused with the field's name and
// range, never wrapped or cut to their low bits; clamped fields hold them.
TEST(RecordField, ShownValuesAreCheckedBeforeTheyAreStored) {
  EXPECT_EQ(rec::U16(0).Scaled(0.0001).ToRaw(0.5), 5000);
  EXPECT_EQ(rec::U16(0).Scaled(0.0001).ToRaw(0.12345), 1234); // 1234.5 to even
  EXPECT_EQ(rec::S16(0).ToRaw(-2.5), -2);
  EXPECT_EQ(rec::F64(0).ToRaw(0.1), 0.1);
  EXPECT_EQ(rec::U8(0).Limits(0, 100).Clamped().ToRaw(150), 100);
  EXPECT_EQ(rec::U8(0).Limits(0, 100).Clamped().ToRaw(-5), 0);
  EXPECT_EQ(rec::U8(0).Bits(0x30).ToRaw(3), 3);

  const struct {
    TRecordField field;
    double shown;
    const char *why;
  } refused[] = {
      {rec::S16(0).Named("Tx F"), 40000, "Tx F: 40000 is outside -32768 .. 32767"},
      {rec::U16(0).Named("Slope"), -1, "Slope: -1 is outside 0 .. 65535"},
      {rec::U8(0).Limits(0, 100).Named("Node"), 101, "Node: 101 is outside 0 .. 100"},
      {rec::U8(0).Bits(0x30).Named("Mode"), 4, "Mode: 4 is outside 0 .. 3"},
      {rec::U8(0).Limits(0, 1000).Named("Wide"), 300, "Wide: 300 is outside 0 .. 255"},
      {rec::F32(0).Named("Coef"), 1e39, "Coef: 1E39 is outside -3.40282346638529E38 .. 3.40282346638529E38"},
      {rec::F64(0).Named("Nan"), std::nan(""), "Nan: NAN is not a number"},
  };
  for (const auto &c : refused) EXPECT_EQ(Refusal([&] { c.field.ToRaw(c.shown); }), c.why);
}

// Check boxes tick on any value but 0 and store 1 or 0; a bit field sets or
// clears only its bits; an inverted box shows the opposite.
TEST(RecordBinder, CheckBoxes) {
  QCheckBox whole, bit, inverted;
  TRecordBinder b;
  b.Check(&whole, rec::U8(1)).Check(&bit, rec::U8(2).Bits(0x04)).Check(&inverted, rec::U8(3), true);

  SmallRecord r = SmallBytes({{1, 5}, {2, 0xFB}, {3, 0}});
  b.Load(r);
  EXPECT_TRUE(whole.isChecked());
  EXPECT_FALSE(bit.isChecked());
  EXPECT_TRUE(inverted.isChecked());
  b.Store(r);
  EXPECT_EQ(r, SmallBytes({{1, 1}, {2, 0xFB}, {3, 0}}));

  whole.setChecked(false);
  bit.setChecked(true);
  inverted.setChecked(false);
  b.Store(r);
  EXPECT_EQ(r, SmallBytes({{1, 0}, {2, 0xFF}, {3, 1}}));
}

// Lists show the item of (value - First); a value without an item shows no
// item, or the nearest end where asked, and with no item chosen the stored
// value passes through (it is never replaced by 255).
TEST(RecordBinder, ListsAndValuesTheyDoNotKnow) {
  QComboBox parity, baud;
  parity.addItems({"None", "Odd", "Even", "Mark", "Space"});
  baud.addItems({"4800", "9600", "19200"});
  TRadioGroup speed("Comms Speed", {"Lo Speed", "Hi Speed"});
  TRecordBinder b;
  b.Choice(&parity, rec::U8(0))
      .Choice(&baud, rec::U8(1), {2, TBeyondList::Nearest})
      .Choice(&speed, rec::U8(2));

  SmallRecord r = SmallBytes({{0, 7}, {1, 0}, {2, 9}}); // all three beyond their lists
  b.Load(r);
  EXPECT_EQ(parity.currentIndex(), -1);
  EXPECT_EQ(baud.currentText(), "4800");
  EXPECT_EQ(speed.ItemIndex(), -1);
  b.Store(r);
  EXPECT_EQ(r, SmallBytes({{0, 7}, {1, 2}, {2, 9}}));

  r = SmallBytes({{0, 2}, {1, 200}, {2, 1}});
  b.Load(r);
  EXPECT_EQ(parity.currentText(), "Even");
  EXPECT_EQ(baud.currentText(), "19200");
  EXPECT_EQ(speed.ItemIndex(), 1);

  parity.setCurrentIndex(4);
  QTest::mouseClick(speed.Button(0), Qt::LeftButton);
  b.Store(r);
  EXPECT_EQ(r, SmallBytes({{0, 4}, {1, 4}, {2, 0}}));
}

// Numbers the operator did not touch pass through byte for byte, even where
// the edit cannot show them exactly or they lie beyond the limits; edited
// ones are checked; clamped fields are always held to their limits.
TEST(RecordBinder, NumbersPassThroughUntilEdited) {
  TFloatSpinEdit exact, limited, clamped;
  QLineEdit text;
  TRecordBinder b;
  b.Number(&exact, rec::F64(0).Named("Scale"))
      .Number(&limited, rec::U8(8).Limits(0, 100).Named("Node"))
      .Number(&clamped, rec::U8(9).Limits(0, 100).Clamped())
      .Number(&text, rec::S16(10).Named("Code"));
  EXPECT_EQ(limited.MaxValue(), 100); // the field's limits are the edit's

  SmallRecord r{};
  const double awkward = 0.1 + 0.2 + 1e-12; // beyond the edit's ten decimals
  StoreLE(MutableByteSpan(r), 0, awkward);
  r[8] = 200;
  r[9] = 150;
  StoreLE<int16_t>(r, 10, -300);
  const SmallRecord loaded = r;
  b.Load(r);
  EXPECT_EQ(limited.value(), 200);
  EXPECT_EQ(text.text(), "-300");
  b.Store(r);
  SmallRecord expected = loaded;
  expected[9] = 100;
  EXPECT_EQ(r, expected);

  limited.setValue(120);
  EXPECT_EQ(Refusal([&] { b.Store(r); }), "Node: 120 is outside 0 .. 100");
  limited.setValue(99);
  text.setText("40000");
  EXPECT_EQ(Refusal([&] { b.Store(r); }), "Code: 40000 is outside -32768 .. 32767");
  text.setText("12a");
  EXPECT_EQ(Refusal([&] { b.Store(r); }), "Code: '12a' is not a valid integer value");
  text.setText(" 77 ");
  exact.setValue(2.5);
  b.Store(r);
  EXPECT_EQ(GetLE<double>(r, 0), 2.5);
  EXPECT_EQ(r[8], 99);
  EXPECT_EQ(GetLE<int16_t>(r, 10), 77);
}

// Grid cells hold numbers and pick-list texts; a cell is named by its row
// caption and column heading when the field has no name; a text that is not
// a number stores 0 where the table says so.
TEST(RecordBinder, GridCells) {
  TCfgGrid grid({"Option", "Chan 0", "Chan 1"}, {"Tx F", "TxVolts"});
  grid.SetPickList(1, 1, {"48V", "12V", "18V"});
  QLineEdit loose;
  TRecordBinder b;
  b.Number(&grid, 0, 1, rec::U16(0))
      .Number(&grid, 0, 2, rec::U16(2))
      .Choice(&grid, 1, 1, rec::U8(4))
      .Number(&loose, rec::S16(6), TBadText::Zero);

  SmallRecord r = SmallBytes({{0, 0x10}, {1, 0x27}, {4, 2}});
  b.Load(r);
  EXPECT_EQ(grid.Cell(0, 1), "10000");
  EXPECT_EQ(grid.Cell(1, 1), "18V");
  grid.SetCell(0, 2, "70000");
  EXPECT_EQ(Refusal([&] { b.Store(r); }), "Tx F Chan 1: 70000 is outside 0 .. 65535");
  grid.SetCell(0, 2, "-");
  EXPECT_EQ(Refusal([&] { b.Store(r); }), "Tx F Chan 1: '-' is not a valid integer value");
  grid.SetCell(0, 2, "65535");
  grid.SetCell(1, 1, "12V");
  loose.setText("x");
  b.Store(r);
  EXPECT_EQ(r, SmallBytes({{0, 0x10}, {1, 0x27}, {2, 0xFF}, {3, 0xFF}, {4, 1}}));

  r[4] = 9; // a pick list without the value's item keeps it
  b.Load(r);
  EXPECT_EQ(grid.Cell(1, 1), "");
  b.Store(r);
  EXPECT_EQ(r[4], 9);
}

// Figures worked out from the record show "N/A" where they divide by a
// field that holds 0, never "inf" or "nan".
TEST(RecordBinder, DerivedFiguresShowNotAvailableWhenTheyCannotBeWorkedOut) {
  QLabel rate;
  TRecordBinder b;
  b.Derived(
      &rate, [](ByteSpan r) { return Quotient(1e6, GetLE<uint16_t>(r, 0)); },
      [](double v) { return QString::number(v, 'f', 1) + " Hz"; });
  SmallRecord r = SmallBytes({{0, 8}});
  b.Load(r);
  EXPECT_EQ(rate.text(), "125000.0 Hz");
  b.Load(SmallRecord{});
  EXPECT_EQ(rate.text(), "N/A");
  EXPECT_EQ(Quotient(0.0, 0.0), std::nullopt);
  EXPECT_EQ(Quotient(1e308, 1e-308), std::nullopt);
}

// A length shown as its reciprocal: the stored 0 has none ("N/A") and
// passes through until a value is typed, which stores the nearest whole
// length; a floating-point field holding no number shows "N/A" too.
TEST(RecordBinder, ReciprocalsAndValuesThatCannotBeShown) {
  TFloatSpinEdit bandwidth, coefficient;
  QLineEdit cell;
  TRecordBinder b;
  b.Number(&bandwidth, rec::U32(0).Inverse(1e6).Limits(100, 100000).Named("Bandwidth"))
      .Number(&coefficient, rec::F64(8))
      .Number(&cell, rec::U16(4).Inverse(1000));
  SmallRecord r{};
  StoreLE<uint32_t>(r, 0, 3);
  StoreLE<double>(r, 8, std::nan(""));
  b.Load(r);
  EXPECT_NEAR(bandwidth.value(), 333333.333, 0.001);
  EXPECT_EQ(coefficient.text(), "N/A");
  EXPECT_EQ(cell.text(), "N/A");
  const SmallRecord loaded = r;
  b.Store(r);
  EXPECT_EQ(std::memcmp(r.data(), loaded.data(), r.size()), 0); // NaN bytes as they were

  StoreLE<uint32_t>(r, 0, 0);
  b.Load(r);
  EXPECT_EQ(bandwidth.text(), "N/A");
  b.Store(r);
  EXPECT_EQ(GetLE<uint32_t>(r, 0), 0u);
  bandwidth.setValue(3000); // 333.33 us: the nearest whole length
  coefficient.setValue(1.25);
  b.Store(r);
  EXPECT_EQ(GetLE<uint32_t>(r, 0), 333u);
  EXPECT_EQ(GetLE<double>(r, 8), 1.25);
  bandwidth.setValue(50);
  EXPECT_EQ(Refusal([&] { b.Store(r); }), "Bandwidth: 50 is outside 100 .. 100000");
}

// Fields of newer firmware are left alone, control and bytes, while the
// record's length word does not cover them; check cells, real cells with a
// format and serial numbers.
TEST(RecordBinder, LengthGatesCheckAndRealCellsAndSerials) {
  TFloatSpinEdit duty;
  TCfgGrid grid({"", "X"}, {"On", "Scale"});
  QLineEdit serial;
  TRecordBinder b;
  b.Number(&duty, rec::U8(9).InLength())
      .Check(&grid, 0, 1, rec::U8(10))
      .Number(&grid, 1, 1, rec::F32(12).Shown("%1.7f"))
      .Serial(&serial, rec::U32(16).InLength().Named("Serial"));
  EXPECT_TRUE(grid.IsRealCell(1, 1));
  SmallRecord r = SmallBytes({{4, 9}, {9, 7}, {10, 5}});
  StoreLE<float>(r, 12, 1.0f);
  StoreLE<uint32_t>(r, 16, 1234567);
  duty.setValue(3);
  serial.setText("unchanged");
  b.Load(r);
  EXPECT_EQ(duty.value(), 3);
  EXPECT_EQ(serial.text(), "unchanged");
  EXPECT_TRUE(grid.Checked(0, 1));
  EXPECT_EQ(grid.Cell(1, 1), "1.0000000");
  duty.setValue(4);
  grid.SetChecked(0, 1, false);
  grid.SetCell(1, 1, "-2.5e-3");
  b.Store(r);
  EXPECT_EQ(r[9], 7);
  EXPECT_EQ(r[10], 0);
  EXPECT_EQ(GetLE<float>(r, 12), -0.0025f);
  EXPECT_EQ(GetLE<uint32_t>(r, 16), 1234567u);

  r[4] = 20; // a longer record holds them
  b.Load(r);
  EXPECT_EQ(duty.value(), 7);
  EXPECT_EQ(serial.text(), "12345-67");
  serial.setText("999");
  b.Store(r);
  EXPECT_EQ(GetLE<uint32_t>(r, 16), 999u);
  serial.setText("1-2-3");
  EXPECT_EQ(Refusal([&] { b.Store(r); }), "Serial: '1-2-3' is not a valid serial number");
  grid.SetCell(1, 1, "1e");
  serial.setText("999");
  EXPECT_EQ(Refusal([&] { b.Store(r); }), "Scale X: '1e' is not a valid number");
}

// Serial numbers of 999999 and more read as hundreds with "-" for the point.
TEST(SerialText, BothWays) {
  const struct {
    uint32_t value;
    const char *text;
  } cases[] = {{0, "0"}, {999998, "999998"}, {999999, "9999-99"}, {1234567, "12345-67"},
               {12345678, "123456-78"}, {1000000, "10000-00"}, {4294967295u, "42949672-95"}};
  for (const auto &c : cases) {
    EXPECT_EQ(SerialToText(c.value), c.text);
    EXPECT_EQ(TextToSerial(c.text), c.value) << c.text;
  }
  EXPECT_EQ(TextToSerial("12345-6"), 1234560u);
  EXPECT_EQ(TextToSerial(" 42 "), 42u);
  for (const char *bad : {"", "x", "1-2-3", "-", "4294967296", "42949672-96", "1.5"})
    EXPECT_EQ(TextToSerial(bad), std::nullopt) << bad;
}
