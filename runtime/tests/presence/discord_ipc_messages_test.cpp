// Discord IPC bodies and frames: member order, optional members, escapes, application ids.
#include "presence/discord_ipc_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using DiscordPresence::Activity;

// Checks the JSON text and the binary frames exchanged with Discord. Each ActivityCase row pairs
// an Activity, mostly built by the small helpers, with the exact activity object expected for it;
// the parameterized test wraps that object in the command text and compares whole strings, so
// member order, omissions and escapes all count. The plain tests after it cover application ids,
// frame headers and the ready marker, and share no state with the table.
struct ActivityCase {
  const char* label;
  Activity activity;
  const char* json;  // the activity object
};

// With start left at 0 the body gets no timestamps object, as the escapes case shows.
Activity Details(std::string details, int64_t start = 0) {
  Activity activity;
  activity.details = std::move(details);
  activity.startTime = start;
  return activity;
}

// A maximum of 0 drops the whole party object even when a size is given: 2 of 0 writes nothing, 2
// of 4 writes [2,4].
Activity Party(uint32_t size, uint32_t max) {
  Activity activity;
  activity.partySize = size;
  activity.partyMax = max;
  return activity;
}

Activity Full() {
  Activity activity;
  activity.details = "Chapter 2";
  activity.state = "Exploring";
  activity.largeImageKey = "cover";
  activity.largeImageText = "Lanternfall";
  activity.smallImageKey = "wand";
  activity.smallImageText = "Wii Remote";
  activity.startTime = 1700000000;
  activity.endTime = 1700003600;
  activity.partySize = 1;
  activity.partyMax = 2;
  return activity;
}

// A text without its image key is enough to open the assets object.
Activity OnlySmallText() {
  Activity activity;
  activity.smallImageText = "tip";
  return activity;
}

Activity OnlyEnd() {
  Activity activity;
  activity.endTime = 99;
  // A negative start counts as absent, so the timestamps object holds the end alone.
  activity.startTime = -4;
  return activity;
}

const ActivityCase kActivityCases[] = {
    {"empty", Activity{}, R"({"instance":false})"},
    {"details and start", Details("Menus", 1700000000),
     R"({"details":"Menus","timestamps":{"start":1700000000},"instance":false})"},
    {"party without maximum", Party(2, 0), R"({"instance":false})"},
    {"party", Party(2, 4), R"({"party":{"size":[2,4]},"instance":false})"},
    {"one asset text", OnlySmallText(), R"({"assets":{"small_text":"tip"},"instance":false})"},
    {"end only", OnlyEnd(), R"({"timestamps":{"end":99},"instance":false})"},
    {"escapes", Details(std::string("a\nb\"c\x01\\d\t\b\f\r\x1f\xc3\xa9")),
     "{\"details\":\"a\\nb\\\"c\\u0001\\\\d\\t\\b\\f\\r\\u001f\xc3\xa9\",\"instance\":false}"},
    {"every member", Full(),
     R"({"details":"Chapter 2","state":"Exploring","assets":{"large_image":"cover","large_text":"Lanternfall",)"
     R"("small_image":"wand","small_text":"Wii Remote"},"timestamps":{"start":1700000000,"end":1700003600},)"
     R"("party":{"size":[1,2]},"instance":false})"},
};

class DiscordActivityBody : public testing::TestWithParam<ActivityCase> {};

TEST_P(DiscordActivityBody, WritesPresentMembersInOrder) {
  const ActivityCase& c = GetParam();
  EXPECT_EQ(DiscordPresence::BuildSetActivityBody(c.activity, 321),
            std::string(R"({"cmd":"SET_ACTIVITY","nonce":"lanternfall","args":{"pid":321,"activity":)") + c.json +
                "}}");
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscordActivityBody, testing::ValuesIn(kActivityCases),
                         [](const testing::TestParamInfo<ActivityCase>& info) {
                           std::string name;
                           for (const char* c = info.param.label; *c != '\0'; ++c) {
                             // gtest accepts no spaces in test names, so "end only" becomes
                             // "endonly". Labels must stay unique once their spaces are gone, and
                             // no other character is removed here.
                             if (*c != ' ') name += *c;
                           }
                           return name;
                         });

TEST(DiscordIpcMessages, ApplicationIdsAreOneToThirtyTwoDigits) {
  EXPECT_TRUE(DiscordPresence::IsValidApplicationId("1"));
  EXPECT_TRUE(DiscordPresence::IsValidApplicationId(std::string(32, '9')));
  EXPECT_FALSE(DiscordPresence::IsValidApplicationId(std::string(33, '9')));
  EXPECT_FALSE(DiscordPresence::IsValidApplicationId(""));
  EXPECT_FALSE(DiscordPresence::IsValidApplicationId("12a4"));
  EXPECT_FALSE(DiscordPresence::IsValidApplicationId("-12"));
}

TEST(DiscordIpcMessages, FramesAreLittleEndianOpcodeAndLength) {
  // 258 is 0x0102, whose two low bytes differ, so a wrong byte order in the length cannot pass
  // unnoticed.
  const std::string frame = DiscordPresence::EncodeFrame(1, std::string(0x0102, 'x'));
  ASSERT_EQ(frame.size(), 8u + 0x0102);
  // The explicit length 8 keeps the zero bytes; without it the string would end after the first
  // byte.
  EXPECT_EQ(frame.substr(0, 8), std::string("\x01\x00\x00\x00\x02\x01\x00\x00", 8));
  // The length bytes 00 00 10 00 have 0x10 in the third place, which decodes to 0x100000.
  const uint8_t header[8] = {1, 0, 0, 0, 0x00, 0x00, 0x10, 0x00};
  const DiscordPresence::FrameHeader decoded = DiscordPresence::DecodeFrameHeader(header);
  EXPECT_EQ(decoded.opcode, 1u);
  EXPECT_EQ(decoded.length, 0x100000u);
}

TEST(DiscordIpcMessages, ReadyMarkerAllowsNoBlanks) {
  EXPECT_TRUE(DiscordPresence::IsReadyEvent(R"({"evt":"READY","data":{}})"));
  // One blank after the colon is enough for a refusal, although the JSON means the same.
  EXPECT_FALSE(DiscordPresence::IsReadyEvent(R"({"evt": "READY"})"));
  EXPECT_FALSE(DiscordPresence::IsReadyEvent(R"({"evt":"ERROR"})"));
}
}  // namespace
