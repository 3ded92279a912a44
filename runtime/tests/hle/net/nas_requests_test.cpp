// Authentication requests held back until complete, and the service hosts carried without TLS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/runtime_product.h"
#include "hle/net/nas_requests.h"

namespace {
using namespace NetworkHle;

// Feeds PrepareNasRequestWrite one write at a time and checks when the gathered request comes out,
// then checks which hosts go without TLS. The caller's pending buffer is the only state passed
// between the calls: a held write is added to it, and the releasing call hands over everything
// gathered and leaves it empty. A write that starts no authentication request is answered
// kSendAsGiven and leaves pending empty.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// One request cut into writes. The loop indexes answers by the position in pieces, so both lists
// need the same length.
struct Writes {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<uint8_t> answers;  // one per piece
};

TEST(NasRequests, RequestsAreHeldUntilTheirHeaderAndBodyAreCompleteThenReleasedWhole) {
  // 10 + 16380 bytes, and 12 more from the piece before it, make 16402, past the 16384 limit.
  const std::string longLine = "X-Filler: " + std::string(16380, 'a');
  // The header name matches in any case and blanks around the value are dropped, so "\t007 " means
  // 7 and "1234567" completes the body. Equal repeated lengths count as one. Differing, empty,
  // signed, overlarge or otherwise malformed lengths leave no body to wait for, and the request
  // goes at its header end.
  const std::vector<Writes> cases = {
      {"headers over two writes, then the body",
       {"POST /ac HTTP/1.1\r\nHost: n\r\n", "Content-Length: 4\r\n\r\n", "ab", "cd"},
       {kHeldBack, kHeldBack, kHeldBack, kSendReleased}},
      {"no Content-Length: released at the header end", {"POST /ac HTTP/1.1\r\n", "Host: n\r\n\r\n"},
       {kHeldBack, kSendReleased}},
      {"a padded, zero-led length", {"POST /ac x\r\ncontent-LENGTH: \t007 \r\n\r\n", "1234567"},
       {kHeldBack, kSendReleased}},
      {"all zeros", {"POST /ac x\r\nContent-Length: 000\r\n\r\n"}, {kSendReleased}},
      {"the same length twice", {"POST /ac x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n", "ok"},
       {kHeldBack, kSendReleased}},
      {"two lengths that differ", {"POST /ac x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n"}, {kSendReleased}},
      {"an empty length", {"POST /ac x\r\nContent-Length: \r\n\r\n"}, {kSendReleased}},
      {"a length with a sign", {"POST /ac x\r\nContent-Length: +5\r\n\r\n"}, {kSendReleased}},
      {"trailing text", {"POST /ac x\r\nContent-Length: 5 5\r\n\r\n"}, {kSendReleased}},
      {"an overflowing length", {"POST /ac x\r\nContent-Length: 99999999999999999999\r\n\r\n"}, {kSendReleased}},
      {"past 16384 bytes without a header end", {"POST /ac x\r\n", longLine}, {kHeldBack, kSendReleased}},
  };
  for (const Writes& c : cases) {
    // Kept across the pieces of one case and new for the next, so no case starts with another's
    // leftovers.
    std::vector<uint8_t> pending;
    std::string all;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      std::vector<uint8_t> released;
      all += c.pieces[i];
      EXPECT_EQ(PrepareNasRequestWrite(pending, Bytes(c.pieces[i]), released), c.answers[i]) << c.name << " " << i;
      if (c.answers[i] == kSendReleased) {
        // The releasing call must give back the earlier pieces too, in order, not just its own.
        EXPECT_EQ(released, Bytes(all)) << c.name;
        EXPECT_TRUE(pending.empty()) << c.name;
      } else {
        EXPECT_TRUE(released.empty()) << c.name;
      }
    }
  }
}

TEST(NasRequests, OnlyAnAuthenticationRequestStartsBeingHeld) {
  std::vector<uint8_t> pending;
  std::vector<uint8_t> released;
  // "/acx" is another path, and "POST /a" shows that a start cut short is passed on, not held to
  // see how it continues.
  for (const char* text : {"GET /ac HTTP/1.1\r\n", "POST /acx", "POST /a", ""}) {
    EXPECT_EQ(PrepareNasRequestWrite(pending, Bytes(text), released), kSendAsGiven) << text;
  }
  EXPECT_TRUE(pending.empty());
}

TEST(NasRequests, ServiceHostsGoWithoutTlsOnlyUnderTheModPackProfile) {
  struct Host {
    const char* name;
    bool plaintext;
  };
  // Case is ignored, and a domain covers itself and names ending in a dot plus the domain, which
  // is why "nogildercrest.example" fails.
  const Host hosts[] = {
      {"NAS.Gildercrest.net", true},       {"naswii.gildercrest.net", true}, {"gcstats.example", true},
      {"race.gildercrest.example", true},  {"gildercrest.example", true},    {"nogildercrest.example", false},
      {"nas.nintendowifi.net", false},     {"example.gcdls", false},         {"", false},
  };
  for (const Host& host : hosts) {
    EXPECT_EQ(IsPlaintextSslHost(host.name, RuntimeProduct::kModPackProfile), host.plaintext) << host.name;
    EXPECT_FALSE(IsPlaintextSslHost(host.name, RuntimeProduct::kBaseProfile)) << host.name;
  }
  // This form takes no profile, and here it refuses a host that the mod-pack profile accepts.
  EXPECT_FALSE(IsGildercrestPlaintextSslHost("nas.gildercrest.net"));
  EXPECT_TRUE(IsNasAuthenticationHost("NASWII.gildercrest.net"));
  // A host may go without TLS and still not be an authentication host.
  EXPECT_FALSE(IsNasAuthenticationHost("gcstats.example"));
}
}  // namespace
