/*
 * Checks the keys of bind groups and samplers, and the cache that shares the objects made from
 * them. The key tests only hash descriptors and need no device; the cache tests create real bind
 * groups on the running renderer. bind_group_ref returns a key, which find_bind_group turns into a
 * pointer to the cached handle, or null once the group has gone. Ages are counted from
 * g_frameIndex, which the tests set by hand.
 */
#include "tessera/frame/bind_group_cache.h"

#include <gtest/gtest.h>

#include <cstring>

#include "renderer_session.h"
#include "tessera/frame/common.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gfx {
namespace {
// Makes a handle that is only hashed or compared. It must never reach a WebGPU call, since nothing
// lies behind the address.
template <typename T>
T* FakeHandle(uintptr_t value) {
  return reinterpret_cast<T*>(value);
}

// Entries whose padding holds `fill`, as a careless caller's stack would.
void FillEntries(WGPUBindGroupEntry* entries, uint8_t fill) {
  // Fill first, then assign each field: what keeps the fill value is the padding between them.
  std::memset(entries, fill, 2 * sizeof(WGPUBindGroupEntry));
  for (int i = 0; i < 2; ++i) {
    entries[i].nextInChain = nullptr;
    entries[i].binding = static_cast<uint32_t>(i);
    entries[i].buffer = FakeHandle<WGPUBufferImpl>(0x1000 + i);
    entries[i].offset = 256 * i;
    entries[i].size = 64;
    entries[i].sampler = nullptr;
    entries[i].textureView = nullptr;
  }
}

// The descriptor only points to the entries and the label, so both must outlive its use.
WGPUBindGroupDescriptor Descriptor(const WGPUBindGroupEntry* entries, const char* label) {
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = WGPUStringView{label, WGPU_STRLEN};
  descriptor.layout = FakeHandle<WGPUBindGroupLayoutImpl>(0x2000);
  descriptor.entryCount = 2;
  descriptor.entries = entries;
  return descriptor;
}

TEST(BindGroupKeyTest, LabelAndPaddingDoNotCount) {
  WGPUBindGroupEntry zeroed[2];
  WGPUBindGroupEntry dirty[2];
  FillEntries(zeroed, 0x00);
  FillEntries(dirty, 0xCD);
  EXPECT_EQ(bind_group_key(Descriptor(zeroed, "a")), bind_group_key(Descriptor(dirty, "b")));
}

TEST(BindGroupKeyTest, EntryOrderAndHandlesCount) {
  WGPUBindGroupEntry entries[2];
  FillEntries(entries, 0);
  const uint64_t key = bind_group_key(Descriptor(entries, ""));
  // The same two bindings in another order give another key.
  std::swap(entries[0], entries[1]);
  EXPECT_NE(bind_group_key(Descriptor(entries, "")), key);
  // Swapped back, so that the buffer handle is the only difference from the first key.
  std::swap(entries[0], entries[1]);
  entries[1].buffer = FakeHandle<WGPUBufferImpl>(0x3000);
  EXPECT_NE(bind_group_key(Descriptor(entries, "")), key);
  WGPUBindGroupDescriptor shorter = Descriptor(entries, "");
  shorter.entryCount = 1;
  EXPECT_NE(bind_group_key(shorter), key);
}

TEST(SamplerKeyTest, LabelDoesNotCountButEveryFieldDoes) {
  WGPUSamplerDescriptor a = WGPU_SAMPLER_DESCRIPTOR_INIT;
  WGPUSamplerDescriptor b = WGPU_SAMPLER_DESCRIPTOR_INIT;
  a.label = WGPUStringView{"one", WGPU_STRLEN};
  b.label = WGPUStringView{"two", WGPU_STRLEN};
  EXPECT_EQ(sampler_key(a), sampler_key(b));
  b.maxAnisotropy = 4;
  EXPECT_NE(sampler_key(a), sampler_key(b));
  // Copying a undoes the anisotropy change, so the address mode alone differs in the next check.
  b = a;
  b.addressModeU = WGPUAddressMode_Repeat;
  EXPECT_NE(sampler_key(a), sampler_key(b));
}

// Real bind groups over one small uniform buffer, on the running device.
class BindGroupCacheTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    // A skipped or failed session may have no device to create objects on. TearDown still runs
    // then, which is why it tests both handles for null.
    if (IsSkipped() || HasFatalFailure()) return;
    WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    WGPUBindGroupLayoutDescriptor layoutDescriptor = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
    layoutDescriptor.entryCount = 1;
    layoutDescriptor.entries = &entry;
    layout_ = wgpuDeviceCreateBindGroupLayout(webgpu::g_device, &layoutDescriptor);
    WGPUBufferDescriptor bufferDescriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
    // Room for the 256-byte ranges at offsets 0 and 256, which is also WebGPU's default alignment
    // for uniform buffer offsets.
    bufferDescriptor.size = 1024;
    bufferDescriptor.usage = WGPUBufferUsage_Uniform;
    buffer_ = wgpuDeviceCreateBuffer(webgpu::g_device, &bufferDescriptor);
    savedFrame_ = g_frameIndex;
  }
  void TearDown() override {
    // The cached groups are retired and released before the buffer and layout they were made from.
    retire_bind_groups();
    release_retired_bind_groups();
    if (buffer_ != nullptr) wgpuBufferRelease(buffer_);
    if (layout_ != nullptr) wgpuBindGroupLayoutRelease(layout_);
    g_frameIndex = savedFrame_;
  }
  // Requests the group for 256 bytes at offset and returns its key. The request counts as a use in
  // the current g_frameIndex, and different offsets give different groups.
  uint64_t Ref(uint64_t offset) {
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = 0;
    entry.buffer = buffer_;
    entry.offset = offset;
    entry.size = 256;
    WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    descriptor.layout = layout_;
    descriptor.entryCount = 1;
    descriptor.entries = &entry;
    return bind_group_ref(descriptor);
  }
  WGPUBindGroupLayout layout_ = nullptr;
  WGPUBuffer buffer_ = nullptr;
  uint32_t savedFrame_ = 0;
};

TEST_F(BindGroupCacheTest, EqualContentSharesOneGroup) {
  const uint64_t key = Ref(0);
  const WGPUBindGroup group = *find_bind_group(key);
  EXPECT_EQ(Ref(0), key);
  EXPECT_EQ(*find_bind_group(key), group);
  EXPECT_NE(Ref(256), key);
  // Three requests, but only two different contents. The count also relies on the cache being
  // empty at the start.
  EXPECT_EQ(cached_bind_group_count(), 2u);
}

// Expiry runs on multiples of 16: 128 and 144 are, 143 is not. The lookups in between do not count
// as use, or the old group would be only one frame old at 144 and stay.
TEST_F(BindGroupCacheTest, UnusedGroupsExpireOnlyOnEverySixteenthFrame) {
  g_frameIndex = 100;
  const uint64_t old = Ref(0);
  g_frameIndex = 128;  // age 28: kept
  expire_bind_group_cache();
  EXPECT_NE(find_bind_group(old), nullptr);
  g_frameIndex = 143;  // age 43, but not an expiry frame
  expire_bind_group_cache();
  EXPECT_NE(find_bind_group(old), nullptr);
  const uint64_t fresh = Ref(256);
  g_frameIndex = 144;  // age 44: released; the group used in frame 143 stays
  expire_bind_group_cache();
  EXPECT_EQ(find_bind_group(old), nullptr);
  EXPECT_NE(find_bind_group(fresh), nullptr);
}

TEST_F(BindGroupCacheTest, AgeWrapsAroundTheFrameCounter) {
  g_frameIndex = 0xFFFFFFF0;
  const uint64_t key = Ref(0);
  // Unsigned subtraction gives the age across the wrap: 16 - 0xFFFFFFF0 = 32. At frame 32 the age
  // is 48 and the group goes. Both frames are multiples of 16, so expiry runs in each.
  g_frameIndex = 16;  // 32 frames later across the wrap: kept
  expire_bind_group_cache();
  EXPECT_NE(find_bind_group(key), nullptr);
  g_frameIndex = 32;
  expire_bind_group_cache();
  EXPECT_EQ(find_bind_group(key), nullptr);
}

TEST_F(BindGroupCacheTest, ClearedCacheCreatesANewGroup) {
  const uint64_t key = Ref(0);
  const WGPUBindGroup before = *find_bind_group(key);
  wgpuBindGroupAddRef(before);  // keep the handle value from being reused while compared
  clear_caches();
  EXPECT_EQ(find_bind_group(key), nullptr);
  // The key comes from the content alone, so it is the same although the group behind it is new.
  EXPECT_EQ(Ref(0), key);
  EXPECT_NE(*find_bind_group(key), before);
  wgpuBindGroupRelease(before);
}

TEST_F(BindGroupCacheTest, SamplersDifferingOnlyInLabelAreShared) {
  WGPUSamplerDescriptor a = WGPU_SAMPLER_DESCRIPTOR_INIT;
  a.label = WGPUStringView{"one", WGPU_STRLEN};
  WGPUSamplerDescriptor b = a;
  b.label = WGPUStringView{"two", WGPU_STRLEN};
  EXPECT_EQ(sampler_ref(a), sampler_ref(b));
  // Equal addresses show that both calls return a reference to the same cache entry, not just
  // equal handles.
  EXPECT_EQ(&sampler_ref(a), &sampler_ref(b));
}
}  // namespace
}  // namespace tessera::gfx
