// The native task-thread loop: jobs in queue order with their argument, callback and reply, the current-job and
// cleared words, the early returns, and the movie manager's prepare job with its one retry after recovery.
#include "hle/egg/task_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cpu/translated_function_registry.h"
#include "support/guest_memory_fixture.h"

namespace {
using namespace TaskThreadGuest;

// Marks a field of an expected call as open; AsExpected blanks the recorded field to match. A
// register that must really hold 0xFFFFFFFF can therefore not be demanded.
constexpr uint32_t kAny = 0xFFFFFFFF;
// Sits in r3 before a movie is prepared, so finding it afterwards shows that the routine returned
// without setting a result.
constexpr uint32_t kUntouched = 0x5EED5EED;

constexpr uint32_t kJobFunction = 0x80900600;
constexpr uint32_t kCallback = 0x80900640;

constexpr uint32_t kStack = 0x80400000;
// The loop has the receive write each message to the 32 bytes below the stack pointer, and passes
// this address in r4.
constexpr uint32_t kScratch = kStack - 32;
constexpr uint32_t kThread = 0x80110000;
// This queue lies inside the thread object, so its own address goes to the receive in r3.
constexpr uint32_t kRequestQueue = kThread + 0x0C;
constexpr uint32_t kCurrentJob = kThread + 0x48;
// Holds the address of a queue that lies elsewhere, or zero when finished jobs are to post no
// reply.
constexpr uint32_t kReplyQueueWord = kThread + 0x54;
constexpr uint32_t kReplyQueue = 0x80111000;
constexpr uint32_t kOutsideMemory = 0x97FFFFF0;  // a record that runs past the end of MEM2

constexpr uint32_t kJob = 0x80120000;
constexpr uint32_t kOtherJob = 0x80120100;
// Replies are plain message values, never read as addresses here. The two jobs have different
// ones, so a reply sent for the wrong job is noticed.
constexpr uint32_t kReply = 0x0000A001;
constexpr uint32_t kOtherReply = 0x0000A002;
constexpr uint32_t kOtherArgument = 0x80125000;

constexpr uint32_t kMovie = 0x80130000;
constexpr uint32_t kSource = 0x80131000;
constexpr uint32_t kOpened = 0x0A000000;
constexpr uint32_t kStream = 0x0B000000;
constexpr uint32_t kTableIndex = 2;
// Equals word kTableIndex of the table that PutMovie writes, 0x7AB00000 + 2, so it proves which
// entry was looked up.
constexpr uint32_t kTableEntry = 0x7AB00002;
// Fills the word right after the retry word, to show whether a reset covers that word too.
constexpr uint32_t kRetryBytes = 0xA1A2A3A4;

// One call into a guest routine: the registers it was given and the thread's current-job word at the time.
struct GuestCall {
  uint32_t address;
  uint32_t r3;
  uint32_t r4;
  uint32_t r5;
  uint32_t currentJob;
  // Compares all five fields exactly; open fields must first go through AsExpected.
  bool operator==(const GuestCall&) const = default;
};
// GoogleTest finds this by argument lookup and uses it in failure messages, where an open field
// appears as 0xffffffff.
void PrintTo(const GuestCall& call, std::ostream* os) {
  *os << std::hex << "{0x" << call.address << " r3=0x" << call.r3 << " r4=0x" << call.r4 << " r5=0x" << call.r5
      << " job=0x" << call.currentJob << "}";
}

// Thrown by the receive once the inbox is empty: the loop never ends by itself.
struct InboxEmpty {};

// The fakes are plain function pointers that receive only the context, so what they record and how
// they behave has to live in globals. The fixture's SetUp resets them before each test.
std::vector<GuestCall> g_calls;
std::deque<uint32_t> g_inbox;
// Empty leaves the current-job word alone. Zero is a real choice that clears it, which is why this
// is an optional and not a plain number.
std::optional<uint32_t> g_functionSetsCurrentJob;
std::deque<uint32_t> g_attempts;  // r3 of each prepare attempt in turn; then 1
bool g_recoveryClearsRetryWord = false;
uint32_t g_startResult = 1;

// Each fake calls this before it changes a register or memory, so the entry shows what the caller
// passed. It also checks that the context handed over is the current one at that moment.
void Record(CpuContext* ctx, uint32_t address) {
  EXPECT_EQ(CurrentCpuContextOrNull(), ctx) << std::hex << address;
  g_calls.push_back({address, ctx->r[3], ctx->r[4], ctx->r[5], Memory::Read32(kCurrentJob)});
}
// Taking the address as a template argument gives each guest routine its own function of the type
// the registry wants, with nothing to capture.
template <uint32_t Address>
void Recorded(CpuContext* ctx) {
  Record(ctx, Address);
}

// Delivers the next message to the address in r4. The call is recorded before the empty check, so
// the last receive in a test's list is the one that threw.
void ReceiveMessage(CpuContext* ctx) {
  Record(ctx, kReceiveMessage);
  if (g_inbox.empty()) throw InboxEmpty{};
  Memory::Write32(ctx->r[4], g_inbox.front());
  g_inbox.pop_front();
}
void JobFunction(CpuContext* ctx) {
  Record(ctx, kJobFunction);
  // Written after the record, so the function's own call still shows the old word and only later
  // calls show the new one.
  if (g_functionSetsCurrentJob) Memory::Write32(kCurrentJob, *g_functionSetsCurrentJob);
}
void PrepareAttempt(CpuContext* ctx) {
  Record(ctx, kMoviePrepareAttempt);
  ctx->r[3] = 1;
  // With no scripted results left the attempt succeeds, so a loop test that scripts nothing gets
  // past its first attempt.
  if (!g_attempts.empty()) {
    ctx->r[3] = g_attempts.front();
    g_attempts.pop_front();
  }
}
void RecoverFinish(CpuContext* ctx) {
  Record(ctx, kMovieRecoverFinish);
  // Stands for a recovery that resets the retry word itself, so the code under test finds it
  // already zero when it comes back.
  if (g_recoveryClearsRetryWord) Memory::Write32(kMovieRetryWord, 0);
}
void Open(CpuContext* ctx) {
  Record(ctx, kMovieOpen);
  ctx->r[3] = kOpened;
}
// Turns the open's r3 into the handle.
void OpenResult(CpuContext* ctx) {
  Record(ctx, kMovieOpenResult);
  // Adding to r3 instead of setting it proves that the open's result arrives untouched: the handle
  // becomes 0x0A000001.
  ctx->r[3] += 1;
}
// Adds its stream to the word, so a word not zeroed before it shows in the start call.
void SetSource(CpuContext* ctx) {
  Record(ctx, kMovieSetSource);
  // The fixture leaves 0xDEADBEEF in this word. If it were not zeroed first, the start would get
  // 0xE9ADBEEF instead of kStream.
  Memory::Write32(kMovie + 0x24, Memory::Read32(kMovie + 0x24) + kStream);
}
void Start(CpuContext* ctx) {
  Record(ctx, kMovieStart);
  // Decides the outcome of the whole preparation: 1 marks the movie prepared, 0 leaves it
  // unprepared.
  ctx->r[3] = g_startResult;
}

// Above the native replacements' default, so the fakes win even where the guest OS table is linked in.
constexpr uint32_t kFakePriority = 20000;
// The constructor of the global object registers the fakes during static initialization, so they
// are in place before a test body runs. They stay registered for the whole process; no test
// removes them.
struct Registrations {
  Registrations() {
    const TranslatedFunctionInfo fakes[] = {
        {kReceiveMessage, "test_task_receive", 0, kFakePriority, 0, nullptr, &ReceiveMessage, 0, 0},
        {kSendMessage, "test_task_send", 0, kFakePriority, 0, nullptr, &Recorded<kSendMessage>, 0, 0},
        {kJobFunction, "test_task_job", 0, kFakePriority, 0, nullptr, &JobFunction, 0, 0},
        {kCallback, "test_task_callback", 0, kFakePriority, 0, nullptr, &Recorded<kCallback>, 0, 0},
        {kMoviePrepareJob, "test_movie_job", 0, kFakePriority, 0, nullptr, &Recorded<kMoviePrepareJob>, 0, 0},
        {kMoviePrepareAttempt, "test_movie_attempt", 0, kFakePriority, 0, nullptr, &PrepareAttempt, 0, 0},
        {kMovieRecover, "test_movie_recover", 0, kFakePriority, 0, nullptr, &Recorded<kMovieRecover>, 0, 0},
        {kMovieRecoverFinish, "test_movie_recover_finish", 0, kFakePriority, 0, nullptr, &RecoverFinish, 0, 0},
        {kMovieOpen, "test_movie_open", 0, kFakePriority, 0, nullptr, &Open, 0, 0},
        {kMovieOpenResult, "test_movie_open_result", 0, kFakePriority, 0, nullptr, &OpenResult, 0, 0},
        {kMovieSetSource, "test_movie_set_source", 0, kFakePriority, 0, nullptr, &SetSource, 0, 0},
        {kMovieStart, "test_movie_start", 0, kFakePriority, 0, nullptr, &Start, 0, 0},
    };
    for (const TranslatedFunctionInfo& fake : fakes) TranslatedFunctionRegistry::Register(fake);
  }
} g_registrations;

// The final 0 demands that the current-job word is clear at each wait, the first one as well as
// those after a finished job.
GuestCall Receive() { return {kReceiveMessage, kRequestQueue, kScratch, 1, 0}; }
// Only r3, the job's argument, and the current-job word are fixed; what the loop leaves in r4 and
// r5 does not matter.
GuestCall Function(uint32_t argument, uint32_t job) { return {kJobFunction, argument, kAny, kAny, job}; }
GuestCall Callback(uint32_t argument, uint32_t job) { return {kCallback, argument, kAny, kAny, job}; }
// The job passed here is what the current-job word holds while the reply is sent, which need not
// be the job the reply belongs to.
GuestCall Send(uint32_t reply, uint32_t job) { return {kSendMessage, kReplyQueue, reply, 0, job}; }
// The job defaults to 0 because the movie tests call the prepare routine directly, without the
// loop that would set the word.
GuestCall MovieCall(uint32_t address, uint32_t r3 = kAny, uint32_t r4 = kAny, uint32_t r5 = kAny,
                    uint32_t job = 0) {
  return {address, r3, r4, r5, job};
}
// The attempt gets the address of a part inside the movie, at offset 0x28, and 0 in r4.
GuestCall Attempt(uint32_t job = 0) { return MovieCall(kMoviePrepareAttempt, kMovie + 0x28, 0, kAny, job); }
std::vector<GuestCall> Recovery() { return {MovieCall(kMovieRecover), MovieCall(kMovieRecoverFinish)}; }
// The four calls that follow a successful attempt, in fixed order. The open gets movie + 0x10, the
// source comes from the word at +0x1C, and the start gets the stream found at +0x24, the chosen
// table word and 0.
std::vector<GuestCall> Preparation(uint32_t job = 0) {
  return {MovieCall(kMovieOpen, kMovie + 0x10, kAny, kAny, job), MovieCall(kMovieOpenResult, kAny, kAny, kAny, job),
          MovieCall(kMovieSetSource, kSource, kAny, kAny, job),
          MovieCall(kMovieStart, kStream, kTableEntry, 0, job)};
}
// Lets a case be spelled as fixed sequences with single calls between them; a braced call such as
// {Attempt()} is a list of one.
std::vector<GuestCall> Concat(std::initializer_list<std::vector<GuestCall>> parts) {
  std::vector<GuestCall> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The recorded calls with every field the expectation leaves open set to kAny.
std::vector<GuestCall> AsExpected(std::vector<GuestCall> calls, const std::vector<GuestCall>& expected) {
  // Stops at the shorter list but returns all recorded calls, so an extra or absent call still
  // fails the comparison by length.
  for (size_t i = 0; i < std::min(calls.size(), expected.size()); ++i) {
    // Walks the fields through member pointers, so a field added to GuestCall must be listed here
    // too or its kAny would be compared literally.
    for (auto field : {&GuestCall::address, &GuestCall::r3, &GuestCall::r4, &GuestCall::r5, &GuestCall::currentJob}) {
      if (expected[i].*field == kAny) calls[i].*field = kAny;
    }
  }
  return calls;
}

// Six words in the order they have in guest memory, function at +0 to callback at +20. PutJob and
// ReadJob both rely on this order.
struct JobRecord {
  uint32_t function;
  uint32_t argument;
  uint32_t reply;
  uint32_t cleared0;
  uint32_t cleared1;
  uint32_t callback;
};
void PutJob(uint32_t address, const JobRecord& job) {
  const uint32_t words[] = {job.function, job.argument, job.reply, job.cleared0, job.cleared1, job.callback};
  for (uint32_t i = 0; i < 6; ++i) Memory::Write32(address + 4 * i, words[i]);
}
JobRecord ReadJob(uint32_t address) {
  return {Memory::Read32(address), Memory::Read32(address + 4),    Memory::Read32(address + 8),
          Memory::Read32(address + 12), Memory::Read32(address + 16), Memory::Read32(address + 20)};
}

// Gives each test a thread, one movie that is ready to be prepared, and reset fakes. The defaults
// allow a retry; a test that wants something else overwrites them before the call.
class TaskThread : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g_calls.clear();
    g_inbox.clear();
    g_functionSetsCurrentJob.reset();
    g_attempts.clear();
    g_recoveryClearsRetryWord = false;
    g_startResult = 1;
    task_.r[1] = kStack;
    PutMovie(0);
    // Both this word and the retry word must be nonzero before a failed attempt leads to recovery.
    Memory::Write32(kMovieStateWord, 1);
    Memory::Write32(kMovieRetryWord, 1);
    Memory::Write32(kMovieRetryWord + 4, kRetryBytes);
  }
  // Writes the fields the prepare job reads: source at +0x1C, table index at +0xA8, prepared flag
  // at +0xAC. The four table words differ, so a wrong index or a wrong stride reaches the start
  // call as a wrong value.
  static void PutMovie(uint32_t prepared) {
    Memory::Write32(kMovie + 0x1C, kSource);
    Memory::Write32(kMovie + 0x24, 0xDEADBEEF);
    Memory::Write32(kMovie + 0xA8, kTableIndex);
    Memory::Write32(kMovie + 0xAC, prepared);
    for (uint32_t i = 0; i < 4; ++i) Memory::Write32(kMovieTable + 4 * i, 0x7AB00000 + i);
  }
  // The expectation goes in twice: once to say which recorded fields to blank, once to compare
  // with.
  void ExpectCalls(const std::vector<GuestCall>& expected) { EXPECT_EQ(AsExpected(g_calls, expected), expected); }

  // The task thread's context, not the current one: each guest call must make it current.
  CpuContext task_ = ZeroedGuestContext();
};

// The inputs come first and the expected guest calls last. The job at kOtherJob is the same in all
// cases, so only the one at kJob is described.
struct LoopCase {
  const char* name;
  std::vector<uint32_t> messages;
  uint32_t function;  // of the job at kJob, whose argument is the movie
  uint32_t callback;
  uint32_t replyQueue;
  std::optional<uint32_t> functionSetsCurrentJob;
  std::vector<GuestCall> calls;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class TaskThreadLoop : public TaskThread, public testing::WithParamInterface<LoopCase> {};

TEST_P(TaskThreadLoop, RunsEachJobThenWaitsForTheNext) {
  const LoopCase& c = GetParam();
  // The two words to be cleared start out nonzero and different, so a clear that did not happen is
  // visible.
  const JobRecord job{c.function, kMovie, kReply, 0xC0C0C0C0, 0x10101010, c.callback};
  const JobRecord other{kJobFunction, kOtherArgument, kOtherReply, 0x0C, 0x10, kCallback};
  PutJob(kJob, job);
  PutJob(kOtherJob, other);
  Memory::Write32(kReplyQueueWord, c.replyQueue);
  g_inbox.assign(c.messages.begin(), c.messages.end());
  g_functionSetsCurrentJob = c.functionSetsCurrentJob;
  task_.r[3] = kThread;

  // The exception from the empty inbox is the expected way out; a normal return would mean the
  // loop gave up early.
  EXPECT_THROW(TaskThread_run_HLE_801c2be4(&task_), InboxEmpty);

  ExpectCalls(c.calls);
  // The fixture's context must be current again although the loop was left by an exception, so the
  // restore has to work during unwinding too.
  EXPECT_EQ(CurrentCpuContextOrNull(), &ctx_);
  EXPECT_EQ(Memory::Read32(kCurrentJob), 0u);
  for (const auto& [address, record] : {std::pair{kJob, job}, std::pair{kOtherJob, other}}) {
    // Only a record whose address was received may change. When the function points the
    // current-job word at kOtherJob, that record must still stay whole, because the clearing
    // belongs to the job taken from the queue. Argument and reply survive in either case.
    const bool ran = std::ranges::find(c.messages, address) != c.messages.end();
    const JobRecord after = ReadJob(address);
    EXPECT_EQ(after.function, ran ? 0 : record.function) << std::hex << address;
    EXPECT_EQ(after.argument, record.argument) << std::hex << address;
    EXPECT_EQ(after.reply, record.reply) << std::hex << address;
    EXPECT_EQ(after.cleared0, ran ? 0 : record.cleared0) << std::hex << address;
    EXPECT_EQ(after.cleared1, ran ? 0 : record.cleared1) << std::hex << address;
    EXPECT_EQ(after.callback, ran ? 0 : record.callback) << std::hex << address;
  }
  // The context starts zeroed, so these values come from the run itself. Registers 2 to 5 hold 4
  // to 7 in both halves.
  EXPECT_EQ(task_.gqr[2], 0x00040004u);
  EXPECT_EQ(task_.gqr[3], 0x00050005u);
  EXPECT_EQ(task_.gqr[4], 0x00060006u);
  EXPECT_EQ(task_.gqr[5], 0x00070007u);
}

// Each list ends with the receive that throws. The callback's argument is read through the
// current-job word, so a function that moves the word changes it and one that zeroes it suppresses
// the callback, yet the reply still comes from the received job. A job posted twice sends its
// reply twice but calls nothing the second time, because the first run cleared function and
// callback. Zero and unreadable messages lead straight back to the receive.
INSTANTIATE_TEST_SUITE_P(
    Jobs, TaskThreadLoop,
    testing::Values(
        LoopCase{"FunctionCallbackAndReply", {kJob}, kJobFunction, kCallback, kReplyQueue, std::nullopt,
                 {Receive(), Function(kMovie, kJob), Callback(kMovie, kJob), Send(kReply, kJob), Receive()}},
        LoopCase{"NoReplyQueuePostsNothing", {kJob}, kJobFunction, kCallback, 0, std::nullopt,
                 {Receive(), Function(kMovie, kJob), Callback(kMovie, kJob), Receive()}},
        LoopCase{"CallbackOnly", {kJob}, 0, kCallback, kReplyQueue, std::nullopt,
                 {Receive(), Callback(kMovie, kJob), Send(kReply, kJob), Receive()}},
        LoopCase{"FunctionOnly", {kJob}, kJobFunction, 0, kReplyQueue, std::nullopt,
                 {Receive(), Function(kMovie, kJob), Send(kReply, kJob), Receive()}},
        LoopCase{"FunctionClearingTheCurrentJobSkipsTheCallback", {kJob}, kJobFunction, kCallback, kReplyQueue, 0u,
                 {Receive(), Function(kMovie, kJob), Send(kReply, 0), Receive()}},
        LoopCase{"CallbackTakesTheArgumentOfTheCurrentJobWord", {kJob}, kJobFunction, kCallback, kReplyQueue,
                 kOtherJob,
                 {Receive(), Function(kMovie, kJob), Callback(kOtherArgument, kOtherJob), Send(kReply, kOtherJob),
                  Receive()}},
        LoopCase{"ZeroMessageRunsNothing", {0}, kJobFunction, kCallback, kReplyQueue, std::nullopt,
                 {Receive(), Receive()}},
        LoopCase{"RecordOutsideMemoryIsSkipped", {kOutsideMemory}, kJobFunction, kCallback, kReplyQueue,
                 std::nullopt, {Receive(), Receive()}},
        LoopCase{"JobsRunInQueueOrder", {kOtherJob, kJob}, kJobFunction, kCallback, kReplyQueue, std::nullopt,
                 {Receive(), Function(kOtherArgument, kOtherJob), Callback(kOtherArgument, kOtherJob),
                  Send(kOtherReply, kOtherJob), Receive(), Function(kMovie, kJob), Callback(kMovie, kJob),
                  Send(kReply, kJob), Receive()}},
        LoopCase{"RepostedJobFindsItsFunctionAndCallbackCleared", {kJob, kJob}, kJobFunction, kCallback, kReplyQueue,
                 std::nullopt,
                 {Receive(), Function(kMovie, kJob), Callback(kMovie, kJob), Send(kReply, kJob), Receive(),
                  Send(kReply, kJob), Receive()}},
        LoopCase{"MoviePrepareJobRunsTheNativeSequence", {kJob}, kMoviePrepareJob, kCallback, kReplyQueue,
                 std::nullopt,
                 Concat({{Receive(), Attempt(kJob)}, Preparation(kJob),
                         {Callback(kMovie, kJob), Send(kReply, kJob), Receive()}})}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

TEST_F(TaskThread, NullContextRunsOnThePersistentContext) {
  CpuContext* persistent = GetPersistentCpuContext();
  // The persistent context outlives this test, so it is copied here and put back at the end.
  const CpuContext saved = *persistent;
  persistent->r[1] = kStack;
  persistent->r[3] = kThread;
  PutJob(kJob, {kJobFunction, kMovie, kReply, 0, 0, 0});
  g_inbox = {kJob};

  EXPECT_THROW(TaskThread_run_HLE_801c2be4(nullptr), InboxEmpty);

  ExpectCalls({Receive(), Function(kMovie, kJob), Receive()});
  // Shows that the run set up this very context; the recorded calls alone only prove that the
  // current context was the one passed on.
  EXPECT_EQ(persistent->gqr[2], 0x00040004u);
  *persistent = saved;
}

struct EarlyReturnCase {
  const char* name;
  uint32_t thread;
  uint32_t stackPointer;
  bool reportsStack;
};

void PrintTo(const EarlyReturnCase& c, std::ostream* os) { *os << c.name; }

class TaskThreadEarlyReturn : public TaskThread, public testing::WithParamInterface<EarlyReturnCase> {};

// A job waits in the inbox, so a routine that wrongly entered the loop would leave recorded calls
// and then throw InboxEmpty.
TEST_P(TaskThreadEarlyReturn, ReturnsWithoutWaiting) {
  const EarlyReturnCase& c = GetParam();
  task_.r[1] = c.stackPointer;
  task_.r[3] = c.thread;
  g_inbox = {kJob};

  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(TaskThread_run_HLE_801c2be4(&task_));
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(g_calls.empty()) << g_calls.size() << " guest calls";
  // The text is compared in full, including the empty text for an unusable object, which is
  // skipped silently. The address in the message is kThread, which each reporting case uses.
  EXPECT_EQ(errors, c.reportsStack ? "[hle] TaskThread_run: invalid guest stack scratch for task thread 0x80110000\n"
                                   : "");
}

// The object at 0x97FFFFB0 has its current-job word at 0x97FFFFF8 but its reply word at
// 0x98000004, past the end. For 0xFFFFFFF8 the reply word would wrap round to 0x4C. The scratch is
// the stack pointer less 32: 0 wraps to 0xFFFFFFE0, 32 gives address zero, and 0x70000020 gives
// 0x70000000, which is not guest memory.
INSTANTIATE_TEST_SUITE_P(
    Unusable, TaskThreadEarlyReturn,
    testing::Values(EarlyReturnCase{"NullObject", 0, kStack, false},
                    EarlyReturnCase{"ObjectPastTheEndOfMemory", 0x97FFFFB0, kStack, false},
                    EarlyReturnCase{"ObjectWrappingPastTheTopOfTheAddressSpace", 0xFFFFFFF8, kStack, false},
                    EarlyReturnCase{"StackPointerOfZero", kThread, 0, true},
                    EarlyReturnCase{"StackPointerOf32", kThread, 32, true},
                    EarlyReturnCase{"ScratchOutsideMemory", kThread, 0x70000020, true}),
    [](const testing::TestParamInfo<EarlyReturnCase>& info) { return std::string(info.param.name); });

// Fields up to startResult set the scene; those from calls onward are what must be found
// afterwards.
struct MovieCase {
  const char* name;
  uint32_t movie;
  uint32_t prepared;
  std::vector<uint32_t> attempts;
  uint32_t stateWord;
  uint32_t retryWord;
  bool recoveryClearsRetryWord;
  uint32_t startResult;
  std::vector<GuestCall> calls;
  uint32_t r3;
  uint32_t preparedAfter;
  uint32_t retryWordAfter;
  uint32_t retryBytesAfter;
};

void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.name; }

class MoviePrepare : public TaskThread, public testing::WithParamInterface<MovieCase> {};

TEST_P(MoviePrepare, AttemptsOnceMoreAfterRecovery) {
  const MovieCase& c = GetParam();
  // Always fills the record at kMovie, even when the case passes another address, so the later
  // checks also show that a refused call left it alone.
  PutMovie(c.prepared);
  Memory::Write32(kMovieStateWord, c.stateWord);
  Memory::Write32(kMovieRetryWord, c.retryWord);
  g_attempts.assign(c.attempts.begin(), c.attempts.end());
  g_recoveryClearsRetryWord = c.recoveryClearsRetryWord;
  g_startResult = c.startResult;
  task_.r[3] = kUntouched;

  RunMovieManagerPrepareAsync(c.movie, &task_);

  ExpectCalls(c.calls);
  EXPECT_EQ(task_.r[3], c.r3);
  EXPECT_EQ(Memory::Read32(kMovie + 0xAC), c.preparedAfter);
  const bool opened = std::ranges::any_of(g_calls, [](const GuestCall& call) { return call.address == kMovieOpen; });
  // PutMovie does not write this word, so without an open it must still be zero. After an open it
  // holds the result that went through kMovieOpenResult, 0x0A000001.
  EXPECT_EQ(Memory::Read32(kMovie + 0x20), opened ? kOpened + 1 : 0);
  EXPECT_EQ(Memory::Read32(kMovieRetryWord), c.retryWordAfter);
  // Checked apart from the retry word: the routine clears both words after recovery, but if the
  // recovery has already zeroed the first, the second keeps its bytes.
  EXPECT_EQ(Memory::Read32(kMovieRetryWord + 4), c.retryBytesAfter);
}

// Recovery follows a failed attempt only, not a failed start, and happens at most once: a second
// failure ends with r3 = 0 and no open. The flag at +0xAC decides the refused addresses: from
// 0x97FFFF60 it lies at 0x9800000C, past the end, and from 0xFFFFFF60 it wraps to 0x0C. From
// 0x7FFFFF80 it falls on 0x8000002C, which is valid, but the fields at the front lie below memory,
// so checking the flag alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    Movie, MoviePrepare,
    testing::Values(
        MovieCase{"FirstAttemptPrepares", kMovie, 0, {1}, 1, 1, false, 1, Concat({{Attempt()}, Preparation()}), 1, 1,
                  1, kRetryBytes},
        MovieCase{"FailedStartLeavesItUnprepared", kMovie, 0, {1}, 1, 1, false, 0,
                  Concat({{Attempt()}, Preparation()}), 0, 0, 1, kRetryBytes},
        MovieCase{"RetryAfterRecoveryPrepares", kMovie, 0, {0, 1}, 1, 1, false, 1,
                  Concat({{Attempt()}, Recovery(), {Attempt()}, Preparation()}), 1, 1, 0, 0},
        MovieCase{"SecondFailureStops", kMovie, 0, {0, 0}, 1, 1, false, 1,
                  Concat({{Attempt()}, Recovery(), {Attempt()}}), 0, 0, 0, 0},
        MovieCase{"RecoveryThatClearsTheRetryWordKeepsItsBytes", kMovie, 0, {0, 0}, 1, 1, true, 1,
                  Concat({{Attempt()}, Recovery(), {Attempt()}}), 0, 0, 0, kRetryBytes},
        MovieCase{"NoRetryWithoutTheStateWord", kMovie, 0, {0}, 0, 1, false, 1, {Attempt()}, 0, 0, 1, kRetryBytes},
        MovieCase{"NoRetryWithoutTheRetryWord", kMovie, 0, {0}, 1, 0, false, 1, {Attempt()}, 0, 0, 0, kRetryBytes},
        MovieCase{"AlreadyPreparedDoesNothing", kMovie, 1, {}, 1, 1, false, 1, {}, kUntouched, 1, 1, kRetryBytes},
        MovieCase{"NullMovieDoesNothing", 0, 0, {}, 1, 1, false, 1, {}, kUntouched, 0, 1, kRetryBytes},
        MovieCase{"FlagOutsideMemoryDoesNothing", 0x97FFFF60, 0, {}, 1, 1, false, 1, {}, kUntouched, 0, 1,
                  kRetryBytes},
        MovieCase{"RecordWrappingPastTheTopDoesNothing", 0xFFFFFF60, 0, {}, 1, 1, false, 1, {}, kUntouched, 0, 1,
                  kRetryBytes},
        MovieCase{"RecordPartlyBelowMemoryDoesNothing", 0x7FFFFF80, 0, {}, 1, 1, false, 1, {}, kUntouched, 0, 1,
                  kRetryBytes}),
    [](const testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });
}  // namespace
