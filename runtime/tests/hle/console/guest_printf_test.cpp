// The guest printf formatter: every conversion and length modifier at the guest's widths, copied-through
// malformed specifications, clamped widths, and %n stores.
#include "hle/console/guest_printf.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
using RuntimeHle::FormatGuestPrintf;
using RuntimeHle::GuestPrintfCallbacks;
using RuntimeHle::kMaxGuestFieldWidth;

// Guest varargs as queues, with a log of which callback ran in which order.
struct FakeVarargs {
  std::deque<uint32_t> words;
  std::deque<uint64_t> longs;
  std::deque<double> doubles;
  // Keyed by guest address; an address without an entry reads as "(null)".
  std::map<uint32_t, std::string> strings;
  // One tag per callback run: w for a 32-bit word, l for a 64-bit value, f for a double, s for a
  // string read.
  std::string calls;

  // The lambdas capture this, so the FakeVarargs object must outlive the callbacks made from it.
  GuestPrintfCallbacks Callbacks() {
    return GuestPrintfCallbacks{
        [this] { return Pop(words, 'w'); },
        [this] { return Pop(longs, 'l'); },
        [this] { return Pop(doubles, 'f'); },
        [this](uint32_t guestAddr) {
          calls += 's';
          const auto found = strings.find(guestAddr);
          return found == strings.end() ? std::string("(null)") : found->second;
        },
    };
  }

  // The tag is logged before the queue is examined. An empty queue records a failure that does not
  // stop the test and yields zero, so the formatter can finish and its text still be compared.
  template <typename T>
  T Pop(std::deque<T>& queue, char tag) {
    calls += tag;
    if (queue.empty()) ADD_FAILURE() << "argument queue " << tag << " ran dry";
    const T value = queue.empty() ? T{} : queue.front();
    if (!queue.empty()) queue.pop_front();
    return value;
  }
};

// In these tests the address is just a key into FakeVarargs::strings; no guest memory is read
// through it.
constexpr uint32_t kText = 0x80004000;

// One format with the arguments it may take, split by the callback that delivers them. The calls
// string fixes the order in which the formatter must ask for them, in the tags of FakeVarargs.
struct PrintfCase {
  const char* format;
  std::vector<uint32_t> words;
  std::vector<uint64_t> longs;
  std::vector<double> doubles;
  std::string expected;
  const char* calls;
};

// A malformed specification is copied out as written, but a '*' in it has already taken its word,
// as in "%*y". The l modifier stays at 32 bits and ll takes a 64-bit value, while %zd and %td
// print their word as unsigned. Short modifiers cut the word first: %hd of 0x00018000 keeps 0x8000
// and prints -32768. A pointer prints as sixteen upper-case digits.
const PrintfCase kCases[] = {
    // Plain text and percent signs.
    {"plain", {}, {}, {}, "plain", ""},
    {"100%%", {}, {}, {}, "100%", ""},
    {"50%", {}, {}, {}, "50%", ""},
    {"%5%", {}, {}, {}, "%5%", ""},
    {"%y", {}, {}, {}, "%y", ""},
    {"%Lf", {}, {}, {}, "%Lf", ""},
    {"%-08.3", {}, {}, {}, "%-08.3", ""},
    {"%*", {7}, {}, {}, "%*", "w"},
    {"%.", {}, {}, {}, "%.", ""},
    // Signed integers by length modifier.
    {"%d", {0xFFFFFFFF}, {}, {}, "-1", "w"},
    {"%i", {0x80000000}, {}, {}, "-2147483648", "w"},
    {"%ld", {0xFFFFFFFF}, {}, {}, "-1", "w"},
    {"%zd", {0xFFFFFFFF}, {}, {}, "4294967295", "w"},
    {"%td", {0xFFFFFFFF}, {}, {}, "4294967295", "w"},
    {"%hd", {0x00018000}, {}, {}, "-32768", "w"},
    {"%hhd", {0x000001FF}, {}, {}, "-1", "w"},
    {"%lld", {}, {0xFFFFFFFFFFFFFFFEull}, {}, "-2", "l"},
    {"%+05d", {42}, {}, {}, "+0042", "w"},
    {"%.3d", {7}, {}, {}, "007", "w"},
    // Unsigned integers.
    {"%u", {0xFFFFFFFF}, {}, {}, "4294967295", "w"},
    {"%lu", {0xFFFFFFFF}, {}, {}, "4294967295", "w"},
    {"%hu", {0x00018000}, {}, {}, "32768", "w"},
    {"%hhu", {0x1FF}, {}, {}, "255", "w"},
    {"%x", {0xDEADBEEF}, {}, {}, "deadbeef", "w"},
    {"%#X", {0xBEEF}, {}, {}, "0XBEEF", "w"},
    {"%hhx", {0x1AB}, {}, {}, "ab", "w"},
    {"%o", {8}, {}, {}, "10", "w"},
    {"%zx", {0xFFFFFFFF}, {}, {}, "ffffffff", "w"},
    {"%llx", {}, {0x123456789ABCDEF0ull}, {}, "123456789abcdef0", "l"},
    // Characters, floating point, strings, pointers.
    {"%c", {0x141}, {}, {}, "A", "w"},
    {"%3c|", {'z'}, {}, {}, "  z|", "w"},
    {"%5.2f", {}, {}, {3.14159}, " 3.14", "f"},
    {"%lf", {}, {}, {0.5}, "0.500000", "f"},
    {"%e", {}, {}, {12345.0}, "1.234500e+04", "f"},
    {"%G", {}, {}, {0.0001}, "0.0001", "f"},
    {"%a", {}, {}, {1.0}, "0x1p+0", "f"},
    {"[%s]", {kText}, {}, {}, "[hello]", "ws"},
    {"[%8s]", {kText}, {}, {}, "[   hello]", "ws"},
    {"[%-8.2s]", {kText}, {}, {}, "[he      ]", "ws"},
    {"[%.*s]", {0xFFFFFFFF, kText}, {}, {}, "[hello]", "wws"},
    {"[%.s]", {kText}, {}, {}, "[]", "ws"},
    {"[%ls]", {0}, {}, {}, "[(null)]", "ws"},
    {"%p", {0x80001234}, {}, {}, "0000000080001234", "w"},
    {"[%20p]", {0xFF}, {}, {}, "[    00000000000000FF]", "w"},
    {"[%-18p]", {1}, {}, {}, "[0000000000000001  ]", "w"},
    // Width and precision from the arguments.
    {"%*d|", {static_cast<uint32_t>(-5), 42}, {}, {}, "42   |", "ww"},
    {"%*d|", {5, 42}, {}, {}, "   42|", "ww"},
    {"%*.*f", {8, 2, }, {}, {2.5}, "    2.50", "wwf"},
    {"%*y", {9}, {}, {}, "%*y", "w"},
    // Arguments are taken strictly in format order.
    {"%d %s %f %lld %c", {1, kText, 'x'}, {5}, {1.5}, "1 hello 1.500000 5 x", "wwsflw"},
};

class GuestPrintfCase : public testing::TestWithParam<PrintfCase> {};

TEST_P(GuestPrintfCase, FormatsAsTheGuestWould) {
  const PrintfCase& c = GetParam();
  FakeVarargs args;
  args.words.assign(c.words.begin(), c.words.end());
  args.longs.assign(c.longs.begin(), c.longs.end());
  args.doubles.assign(c.doubles.begin(), c.doubles.end());
  args.strings[kText] = "hello";
  // A nonzero start shows that the formatter sets the count and does not add to it.
  uint64_t count = 99;
  const std::string text = FormatGuestPrintf(c.format, count, args.Callbacks());
  EXPECT_EQ(text, c.expected) << c.format;
  EXPECT_EQ(count, c.expected.size()) << c.format;
  EXPECT_EQ(args.calls, c.calls) << c.format;
  // Arguments left over would mean that a conversion took too few or asked the wrong queue.
  EXPECT_TRUE(args.words.empty() && args.longs.empty() && args.doubles.empty()) << c.format;
}

INSTANTIATE_TEST_SUITE_P(Table, GuestPrintfCase, testing::ValuesIn(kCases));

// Both sources of a width or precision are covered: digits in the format, including a number too
// long for 32 bits, and a '*' word. The word 0x80000000 is the most negative int32_t, whose
// magnitude does not fit in that type; it must still end up as a clamped width.
TEST(GuestPrintf, HostileWidthsAndPrecisionsAreClamped) {
  const struct {
    const char* format;
    std::vector<uint32_t> words;
    size_t length;
  } cases[] = {
      {"%99999999999999999999d", {7}, kMaxGuestFieldWidth},
      {"%*d", {0x7FFFFFFF, 7}, kMaxGuestFieldWidth},
      {"%*d", {0x80000000, 7}, kMaxGuestFieldWidth},
      {"%.2000000000d", {7}, kMaxGuestFieldWidth},
      {"%.*d", {0x7FFFFFFF, 7}, kMaxGuestFieldWidth},
      {"%2000000000s", {kText}, kMaxGuestFieldWidth},
      {"%2000000000p", {1}, kMaxGuestFieldWidth},
  };
  for (const auto& c : cases) {
    FakeVarargs args;
    args.words.assign(c.words.begin(), c.words.end());
    args.strings[kText] = "hello";
    uint64_t count = 0;
    const std::string text = FormatGuestPrintf(c.format, count, args.Callbacks());
    EXPECT_EQ(text.size(), c.length) << c.format;
    EXPECT_EQ(count, c.length) << c.format;
  }
  FakeVarargs args;
  // A negative precision taken through '*' counts as no precision, so %f falls back to its six
  // decimals.
  args.words = {static_cast<uint32_t>(-1)};
  args.doubles = {1.0};
  uint64_t count = 0;
  EXPECT_EQ(FormatGuestPrintf("%.*f", count, args.Callbacks()), "1.000000");
  // The first call used up the queued double, so the next needs a new one.
  args.doubles = {1.0};
  // The 2 is for "1." in front of the decimals, whose number is clamped.
  EXPECT_EQ(FormatGuestPrintf("%.5000f", count, args.Callbacks()).size(), 2u + kMaxGuestFieldWidth);
}

TEST(GuestPrintf, MissingCallbackThrowsOnlyWhenNeeded) {
  GuestPrintfCallbacks none;
  uint64_t count = 0;
  // Every callback here is an empty std::function. Text without conversions, "%%" included, must
  // not call one.
  EXPECT_EQ(FormatGuestPrintf("no arguments 100%%", count, none), "no arguments 100%");
  EXPECT_THROW(FormatGuestPrintf("%d", count, none), std::bad_function_call);
  FakeVarargs args;
  // The copied callbacks still point at args, so the word queued below reaches them. The address
  // is there to be taken, and the throw comes from the missing string reader.
  GuestPrintfCallbacks noStrings = args.Callbacks();
  noStrings.readString = nullptr;
  args.words = {kText};
  EXPECT_THROW(FormatGuestPrintf("%s", count, noStrings), std::bad_function_call);
}

class GuestPrintfStore : public testing::Test {
 protected:
  // %n writes to guest memory, which the table tests above do without.
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
};

TEST_F(GuestPrintfStore, PercentNStoresTheCountBigEndian) {
  constexpr uint32_t kCountAddr = 0x80001000;
  constexpr uint32_t kSecondAddr = 0x80001004;
  Memory::Write32(kCountAddr, 0xFFFFFFFF);
  FakeVarargs args;
  // The words go to %n, %hhn, %d and %lln in turn. The null address given to %hhn neither throws
  // nor disturbs the rest of the output.
  args.words = {kCountAddr, 0, 12345, kSecondAddr};
  uint64_t count = 0;
  EXPECT_EQ(FormatGuestPrintf("ab%n%hhn-%d%lln", count, args.Callbacks()), "ab-12345");
  EXPECT_EQ(Memory::Read32(kCountAddr), 2u);
  // Big-endian order puts the low byte at the highest address, so the 2 sits at offset 3.
  EXPECT_EQ(Memory::Read8(kCountAddr + 3), 2u);
  // %lln runs after "ab-12345", at 8 characters. A 64-bit big-endian store would leave 0 in this
  // first word, so the 8 shows a 32-bit one.
  EXPECT_EQ(Memory::Read32(kSecondAddr), 8u);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(args.calls, "wwww");
}

TEST_F(GuestPrintfStore, PercentNFaultReachesTheCaller) {
  FakeVarargs args;
  args.words = {0x20000000};
  uint64_t count = 0;
  // The address is unmapped, and the formatter must let the memory exception pass instead of
  // swallowing it.
  EXPECT_THROW(FormatGuestPrintf("x%n", count, args.Callbacks()), Memory::AccessViolation);
}
}  // namespace
