// The recorders behind the gather-pipe sink and the guest-RAM notice listener.
#include "support/gx_recorders.h"

#include <bit>
#include <cstddef>

#include "memory/gather_pipe.h"
#include "memory/guest_ram_writes.h"

namespace GxFifo {
// Captures what the code under test sends to the gather pipe and which guest-RAM writes it
// announces. A static Recorders object installs the callbacks during static initialisation; they
// append to two separate lists that tests read through the accessors.
std::vector<Write>& RecordedWrites() {
  static std::vector<Write> writes;
  return writes;
}

namespace {
void Record(Write::Kind kind, uint32_t value, int byteCount) {
  Write write{kind, value, {}};
  // Highest byte first, the guest's big-endian order: the half 0x1234 is stored as 0x12, 0x34.
  for (int i = byteCount - 1; i >= 0; --i) write.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  RecordedWrites().push_back(std::move(write));
}
void Byte(uint32_t value) { Record(Write::Kind::Byte, value, 1); }
void Half(uint32_t value) { Record(Write::Kind::Half, value, 2); }
void Word(uint32_t value) { Record(Write::Kind::Word, value, 4); }
void Float(float value) { Record(Write::Kind::Float, std::bit_cast<uint32_t>(value), 4); }
void Burst(const uint8_t* bytes, uint32_t byteCount) {
  RecordedWrites().push_back({Write::Kind::Burst, byteCount, {bytes, bytes + byteCount}});
}
}  // namespace
}  // namespace GxFifo

namespace GxDmaNotify {
namespace {
constexpr std::size_t kKeptNoticeCount = 4096;

void Record(uint32_t guestAddr, uint32_t length) {
  std::vector<Notice>& notices = RecordedNotices();
  // At 4096 notices the older 2048 go in one step, which bounds memory without shifting the vector
  // on every call.
  if (notices.size() >= kKeptNoticeCount) notices.erase(notices.begin(), notices.begin() + kKeptNoticeCount / 2);
  notices.push_back({guestAddr, length});
}
}  // namespace

std::vector<Notice>& RecordedNotices() {
  static std::vector<Notice> notices;
  return notices;
}

ScopedListener::ScopedListener(GxGuestWrite::NoticeListener listener) { GxGuestWrite::InstallNoticeListener(listener); }
// Puts back the recorder, not the listener that was there before, so an inner scope's end also
// ends an outer one's listening.
ScopedListener::~ScopedListener() { GxGuestWrite::InstallNoticeListener(&Record); }
}  // namespace GxDmaNotify

namespace {
struct Recorders {
  Recorders() {
    GatherPipe::InstallSink({&GxFifo::Byte, &GxFifo::Half, &GxFifo::Word, &GxFifo::Float, &GxFifo::Burst});
    GxGuestWrite::InstallNoticeListener(&GxDmaNotify::Record);
    // Cache operations land no EFB copies unless a test installs the bridge's listener itself.
    GxGuestWrite::InstallCacheSyncListener(nullptr);
  }
};
const Recorders g_recorders;
}  // namespace
