// The DSP mailboxes, the command-list state machine, the task list and the microcode identification.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/translated_function_registry.h"
#include "hle/audio/ax_state.h"
#include "hle/audio/dsp_hle.h"
#include "support/guest_memory_fixture.h"
#include "support/substring_count.h"

namespace {
constexpr uint32_t kList = 0x80200000;
// The two task records lie 0x100 bytes apart, so that linking one behind the other does not
// overwrite its fields.
constexpr uint32_t kTaskA = 0x80210000;
constexpr uint32_t kTaskB = 0x80210100;
constexpr uint32_t kImage = 0x80220000;
// Nothing is stored at this guest address; it is the key under which the native TaskCallback is
// registered below.
constexpr uint32_t kTaskCallback = 0x80230000;

int g_taskCallbacks = 0;
void TaskCallback(CpuContext*) { ++g_taskCallbacks; }
// The constructor of the one global object registers the callback during static initialisation, so
// the entry exists before a test body runs.
struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({kTaskCallback, "test_dsp_task_callback", 0, 0, 0, nullptr, &TaskCallback,
                                          0, 0});
  }
} g_registration;

class DspMailbox : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    AxDspHle::Init();
    // The task pointer and the callback count are globals that outlive a test, so each test starts
    // by clearing them.
    AxDspHle::g_axTaskPtr = 0;
    g_taskCallbacks = 0;
  }

  // Empties the mailbox and returns the mail in order. It asks before each read because a read
  // from an empty mailbox still returns a value. Tests call it first to remove the mail queued by
  // Init, so that later comparisons see only the answers.
  std::vector<uint32_t> DrainMail() {
    std::vector<uint32_t> mail;
    while (AxDspHle::CheckMailFromDSP() != 0) mail.push_back(AxDspHle::ReadMailFromDSP());
    return mail;
  }

  void PutWords(uint32_t guestAddr, const std::vector<uint16_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) Memory::Write16(guestAddr + 2 * static_cast<uint32_t>(i), words[i]);
  }

  // Takes the instance mutex for the read, so a caller must not already hold it.
  uint32_t PendingCallbacks() {
    std::lock_guard lock(AxDspHle::Instance().mutex);
    return AxDspHle::Instance().pendingTaskCallbacks;
  }
};

TEST_F(DspMailbox, InitQueuesOneMailAndAnEmptyMailboxRepeatsTheLastWithoutBit31) {
  EXPECT_EQ(AxDspHle::CheckInit(), 1u);
  EXPECT_EQ(AxDspHle::CheckMailFromDSP(), 1u);
  EXPECT_EQ(AxDspHle::ReadMailFromDSP(), 0xDCD10000u);
  EXPECT_EQ(AxDspHle::CheckMailFromDSP(), 0u);
  // Clearing bit 31 turns the leading 0xD into 0x5, so a repeated mail can be told from a new one.
  EXPECT_EQ(AxDspHle::ReadMailFromDSP(), 0x5CD10000u);
  EXPECT_EQ(AxDspHle::CheckMailToDSP(), 0u);
}

TEST_F(DspMailbox, AnswersThePingsAndDropsUnknownMail) {
  DrainMail();
  struct Case {
    uint32_t mail;
    std::vector<uint32_t> answer;
  };
  // Two of the mails have an answer and the other two have none. After each one CheckMailToDSP is
  // 0, so even dropped mail does not leave the mailbox occupied.
  for (const Case& c : {Case{0xCDD10000, {0xDCD10001}}, Case{0xCDD10002, {0xDCD10003}}, Case{0xCDD10001, {}},
                        Case{0x12345678, {}}}) {
    AxDspHle::SendMailToDSP(c.mail);
    EXPECT_EQ(DrainMail(), c.answer) << std::hex << c.mail;
    EXPECT_EQ(AxDspHle::CheckMailToDSP(), 0u);
  }
}

TEST_F(DspMailbox, AnAnnouncedListIsCopiedScannedAndAnswered) {
  DrainMail();
  // Layout 1: output (id 11, five arguments) twice, then end; the rest of the 64 words stay zero.
  std::vector<uint16_t> words(64, 0);
  // Each output command takes six words, the id and five arguments, so the end command 14 lands at
  // index 12.
  const std::vector<uint16_t> head = {11, 0x8000, 0x8030, 0x0000, 0x8030, 0x0400, 11, 0x8000, 0, 0, 0, 0, 14};
  std::copy(head.begin(), head.end(), words.begin());
  // This word lies far behind the end command; finding it in the copy below shows that the whole
  // announced length is copied, not just the part up to the end.
  words[63] = 0xBEEF;
  PutWords(kList, words);
  // The low half of the announcement is the length in words, 0x40 = 64. It gets no answer by
  // itself; the next mail is taken as the list's address.
  AxDspHle::SendMailToDSP(0xBABE0040);
  EXPECT_TRUE(DrainMail().empty());
  AxDspHle::SendMailToDSP(kList);
  // One 0xDCD10004 for each of the two output commands, then one 0xDCD10002 for the finished list.
  EXPECT_EQ(DrainMail(), (std::vector<uint32_t>{0xDCD10004, 0xDCD10004, 0xDCD10002}));
  AxDspHle::AXWii& state = AxDspHle::Instance();
  EXPECT_EQ(state.commandList[0], 11);
  EXPECT_EQ(state.commandList[63], 0xBEEF);
  // The announced length is back to 0 once the list has been handled.
  EXPECT_EQ(state.commandListWords, 0u);
  EXPECT_EQ(state.mailState, AxDspHle::MailState::ListDone);
  // The list as a whole owes one task callback, however many outputs it has.
  EXPECT_EQ(PendingCallbacks(), 1u);
}

TEST_F(DspMailbox, AnEmptyListStillAnswersAndAnyMailIsTakenAsTheAddress) {
  DrainMail();
  AxDspHle::SendMailToDSP(0xBABE0000);
  AxDspHle::SendMailToDSP(0xCDD10000);  // the address, not a ping
  EXPECT_EQ(DrainMail(), (std::vector<uint32_t>{0xDCD10002}));
  AxDspHle::SendMailToDSP(0xCDD10000);  // ListDone treats mail like Idle
  EXPECT_EQ(DrainMail(), (std::vector<uint32_t>{0xDCD10001}));
}

TEST_F(DspMailbox, AnOversizedListIsTruncatedWithOneLine) {
  DrainMail();
  std::vector<uint16_t> words(600, 0x7777);
  PutWords(kList, words);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    AxDspHle::SendMailToDSP(0xBABE0000 + 600);
    AxDspHle::SendMailToDSP(kList);
  }
  // Both rounds are captured together, so the single line shows that the second oversized list is
  // truncated silently.
  EXPECT_EQ(CountOf(testing::internal::GetCapturedStderr(),
                    "[audio] command list of 600 words exceeds the 512-word buffer; truncating\n"),
            1);
  EXPECT_EQ(AxDspHle::Instance().commandList[511], 0x7777);
  // The truncated words hold no valid output command, yet each list is still answered as finished.
  EXPECT_EQ(DrainMail(), (std::vector<uint32_t>{0xDCD10002, 0xDCD10002}));
}

TEST_F(DspMailbox, TheFirstTaskIsAssertedAndASecondIsAppendedBehindIt) {
  // A null task is refused: the call returns 0, where an accepted task returns its own address.
  EXPECT_EQ(AxDspHle::AddTask(0), 0u);
  EXPECT_EQ(AxDspHle::AddTask(kTaskA), kTaskA);
  EXPECT_EQ(Memory::Read32(AxDspHle::kDspFirstTaskWord), kTaskA);
  // With no other task queued, the new one becomes first, current and last asserted at once, is
  // marked with state 1, and owes one callback.
  EXPECT_EQ(Memory::Read32(AxDspHle::kDspCurrentTaskWord), kTaskA);
  EXPECT_EQ(Memory::Read32(AxDspHle::kDspLastAssertedWord), kTaskA);
  EXPECT_EQ(Memory::Read32(kTaskA + AxDspHle::kTaskState), 1u);
  EXPECT_EQ(Memory::Read32(kTaskA + AxDspHle::kTaskFlags), 1u);
  EXPECT_EQ(PendingCallbacks(), 1u);

  EXPECT_EQ(AxDspHle::AddTask(kTaskB), kTaskB);
  EXPECT_EQ(Memory::Read32(AxDspHle::kDspFirstTaskWord), kTaskA);
  EXPECT_EQ(Memory::Read32(AxDspHle::kDspLastTaskWord), kTaskB);
  EXPECT_EQ(Memory::Read32(kTaskA + AxDspHle::kTaskNext), kTaskB);
  EXPECT_EQ(Memory::Read32(kTaskB + AxDspHle::kTaskPrevious), kTaskA);
  // The second task is only linked in: its state stays 0, the active task pointer does not move
  // and no further callback is owed.
  EXPECT_EQ(Memory::Read32(kTaskB + AxDspHle::kTaskState), 0u);
  EXPECT_EQ(AxDspHle::g_axTaskPtr, kTaskA);
  EXPECT_EQ(PendingCallbacks(), 1u);
}

TEST_F(DspMailbox, OwedTaskCallbacksRunThroughTheRegistry) {
  Memory::Write32(kTaskA + AxDspHle::kTaskCallback, kTaskCallback);
  // Asserting the task owes one callback and the list below, though empty, owes another, which
  // makes the two calls counted at the end.
  AxDspHle::AssertTask(kTaskA);
  AxDspHle::SendMailToDSP(0xBABE0000);
  AxDspHle::SendMailToDSP(kList);
  AxDspHle::ServiceDeferredCallbacks();
  EXPECT_EQ(g_taskCallbacks, 2);
  EXPECT_EQ(PendingCallbacks(), 0u);
}

TEST_F(DspMailbox, TheMicrocodeHashRotatesEachByteIn) {
  PutBytes(kImage, {0x01, 0x02, 0x80});
  EXPECT_EQ(AxDspHle::HashEctorGuest(kImage, 2), 0x50u);   // rotl(1, 3) = 8; rotl(8 ^ 2, 3) = 0x50
  EXPECT_EQ(AxDspHle::HashEctorGuest(kImage, 3), 0x680u);  // rotl(0x50 ^ 0x80, 3)
  EXPECT_EQ(AxDspHle::HashEctorGuest(kImage, 0), 0u);
  // A length of 0x10001 is refused with hash 0, just like a length of 0.
  EXPECT_EQ(AxDspHle::HashEctorGuest(kImage, 0x10001), 0u);
  // An address outside guest memory also gives 0 instead of an access violation.
  EXPECT_EQ(AxDspHle::HashEctorGuest(0x70000000, 16), 0u);
}

TEST_F(DspMailbox, AKnownMicrocodeSelectsItsLayoutsAndAnUnknownOneOnlyTheNumbering) {
  // Eleven bytes chosen so that the hash is 0xD9C4BF34 (numbering 2, parameter blocks 2).
  PutBytes(kImage, {0x9a, 0x03, 0x03, 0x01, 0x06, 0x01, 0x01, 0x03, 0x07, 0x00, 0x00});
  Memory::Write32(kTaskA + AxDspHle::kTaskMicrocode, kImage);
  Memory::Write32(kTaskA + AxDspHle::kTaskMicrocodeLength, 11);
  AxDspHle::AXWii& state = AxDspHle::Instance();
  state.ConfigureFromTask(kTaskA);
  EXPECT_EQ(state.microcodeHash, 0xD9C4BF34u);
  EXPECT_EQ(state.commandLayout, 2u);
  EXPECT_EQ(state.pbLayout, 2u);

  // Hashing only three of the eleven bytes gives a hash that is not recognised. The command
  // numbering falls back to 1, while the parameter block layout keeps the 2 from the call before.
  Memory::Write32(kTaskA + AxDspHle::kTaskMicrocodeLength, 3);
  state.ConfigureFromTask(kTaskA);
  EXPECT_EQ(state.commandLayout, 1u);
  EXPECT_EQ(state.pbLayout, 2u);

  // When the image cannot be read, the hash of the previous call, over three bytes, stays in
  // place.
  Memory::Write32(kTaskA + AxDspHle::kTaskMicrocode, 0x70000000);
  state.ConfigureFromTask(kTaskA);
  EXPECT_EQ(state.microcodeHash, AxDspHle::HashEctorGuest(kImage, 3));
}

TEST_F(DspMailbox, AxStartUpWritesTheTaskRecordFromTheSmallData) {
  // The start-up code finds its inputs at negative offsets from r13, the small-data base register,
  // so r13 has to be set before the call. For example, 0x80300000 - 0x7CAC is 0x802F8354.
  ctx_.r[13] = 0x80300000;
  Memory::Write16(0x80300000 - 0x7CAC, 0x1234);
  Memory::Write16(0x80300000 - 0x7CB0, 0xAAAA);
  Memory::Write16(0x80300000 - 0x7CAE, 0x5555);
  AxDspHle::InitForAXOut(&ctx_);
  constexpr uint32_t t = AxDspHle::kAxTaskRecord;
  EXPECT_EQ(AxDspHle::g_axTaskPtr, t);
  EXPECT_EQ(Memory::Read32(t + AxDspHle::kTaskState), 1u);
  EXPECT_EQ(Memory::Read32(t + AxDspHle::kTaskMicrocode), 0x806A1B60u);
  // The length is stored as a halfword in the small data and widened to a full word in the task
  // record.
  EXPECT_EQ(Memory::Read32(t + AxDspHle::kTaskMicrocodeLength), 0x1234u);
  EXPECT_EQ(Memory::Read32(t + 0x20), 0xCD2u);
  EXPECT_EQ(Memory::Read16(t + 0x24), 0xAAAA);
  EXPECT_EQ(Memory::Read16(t + 0x26), 0x5555);
  EXPECT_EQ(Memory::Read32(t + AxDspHle::kTaskCallback), 0x800640E0u);
  EXPECT_EQ(Memory::Read32(AxDspHle::kDspFirstTaskWord), t);
  EXPECT_EQ(Memory::Read32(0x80300000 - 0x3DA8), 1u);
  EXPECT_EQ(Memory::Read32(0x80300000 - 0x3DAC), 0u);
  EXPECT_EQ(AxDspHle::ReadMailFromDSP(), 0xDCD10000u);
}

TEST_F(DspMailbox, StopClearsTheMailboxButKeepsTheLayouts) {
  AxDspHle::AXWii& state = AxDspHle::Instance();
  {
    std::lock_guard lock(state.mutex);
    // A value other than the fallback numbering 1, so that a reset to the fallback would show.
    state.commandLayout = 3;
  }
  // Leaves the state machine waiting for a list address, so Stop has to abandon a half-finished
  // exchange.
  AxDspHle::SendMailToDSP(0xBABE0010);
  AxDspHle::Stop();
  EXPECT_EQ(AxDspHle::CheckMailFromDSP(), 0u);
  // Stop also forgets the last mail; otherwise this read would repeat it without bit 31.
  EXPECT_EQ(AxDspHle::ReadMailFromDSP(), 0u);
  EXPECT_EQ(state.mailState, AxDspHle::MailState::Idle);
  EXPECT_EQ(state.commandLayout, 3u);
}

TEST(AxCommandScan, WalksEachNumberingToItsEndCommand) {
  struct Case {
    AxDspHle::AXCommandLayout layout;
    std::vector<uint16_t> words;
    bool wellFormed;
    uint32_t outputs;
    std::vector<uint32_t> aux;
  };
  // The numberings differ in both ids and argument counts: output is 11 with five arguments in
  // layout 1 but four in layout 2, and the end command is 14 in layouts 1 and 2 but 15 in layout
  // 3. Addresses take two words, high half first. A single aux address stands for three blocks
  // 0x180 bytes apart, which is 96 four-byte samples each.
  const std::vector<Case> cases = {
      {1, {14}, true, 0, {}},
      {1, {}, false, 0, {}},
      {1, {11, 0, 0, 0, 0, 0, 14}, true, 1, {}},
      {2, {11, 0, 0, 0, 0, 14}, true, 1, {}},
      {2, {11, 0, 0, 0, 0, 0, 14}, false, 1, {}},  // word 5 reads as command 0, whose arguments run past the end
      {3, {4, 0x8012, 0x3400, 5, 12, 0, 0, 0, 0, 15}, true, 1, {}},
      {3, {15}, true, 0, {}},
      {3, {14}, false, 0, {}},  // output to the Wii Remotes, short of its arguments
      {1, {15}, false, 0, {}},
      {1, {5, 0, 0, 0, 0x8010, 0x0000, 14}, true, 0, {0x80100000, 0x80100180, 0x80100300}},
      {1, {8, 0, 0, 0, 0, 0, 0x8000, 1, 0x8000, 2, 0x8000, 3, 0x8000, 4, 14},
       true, 0, {0x80000001, 0x80000002, 0x80000003, 0x80000004}},
      {1, {5, 0, 0, 0, 0x8010}, false, 0, {}},
  };
  AxDspHle::AXWii scanner;
  for (const Case& c : cases) {
    // The buffer keeps words of earlier cases behind the copied ones, so the word count alone must
    // bound the scan. In the empty case the 14 of the first case is still in slot 0, and the list
    // must be rejected all the same.
    std::copy(c.words.begin(), c.words.end(), scanner.commandList.begin());
    scanner.commandListWords = static_cast<uint32_t>(c.words.size());
    AxDspHle::AXWii::CommandListScan scan{};
    EXPECT_EQ(scanner.ScanCommandList(c.layout, &scan), c.wellFormed) << c.layout << " " << c.words.size();
    // Outputs met before a malformed command still count, so this is checked for rejected lists
    // too.
    EXPECT_EQ(scan.replyCount, c.outputs);
    EXPECT_EQ(std::vector<uint32_t>(scan.addresses, scan.addresses + scan.auxBufferCount), c.aux);
  }
}
}  // namespace
