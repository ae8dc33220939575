// Registry tree transfer: version 5 text written and read byte for byte,
// 16-bit files, deletions, check-only parses, the in-memory model, and
// imports held to their subtree.

#include "core/settings/RegTransfer.h"

#include "TestSupport.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <set>

using platform::RegRoot;
using platform::RegValue;

namespace {

// Drives registry text through in-memory streams and files into a temporary registry, and compares
// what comes back byte by byte. The fixture's Import puts the text in a stream, rewinds it and
// hands it over with a scope, the subtree that writes are held to; Export turns a key back into
// text. Values are planted with Raw and inspected with Get, so neither side leans on the transfer
// code. Callbacks are copied into Event records, which turns their order into a plain vector
// comparison. Each test gets its own fixture, but the steps within a test build on each other.
struct Event {
  int code;
  std::string path, name, data;
  uint32_t type;
  bool operator==(const Event &) const = default;
};

// Prints the data as a byte count because it may hold zero and control bytes. It must stay in the
// namespace of Event, where the test library finds it by argument lookup when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Event &e) {
  return os << "{" << e.code << " " << e.path << " '" << e.name << "' " << e.data.size() << "B t" << e.type << "}";
}

class RegTransfer : public ::testing::Test, protected testing_support::TempRegistry {
protected:
  // A zero handle means there is no such key, so this also serves to prove that a refused or
  // check-only import created nothing.
  bool Has(const std::string &path, RegRoot root = RegRoot::CurrentUser) { return registry->OpenKey(root, path) != 0; }

  // Uses EXPECT because ASSERT cannot return from a function with a result; after a failed export
  // the caller still compares whatever text was written. The result is a copy, since the stream
  // ends with this call.
  std::string Export(const std::string &path) {
    TRegMemStream s;
    EXPECT_EQ(RegExportKeyToStream(&s, RegRoot::CurrentUser, path), 0);
    return std::string(s.Data());
  }
  // The default arguments give a writing import under the current user with no callback. A null
  // events leaves the callback empty, which the import has to accept.
  int Import(std::string_view text, const std::string &scopePath, std::vector<Event> *events = nullptr,
             bool checkOnly = false, RegRoot scopeRoot = RegRoot::CurrentUser) {
    TRegMemStream s;
    s.Write(text);
    // Writing leaves the position behind the text, and the import reads from the position on.
    // Without the rewind it would find an empty stream.
    s.SetPosition(0);
    const TRegImportScope scope{scopeRoot, scopePath};
    TRegEventCallback cb;
    if (events)
      cb = [events](int code, const TRegEvent &e, void *user) {
        // The pointer is a mere marker and is not dereferenced; it has to come through each call
        // unchanged.
        EXPECT_EQ(user, reinterpret_cast<void *>(0x1234));
        // Data is copied by pointer and size, so zero bytes inside it survive. The root name is
        // kept as reported, which lets a test see that the file's own spelling is passed on.
        events->push_back(Event{code, e.RootName + "\\" + e.KeyPath, e.ValueName,
                                std::string(reinterpret_cast<const char *>(e.Data), e.DataSize), e.ValueType});
        // True keeps the events coming; a false answer would end the reporting but not the import.
        return true;
      };
    // The scope is dropped only for a check-only parse with an empty path. A writing import with
    // an empty path still passes a scope, because one without any is answered with 87.
    return RegImportStream(&s, checkOnly && scopePath.empty() ? nullptr : &scope, cb, reinterpret_cast<void *>(0x1234),
                           checkOnly);
  }
};

// Gives the bytes 0 to n - 1, so a lost, doubled or swapped byte shows by its value. Binary(40)
// ends in 0x27, the last pair of the wrapped list below.
std::string Binary(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(i);
  return s;
}

// The byte-exact form of the tree planted below. The long name takes 42 characters with its quotes
// and "=hex:", so 12 pairs of 3 and the backslash end the line at 79. A continuation has 2 spaces,
// 25 pairs and the backslash, 78 in all; 12 + 25 + 3 pairs make the 40 bytes. Strings of kind
// hex(2) and hex(7) are written as 16-bit units, twice their stored size.
const std::string kGolden = "Windows Registry Editor Version 5.00\r\n"
                            "\r\n"
                            "[HKEY_CURRENT_USER\\SOFTWARE\\Jobs\\Job1]\r\n"
                            "@=\"default\"\r\n"
                            "\"Say \\\"hi\\\"\\\\now\"=\"C:\\\\x \\\"q\\\"\"\r\n"
                            "\"Empty\"=\"\"\r\n"
                            "\"Exp\"=hex(2):61,00,62,00,63,00,00,00\r\n"
                            "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                            "\"Count\"=dword:000000ff\r\n"
                            "\"ThisIsAVeryLongValueNameForWrapping\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,\\\r\n"
                            "  0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,\\\r\n"
                            "  25,26,27\r\n"
                            "\"Q\"=hex(b):01,02,03,04,05,06,07,08\r\n"
                            "\"N\"=hex(0):\r\n"
                            "\r\n"
                            "[HKEY_CURRENT_USER\\SOFTWARE\\Jobs\\Job1\\Sub]\r\n"
                            "\"x\"=dword:12345678\r\n";

} // namespace

TEST_F(RegTransfer, ExportAndImportEveryValueTypeByteForByte) {
  const std::string job = "SOFTWARE\\Jobs\\Job1";
  // The length is given because a string made from the bare literal would stop at the zero. Here 7
  // letters and the terminator make 8 stored bytes.
  Raw(job, "", platform::regString, std::string("default\0", 8));
  Raw(job, "Say \"hi\"\\now", platform::regString, std::string("C:\\x \"q\"\0", 9));
  // Stored without even a terminator. It is exported as "" like a string of one zero byte, so the
  // way back cannot restore the difference.
  Raw(job, "Empty", platform::regString, "");
  Raw(job, "Exp", platform::regExpandString, std::string("abc\0", 4));
  Raw(job, "Multi", platform::regMultiString, std::string("a\0b\0\0", 5));
  // Stored lowest byte first: FF 00 00 00 is written as dword:000000ff, and the 78 56 34 12
  // further down as dword:12345678.
  Raw(job, "Count", platform::regDWord, std::string("\xFF\0\0\0", 4));
  Raw(job, "ThisIsAVeryLongValueNameForWrapping", platform::regBinary, Binary(40));
  Raw(job, "Q", platform::regQWord, "\x01\x02\x03\x04\x05\x06\x07\x08");
  Raw(job, "N", platform::regNone, "");
  Raw(job + "\\Sub", "x", platform::regDWord, "\x78\x56\x34\x12");
  // A fatal check, because the imports below start from this text and would prove little if the
  // export differed from it.
  ASSERT_EQ(Export(job), kGolden);
  // Backslashes around the path must not reach the key line or change which key is found.
  EXPECT_EQ(Export("\\" + job + "\\"), kGolden);

  // 8-bit and 16-bit files read back to the same tree.
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "16-bit" : "8-bit");
    TRegMemStream s;
    s.Write(kGolden);
    const std::string file = dir + (wide ? "/wide.reg" : "/narrow.reg");
    // The position still stands at the end of the text here; saving writes the whole stream
    // regardless, as the import of the file shows.
    s.SaveToFile(file, wide);
    // The old values have to go first, or they would satisfy the checks even if the import wrote
    // nothing. This removes the scope key too, so the import has to create it again.
    ASSERT_EQ(registry->DeleteTree(registry->OpenKey(RegRoot::CurrentUser, "SOFTWARE\\Jobs")), platform::regOk);
    const TRegImportScope scope{RegRoot::CurrentUser, "SOFTWARE\\Jobs"};
    ASSERT_EQ(RegImportFile(file, &scope, nullptr, nullptr, false), 0);
    EXPECT_EQ(Export(job), kGolden);
    EXPECT_EQ(Get(job, "Exp").type, platform::regExpandString);
    // The 8 bytes of hex(2) are narrowed back to the 4 that were stored.
    EXPECT_EQ(Get(job, "Exp").data, std::string("abc\0", 4));
    EXPECT_EQ(Get(job, "Multi").data, std::string("a\0b\0\0", 5));
    EXPECT_EQ(Get(job, "Empty").data, std::string("\0", 1)); // read back as a string and its zero byte
  }
}

TEST_F(RegTransfer, SixteenBitFilesAndHighCharacters) {
  // Windows-1252 bytes beyond ASCII survive the 16-bit file and the
  // widened expandable strings.
  Raw("J", "T\xE9l\xE9", platform::regString, std::string("\x80 \xE9\0", 4));
  Raw("J", "E", platform::regExpandString, std::string("\x80\xE9\0", 3));
  const std::string text = Export("J");
  // The hex list widens each byte by adding a zero: 0x80 becomes 80,00. Quoted text in the 16-bit
  // file is converted by character instead, so the same byte appears there as AC 20.
  EXPECT_NE(text.find("\"E\"=hex(2):80,00,e9,00,00,00\r\n"), std::string::npos);
  TRegMemStream s;
  s.Write(text);
  const std::string file = dir + "/w.reg";
  s.SaveToFile(file, true);
  // Read with QFile and not with the stream under test, so that a mistake made alike in saving and
  // loading cannot hide.
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // FF FE, then "W" "i" "n" ... as 16-bit units; the euro sign is U+20AC.
  EXPECT_EQ(bytes.left(8), QByteArray("\xFF\xFEW\0i\0n\0", 8));
  EXPECT_TRUE(bytes.contains(QByteArray("\xAC\x20 \0\xE9\0", 6)));
  ASSERT_EQ(registry->DeleteTree(registry->OpenKey(RegRoot::CurrentUser, "J")), platform::regOk);
  const TRegImportScope scope{RegRoot::CurrentUser, "J"};
  ASSERT_EQ(RegImportFile(file, &scope, nullptr, nullptr, false), 0);
  // The name was stored with a capital T and small l. Both differ here in ASCII case and still
  // match, while the high bytes are given exactly.
  EXPECT_EQ(Get("J", "t\xE9L\xE9").data, std::string("\x80 \xE9\0", 4));
  EXPECT_EQ(Get("J", "T\xC9l\xE9").type, 999u); // names ignore the case of ASCII letters only
  EXPECT_EQ(Get("J", "E").data, std::string("\x80\xE9\0", 3));
  // With true the conversion ends at the first zero unit, so the X behind it is lost. With false,
  // as in the next line, zero units are kept as zero bytes.
  EXPECT_EQ(WideToAnsi(std::string("A\0\x3A\x26\x00\x00X\0", 8), true), "A?"); // U+263A has no 8-bit form
  EXPECT_EQ(WideToAnsi(std::string("A\0\0\0B\0", 6), false), std::string("A\0B", 3));
}

TEST_F(RegTransfer, DeletionsAndEvents) {
  Raw("S\\Old", "a", platform::regString, std::string("1\0", 2));
  // Two levels below the deleted key, so that the order in which a subtree is taken down can be
  // seen.
  Raw("S\\Old\\Child\\Grand", "b", platform::regString, std::string("2\0", 2));
  Raw("S\\Keep", "gone", platform::regString, std::string("3\0", 2));
  Raw("S\\Keep", "stays", platform::regString, std::string("4\0", 2));
  const std::string text = "Windows Registry Editor Version 5.00\r\n"
                           "\r\n"
                           "[-HKEY_CURRENT_USER\\S\\Old]\r\n"
                           "\"ignored\"=\"value of a deleted key\"\r\n"
                           "\r\n"
                           "[-HKEY_CURRENT_USER\\S\\NeverWas]\r\n"
                           "\r\n"
                           "[HKEY_CURRENT_USER\\S\\Keep]\r\n"
                           "\"gone\"=-\r\n"
                           "\"missing\"=-\r\n"
                           "@=dword:00000007\r\n"
                           "\r\n"
                           "[hkey_current_user\\S\\New]\r\n"
                           "\"v\"=hex:01,02\r\n";
  // Check-only: every change reported, nothing written.
  std::vector<Event> events;
  // The empty path makes Import pass no scope at all, which a check-only parse accepts.
  ASSERT_EQ(Import(text, "", &events, true), 0);
  // The deleted subtree is reported deepest key first with code 5, then the named key with 2. Code
  // 1 marks a key that would be new and 0 one that exists; 3 is a value set, 4 a value removed.
  // NeverWas and "missing" give no event, since there is nothing to delete.
  const std::vector<Event> reported = {
      {5, "HKEY_CURRENT_USER\\S\\Old\\Child\\Grand", "", "", 0},
      {5, "HKEY_CURRENT_USER\\S\\Old\\Child", "", "", 0},
      {2, "HKEY_CURRENT_USER\\S\\Old", "", "", 0},
      {3, "HKEY_CURRENT_USER\\S\\Old", "ignored", std::string("value of a deleted key\0", 23), 1},
      {0, "HKEY_CURRENT_USER\\S\\Keep", "", "", 0},
      {4, "HKEY_CURRENT_USER\\S\\Keep", "gone", "", 0},
      {3, "HKEY_CURRENT_USER\\S\\Keep", "", std::string("\x07\0\0\0", 4), 4},
      {1, "hkey_current_user\\S\\New", "", "", 0},
      {3, "hkey_current_user\\S\\New", "v", "\x01\x02", 3},
  };
  EXPECT_EQ(events, reported);
  // The registry is unchanged, which the real import below depends on: it needs the same starting
  // tree to give the same events.
  EXPECT_TRUE(Has("S\\Old\\Child\\Grand"));
  EXPECT_FALSE(Has("S\\New"));
  EXPECT_EQ(Get("S\\Keep", "gone").data, std::string("3\0", 2));

  // For real.
  events.clear();
  ASSERT_EQ(Import(text, "S", &events), 0);
  EXPECT_FALSE(Has("S\\Old"));
  EXPECT_FALSE(Has("S\\NeverWas"));
  EXPECT_EQ(Get("S\\Keep", "gone").type, 999u);
  EXPECT_EQ(Get("S\\Keep", "stays").data, std::string("4\0", 2));
  EXPECT_EQ(Get("S\\Keep", "").data, std::string("\x07\0\0\0", 4));
  EXPECT_EQ(Get("S\\New", "v").data, "\x01\x02");
  ASSERT_EQ(events.size(), 8u); // as reported, without the deleted key's value
  // Indexes 0 to 2 are Grand, Child and Old. With the value of the deleted key gone from the list,
  // Keep moves up from 4 to 3 and New from 7 to 6.
  EXPECT_EQ(events[3], (Event{0, "HKEY_CURRENT_USER\\S\\Keep", "", "", 0}));
  EXPECT_EQ(events[6], (Event{1, "hkey_current_user\\S\\New", "", "", 0}));

  // A callback that answers false hears nothing more; the import goes on.
  int heard = 0;
  TRegMemStream s;
  // This text has no version line, and the import takes it all the same.
  s.Write("[HKEY_CURRENT_USER\\S\\A]\r\n\"a\"=\"1\"\r\n[HKEY_CURRENT_USER\\S\\B]\r\n\"b\"=\"2\"\r\n");
  s.SetPosition(0);
  const TRegImportScope scope{RegRoot::CurrentUser, "S"};
  // Two new keys with a value each would give four events. The callback answers true to the first
  // and false to the second, so the count stops at 2 while B and its value are still written.
  EXPECT_EQ(RegImportStream(
                &s, &scope, [&](int, const TRegEvent &, void *) { return ++heard < 2; }, nullptr, false),
            0);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(Get("S\\B", "b").data, std::string("2\0", 2));
}

TEST_F(RegTransfer, ImportsStayInsideTheirSubtree) {
  // This value lies above the scope used below and is the witness: several of the texts try to
  // replace it.
  Raw("SOFTWARE\\Brekkanso\\Drosna", "CmdLine", platform::regString, std::string("safe\0", 5));
  // The scope is matched by whole key names and by root. NavJobsX starts with the letters of
  // NavJobs but is a sibling, and a path that fits under another root is refused as well.
  const struct {
    const char *what;
    std::string text;
    RegRoot scopeRoot;
  } cases[] = {
      {"sibling key", "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna]\r\n\"CmdLine\"=\"+evil\"\r\n",
       RegRoot::CurrentUser},
      {"prefix that is not a parent",
       "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobsX]\r\n\"a\"=\"b\"\r\n", RegRoot::CurrentUser},
      {"other root", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\J]\r\n\"a\"=\"b\"\r\n",
       RegRoot::CurrentUser},
      {"root itself", "[HKEY_CURRENT_USER]\r\n\"CmdLine\"=\"+evil\"\r\n", RegRoot::CurrentUser},
      {"deleting outside", "[-HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna]\r\n", RegRoot::CurrentUser},
      {"scope of another root", "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\J]\r\n",
       RegRoot::LocalMachine},
      {"after a key inside",
       "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\J]\r\n\"ok\"=\"1\"\r\n\r\n"
       "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna]\r\n\"CmdLine\"=\"+evil\"\r\n",
       RegRoot::CurrentUser},
  };
  // The registry is not reset between cases, so a stray write would show in the later ones too.
  // The last case writes J before it meets the key outside; the refusal does not take that back.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Import(c.text, "SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs", nullptr, false, c.scopeRoot), 5);
    EXPECT_EQ(Get("SOFTWARE\\Brekkanso\\Drosna", "CmdLine").data, std::string("safe\0", 5));
    EXPECT_FALSE(Has("SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobsX"));
    EXPECT_FALSE(Has("SOFTWARE", RegRoot::LocalMachine));
  }
  // A key inside is written, whatever the spelling of its path.
  EXPECT_EQ(Get("SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\J", "ok").data, std::string("1\0", 2));
  // ".." is only a name in a key path: the key lies inside.
  EXPECT_EQ(Import("[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\..\\..]\r\n\"CmdLine\"=\"x\"\r\n",
                   "SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs"),
            0);
  // Were ".." resolved, two steps up from NavJobs would lead to this very key and replace the
  // value.
  EXPECT_EQ(Get("SOFTWARE\\Brekkanso\\Drosna", "CmdLine").data, std::string("safe\0", 5));
  EXPECT_EQ(Get("SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\..\\..", "CmdLine").data, std::string("x\0", 2));
  // Case, a doubled backslash and a trailing one differ between file and scope, yet both name the
  // same key. A dword may also have fewer than eight digits.
  EXPECT_EQ(Import("[HKEY_CURRENT_USER\\software\\\\BREKKANSO\\Drosna\\navv4\\NavJobs\\J\\]\r\n\"x\"=dword:1\r\n",
                   "\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\"),
            0);
  EXPECT_EQ(Get("SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\J", "x").data, std::string("\x01\0\0\0", 4));
  // Without a scope nothing is imported at all.
  TRegMemStream s;
  s.Write("[HKEY_CURRENT_USER\\X]\r\n");
  s.SetPosition(0);
  EXPECT_EQ(RegImportStream(&s, nullptr, nullptr, nullptr, false), 87);
  EXPECT_FALSE(Has("X"));
}

TEST_F(RegTransfer, MalformedAndOddText) {
  // Status 11 marks text that is refused. Lines that begin with neither a key, a quote nor @ are
  // passed over instead, and a text that breaks off inside a hex list still counts as complete.
  const struct {
    const char *what;
    std::string text;
    int status;
  } cases[] = {
      {"lines before the first key and odd lines are ignored",
       "junk\r\n\"a\"=\"outside\"\r\n[HKEY_CURRENT_USER\\M\\A]\r\n; comment\r\n  \"indented\"=\"x\"\r\n\"v\"=\"1\"\r\n",
       0},
      {"text ends inside a hex list", "[HKEY_CURRENT_USER\\M\\B]\r\n\"h\"=hex:01,02,", 0},
      {"text ends inside a byte", "[HKEY_CURRENT_USER\\M\\C]\r\n\"h\"=hex:01,0", 0},
      {"LF line ends", "[HKEY_CURRENT_USER\\M\\D]\n\"d\"=dword:0000000a\n\"s\"=\"t\"\n", 0},
      {"unknown root", "[HKEY_NOWHERE\\M]\r\n", 11},
      {"key line without bracket", "[HKEY_CURRENT_USER\\M\\E\r\n", 11},
      {"name without closing quote", "[HKEY_CURRENT_USER\\M\\F]\r\n\"v=\"1\r\n", 11},
      {"bad digit pair", "[HKEY_CURRENT_USER\\M\\G]\r\n\"ok\"=\"1\"\r\n\"h\"=hex:0g\r\n\"later\"=\"2\"\r\n", 11},
      {"dword without digits", "[HKEY_CURRENT_USER\\M\\H]\r\n\"d\"=dword:\r\n", 11},
      {"dword too long", "[HKEY_CURRENT_USER\\M\\H]\r\n\"d\"=dword:123456789\r\n", 11},
      {"unknown type", "[HKEY_CURRENT_USER\\M\\H]\r\n\"d\"=qword:1\r\n", 11},
      {"deleting the root", "[-HKEY_CURRENT_USER]\r\n", 11},
      {"a value's = on the line after its name", "[HKEY_CURRENT_USER\\M\\I]\r\n\"v\"\r\n=\"1\"\r\n", 11},
      {"a default value without =", "[HKEY_CURRENT_USER\\M\\J]\r\n@\r\n\"w\"=\"2\"\r\n", 11},
  };
  // The cases share one registry and use different keys where their result is checked afterwards.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Import(c.text, "M"), c.status);
  }
  EXPECT_EQ(Get("M\\A", "v").data, std::string("1\0", 2));
  // The spaces before the quote make it one of the ignored lines, not a value.
  EXPECT_EQ(Get("M\\A", "indented").type, 999u);
  EXPECT_FALSE(Has("M\\A\\x"));
  EXPECT_EQ(Get("M\\B", "h").data, "\x01\x02");
  // The list ended in the single digit 0. The half byte is dropped and the 01 before it is kept.
  EXPECT_EQ(Get("M\\C", "h").data, "\x01");
  EXPECT_EQ(Get("M\\D", "d").data, std::string("\x0A\0\0\0", 4));
  EXPECT_EQ(Get("M\\D", "s").data, std::string("t\0", 2));
  // What came before the bad line stays; what follows it does not.
  EXPECT_EQ(Get("M\\G", "ok").data, std::string("1\0", 2));
  EXPECT_EQ(Get("M\\G", "later").type, 999u);
  // Imports that stop halfway must leave the registry itself consistent, not just the values
  // checked above.
  EXPECT_TRUE(registry->CheckIntegrity());
}

TEST_F(RegTransfer, StreamsAndExportFailures) {
  EXPECT_EQ(RegStreamBegin(nullptr, true), 87);
  EXPECT_EQ(RegExportKeyToStream(nullptr, RegRoot::CurrentUser, "X"), 87);
  {
    TRegMemStream s;
    EXPECT_EQ(RegStreamBegin(&s, true), 0);
    // The second call asks for the other header, but the stream already has one, so it succeeds
    // and writes nothing.
    EXPECT_EQ(RegStreamBegin(&s, false), 0); // once per stream
    EXPECT_EQ(s.Data(), "REGEDIT4\r\n");
    Raw("E", "a", platform::regDWord, std::string(4, '\0'));
    EXPECT_EQ(RegExportKeyToStream(&s, RegRoot::CurrentUser, "E"), 0);
    EXPECT_EQ(s.Data(), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\E]\r\n\"a\"=dword:00000000\r\n");
    // Taken before the two failing exports: a missing key or root must not leave a header or half
    // a key in the text.
    const size_t before = s.Size();
    EXPECT_EQ(RegExportKeyToStream(&s, RegRoot::CurrentUser, "Missing"), 2);
    EXPECT_EQ(RegExportKeyToStream(&s, RegRoot::None, "E"), 6);
    EXPECT_EQ(s.Size(), before);
    // Ends the stream's "header written" state without touching its text, so the next call appends
    // a second header behind the first part.
    RegStreamEnd(&s);
    // The stream is begun again and goes out of scope in that state, which sets up the check on
    // the new stream below.
    EXPECT_EQ(RegStreamBegin(&s, false), 0);
    EXPECT_EQ(s.Data().substr(before), "Windows Registry Editor Version 5.00\r\n");
  }
  // A new stream (perhaps at the same address) starts without a header.
  TRegMemStream fresh;
  EXPECT_EQ(RegExportKeyToStream(&fresh, RegRoot::CurrentUser, "E"),
            0); // not begun: the version 5 header comes first
  EXPECT_EQ(fresh.Data().substr(0, 38), "Windows Registry Editor Version 5.00\r\n");
  // Growth of the stream's buffer.
  TRegMemStream g;
  g.Write(std::string(10, 'x'));
  // A small stream gets 65535 bytes to spare beyond the size needed.
  EXPECT_EQ(g.Capacity(), 10u + 65535u);
  g.Write(std::string(100000, 'y'));
  // This write exceeds the 65545 bytes held so far. At the larger size a quarter is added instead:
  // 100010 / 4 = 25002, rounded down.
  EXPECT_EQ(g.Capacity(), 100010u + 25002u);
  char buf[4];
  // Position 8 is two bytes before the seam of the two writes, so the read shows that growth kept
  // the old content and joined the new to it.
  g.SetPosition(8);
  EXPECT_EQ(g.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "xxyy");
  EXPECT_EQ(RootKeyNameOf(RegRoot::PerformanceData), "HKEY_PERFORMANCE_DATA");
  EXPECT_EQ(RootKeyByName("hkey_dyn_data"), RegRoot::DynData);
  EXPECT_EQ(RootKeyByName("HKEY"), RegRoot::None);
}

TEST_F(RegTransfer, HashTable) {
  // The second argument is the bucket count. Spellings that differ in case must share a bucket, or
  // Find could not match them.
  EXPECT_EQ(TRegHash<int>::Hash("ab", 23), TRegHash<int>::Hash("AB", 23));
  EXPECT_LT(TRegHash<int>::Hash("", 61), 61u);
  // Names of one length that differ in their digits use every bucket (a sum
  // of the bytes put them into a few dozen, and every lookup walked long
  // chains).
  std::set<uint32_t> used;
  // Value0000 to Value0609 have nine characters each, ten names for each of the 61 buckets on
  // average.
  for (int i = 0; i < 610; ++i)
    used.insert(TRegHash<int>::Hash(QString("Value%1").arg(i, 4, 10, QChar('0')).toStdString(), 61));
  EXPECT_EQ(used.size(), 61u);

  // Three buckets force names to share one and make the table grow in the second half.
  TRegHash<int> h(3);
  int a = 1, b = 2, c = 3;
  h.Add("Alpha", &a);
  h.Add("beta", &b);
  h.Add("ALPHA", &c); // replaces
  // Addresses are compared, not numbers: the table hands back the pointer it was given.
  EXPECT_EQ(h.Find("alpha"), &c);
  EXPECT_EQ(h.Find("BETA"), &b);
  EXPECT_EQ(h.Find("gamma"), nullptr);
  h.Clear();
  EXPECT_EQ(h.Find("beta"), nullptr);

  // The table grows with its names and keeps every one of them.
  std::vector<int> objects(5000);
  for (int i = 0; i < 5000; ++i) h.Add("Key" + std::to_string(i), &objects[size_t(i)]);
  // The count starts anew after Clear, so the names added before it are not included.
  EXPECT_EQ(h.Count(), 5000u);
  EXPECT_GE(h.BucketCount(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(h.Find("KEY" + std::to_string(i)), &objects[size_t(i)]) << i;
}

TEST_F(RegTransfer, RegFileModelLoadsSortsAndApplies) {
  Raw("JobsRoot\\Old", "x", platform::regString, std::string("1\0", 2));
  // Must be there before the load. A "-" for a value the registry does not have is left out of the
  // model, as the unnamed one shows.
  Raw("JobsRoot\\Keep", "drop", platform::regString, std::string("1\0", 2));
  const std::string file = dir + "/Job.reg";
  TRegMemStream s;
  s.Write("Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_CURRENT_USER\\JobsRoot\\b]\r\n\"z\"=\"1\"\r\n\"a\"=dword:00000002\r\n\"z\"=\"3\"\r\n\r\n"
          "[HKEY_CURRENT_USER\\JobsRoot\\A]\r\n@=hex:05\r\n\r\n"
          "[-HKEY_CURRENT_USER\\JobsRoot\\Old]\r\n\r\n"
          "[HKEY_CURRENT_USER\\JobsRoot\\Keep]\r\n\"drop\"=-\r\n@=-\r\n");
  // Saved as 16-bit text, so the model's load has to recognise that form as well.
  s.SaveToFile(file, true);
  TRegFile model;
  model.LoadFromFile(file);
  // Nothing written by loading.
  EXPECT_FALSE(Has("JobsRoot\\b"));
  EXPECT_TRUE(Has("JobsRoot\\Old"));
  ASSERT_EQ(model.Keys().size(), 4u);
  // Sorted without regard to case: by plain bytes, Keep would stand before b.
  EXPECT_EQ(model.Keys()[0]->FullPath(), "HKEY_CURRENT_USER\\JobsRoot\\A");
  EXPECT_EQ(model.Keys()[1]->FullPath(), "HKEY_CURRENT_USER\\JobsRoot\\b");
  EXPECT_EQ(model.Keys()[2]->FullPath(), "HKEY_CURRENT_USER\\JobsRoot\\Keep");
  EXPECT_TRUE(model.Keys()[3]->Deleted);
  const TRegKey *b = model.FindKey(RegRoot::CurrentUser, "jobsroot\\B");
  ASSERT_NE(b, nullptr);
  // The second "z" replaces the data of the first but not its place, which is why the saved text
  // lists z before a.
  ASSERT_EQ(b->Values().size(), 2u);
  EXPECT_EQ(b->FindValue("Z")->Data, std::string("3\0", 2));
  EXPECT_EQ(model.FindKey(RegRoot::LocalMachine, "JobsRoot\\b"), nullptr);
  // The unnamed value had nothing to delete, so it is not in the model.
  EXPECT_EQ(model.Keys()[2]->Values().size(), 1u);

  TRegMemStream out;
  model.SaveToStream(out);
  EXPECT_EQ(out.Data(), "Windows Registry Editor Version 5.00\r\n"
                        "\r\n[HKEY_CURRENT_USER\\JobsRoot\\A]\r\n@=hex:05\r\n"
                        "\r\n[HKEY_CURRENT_USER\\JobsRoot\\b]\r\n\"z\"=\"3\"\r\n\"a\"=dword:00000002\r\n"
                        "\r\n[HKEY_CURRENT_USER\\JobsRoot\\Keep]\r\n\"drop\"=-hex(0):\r\n"
                        "\r\n[-HKEY_CURRENT_USER\\JobsRoot\\Old]\r\n"
                        "\r\n");
  ASSERT_EQ(model.Apply(TRegImportScope{RegRoot::CurrentUser, "JobsRoot"}), 0);
  EXPECT_EQ(Get("JobsRoot\\b", "z").data, std::string("3\0", 2));
  EXPECT_EQ(Get("JobsRoot\\A", "").data, "\x05");
  EXPECT_FALSE(Has("JobsRoot\\Old"));
  EXPECT_EQ(Get("JobsRoot\\Keep", "drop").type, 999u);
  // Applied under a scope that does not hold it: refused.
  EXPECT_EQ(model.Apply(TRegImportScope{RegRoot::CurrentUser, "JobsRoot\\A"}), 5);

  // A deleted unnamed value keeps its "-" in the model's text.
  TRegFile unnamed;
  // Marked by hand, since loading would keep such a value only if the registry had it. Apply has
  // to remove the byte 05 written above.
  unnamed.FindOrAddKey(RegRoot::CurrentUser, "JobsRoot\\A")->AddValue("", nullptr, 0, 0)->Deleted = true;
  ASSERT_EQ(unnamed.Apply(TRegImportScope{RegRoot::CurrentUser, "JobsRoot"}), 0);
  EXPECT_EQ(Get("JobsRoot\\A", "").type, 999u);

  TRegFile empty;
  EXPECT_EQ(empty.Apply(TRegImportScope{RegRoot::CurrentUser, "JobsRoot"}), 0);
  // Caught by hand because both the code and the text are checked; EXPECT_THROW would test the
  // type alone.
  try {
    model.LoadFromFile(dir + "/missing.reg");
    FAIL() << "no error";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.Code, 2);
    EXPECT_STREQ(e.what(), "The system cannot find the file specified.");
  }
  // The model held four keys before this load. A failed load leaves it empty, not with its former
  // content.
  EXPECT_TRUE(model.Keys().empty());
  // Emptied and rewound for reuse; the position would otherwise still stand where the old text
  // ended.
  s.SetSize(0);
  s.SetPosition(0);
  s.Write("[HKEY_CURRENT_USER\\JobsRoot\\Z]\r\n\"a\"=hex:0g\r\n");
  s.SaveToFile(file);
  EXPECT_THROW(model.LoadFromFile(file), EOSError);
  // Key Z came before the bad digit pair, but nothing of a half-read file stays in the model.
  EXPECT_TRUE(model.Keys().empty());
}
