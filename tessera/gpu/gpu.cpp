// The WebGPU instance, adapter and device, their callbacks, and the orderly teardown.
#include "tessera/gpu/gpu.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tessera/core/config.h"
#include "tessera/core/logging.h"
#include "tessera/core/system_report.h"
#include "tessera/gpu/gpu_cache.h"
#include "tessera/gpu/surface_lock.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/gpu/window_hooks.h"
#include "tessera/platform/loaded_symbol.h"

namespace tessera::webgpu {
// The instance is created once and kept across calls of initialize, while the adapter, device and
// queue are released and requested anew by each call. Only shutdown releases the instance.
WGPUInstance g_instance = nullptr;
WGPUAdapter g_adapter = nullptr;
WGPUDevice g_device = nullptr;
WGPUQueue g_queue = nullptr;
WGPUSurface g_surface = nullptr;
WGPUBackendType g_backendType = WGPUBackendType_Undefined;
WGPUAdapterInfo g_adapterInfo{};
GraphicsConfig g_graphicsConfig{};
// True only when the adapter offers BC compression and initialize has added it to the features
// requested for the device.
bool g_bcTexturesSupported = false;

namespace {
constexpr Module Log{"tessera::gpu"};
// Five seconds in nanoseconds, applied to each request separately; the four requests of
// ReportAdapters can therefore take up to 20 seconds between them.
constexpr uint64_t kStartupWaitNs = 5'000'000'000;

// Decides how OnUncapturedError treats an error: a warning while false, fatal while true.
bool g_initialized = false;
std::atomic<bool> g_deviceLost{false};
WGPUDeviceLostReason g_deviceLostReason = WGPUDeviceLostReason_Unknown;
char g_deviceLostMessage[256] = {};
// Whether g_adapterInfo holds strings owned by the library that still have to be freed.
bool g_adapterInfoValid = false;

// The format must hold exactly one "%.*s", which takes an int length and then the pointer. That
// way the message needs no terminating NUL, and at most 512 bytes of it are used.
void SetCutError(const char* format, std::string_view message) {
  SDL_SetError(format, static_cast<int>(std::min<size_t>(message.size(), 512)), message.data());
}

// Takes over the reference to the adapter on success. On failure g_adapter stays null, as
// ReleaseAttempt left it, and RequestAdapter reads that as the refusal; the SDL error set here
// then reaches the caller.
void OnAdapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void*, void*) {
  if (status == WGPURequestAdapterStatus_Success) {
    g_adapter = adapter;
    return;
  }
  Log.warn("Adapter request failed: {}", ToView(message));
  SetCutError("Graphics adapter unavailable: %.*s", ToView(message));
}

void OnDevice(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void*, void*) {
  if (status == WGPURequestDeviceStatus_Success) {
    g_device = device;
    return;
  }
  Log.warn("Device request failed: {}", ToView(message));
  SetCutError("Graphics device unavailable: %.*s", ToView(message));
}

void OnUncapturedError(WGPUDevice const*, WGPUErrorType type, WGPUStringView message, void*, void*) {
  // During startup an error is only logged, so that initialize can still return false and leave
  // the decision to its caller. Once startup is complete the same error ends the program.
  if (!g_initialized) {
    Log.warn("WebGPU error {}: {}", static_cast<uint32_t>(type), ToView(message));
    return;
  }
  Log.fatal("WebGPU error {}: {}", static_cast<uint32_t>(type), ToView(message));
}

// Writes message and reason before the flag; fail_if_device_lost reads the flag first.
void OnDeviceLost(WGPUDevice const*, WGPUDeviceLostReason reason, WGPUStringView message, void*, void*) {
  // This reason reports a deliberate end of the device, so it must not raise the flag that
  // fail_if_device_lost turns into a fatal report.
  if (reason == WGPUDeviceLostReason_Destroyed) return;
  const std::string_view text = ToView(message);
  // One byte is kept for the terminator, so at most 255 bytes of the message survive.
  const size_t length = std::min<size_t>(text.size(), sizeof(g_deviceLostMessage) - 1);
  std::memcpy(g_deviceLostMessage, text.data(), length);
  g_deviceLostMessage[length] = '\0';
  g_deviceLostReason = reason;
  // The atomic store publishes the plain writes above it: a thread that loads true from the flag
  // also sees the finished message and reason.
  g_deviceLost = true;
}

void OnLogging(WGPULoggingType type, WGPUStringView message, void*, void*) {
  TesseraLogLevel level = LOG_DEBUG;
  switch (type) {
    case WGPULoggingType_Info: level = LOG_INFO; break;
    case WGPULoggingType_Warning: level = LOG_WARNING; break;
    case WGPULoggingType_Error: level = LOG_ERROR; break;
    default: break;
  }
  Log.report(level, "WebGPU message: {}", ToView(message));
}

// Callbacks registered as WaitAnyOnly run inside this wait, on the calling thread, so their
// results can be read as soon as it returns Success. A timeout above zero needs the
// timedWaitAnyEnable capability that initialize asks for.
WGPUWaitStatus WaitFor(WGPUFuture future, uint64_t timeoutNs) {
  WGPUFutureWaitInfo wait{future, 0};
  return wgpuInstanceWaitAny(g_instance, 1, &wait, timeoutNs);
}

// Clears what an earlier call of initialize left behind. The handles must end up null, because
// RequestAdapter and RequestDevice tell success from refusal by testing them after the wait.
void ReleaseAttempt() {
  if (g_queue != nullptr) wgpuQueueRelease(g_queue);
  g_queue = nullptr;
  if (g_device != nullptr) wgpuDeviceRelease(g_device);
  g_device = nullptr;
  // Reset after the device is released, so that a loss the old device reported up to then is not
  // held against the next one.
  g_deviceLostReason = WGPUDeviceLostReason_Unknown;
  g_deviceLost = false;
  if (g_adapter != nullptr) wgpuAdapterRelease(g_adapter);
  g_adapter = nullptr;
  g_backendType = WGPUBackendType_Undefined;
}

// The old strings are freed before the struct is overwritten, as their pointers would otherwise be
// lost. If the query fails, the validity flag turns false and nothing is freed later.
void ReplaceAdapterInfo() {
  if (g_adapterInfoValid) wgpuAdapterInfoFreeMembers(g_adapterInfo);
  g_adapterInfo = WGPUAdapterInfo{};
  g_adapterInfoValid = wgpuAdapterGetInfo(g_adapter, &g_adapterInfo) == WGPUStatus_Success;
}

std::string OrUnknown(WGPUStringView text) {
  const std::string_view view = ToView(text);
  return view.empty() ? std::string("Unknown") : std::string(view);
}

void LogLimits(const WGPULimits& limits) {
  Log.info(
      "Using limits:\n  maxTextureDimension1D: {}\n  maxTextureDimension2D: {}\n  maxTextureDimension3D: {}\n"
      "  maxTextureArrayLayers: {}\n  maxDynamicStorageBuffersPerPipelineLayout: {}\n"
      "  maxStorageBuffersPerShaderStage: {}\n  minUniformBufferOffsetAlignment: {}\n"
      "  minStorageBufferOffsetAlignment: {}",
      limits.maxTextureDimension1D, limits.maxTextureDimension2D, limits.maxTextureDimension3D,
      limits.maxTextureArrayLayers, limits.maxDynamicStorageBuffersPerPipelineLayout,
      limits.maxStorageBuffersPerShaderStage, limits.minUniformBufferOffsetAlignment,
      limits.minStorageBufferOffsetAlignment);
}

using PerformIdleTasksFn = void (*)(const WGPUDevice& device);
// The symbol is looked up on the first call only and the answer is kept, even when it is null;
// serialize_pipeline_caches then skips the call.
PerformIdleTasksFn IdleTasks() {
  static const PerformIdleTasksFn fn = reinterpret_cast<PerformIdleTasksFn>(
      platform::find_loaded_symbol("libwebgpu_wrapper.so", "_ZN4dawn6native16PerformIdleTasksERKN4wgpu6DeviceE"));
  return fn;
}

// Fails in two ways: the wait does not succeed, and the SDL error is set here, or the request
// completes without an adapter, and OnAdapter has already set the error.
bool RequestAdapter(WGPUBackendType requested) {
  WGPURequestAdapterOptions options{};
  options.featureLevel = WGPUFeatureLevel_Undefined;
  options.powerPreference = WGPUPowerPreference_HighPerformance;
  options.forceFallbackAdapter = false;
  options.backendType = requested;
  // The surface has to exist before the adapter is requested, which is why initialize creates it
  // first.
  options.compatibleSurface = g_surface;
  WGPURequestAdapterCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = OnAdapter;
  const WGPUWaitStatus status = WaitFor(wgpuInstanceRequestAdapter(g_instance, &options, callback), kStartupWaitNs);
  if (status != WGPUWaitStatus_Success) {
    Log.error("Failed to create {} adapter: {}", backend_type_name(requested), wait_status_name(status));
    SDL_SetError("Graphics adapter request did not complete within its startup deadline");
    return false;
  }
  // A successful wait says only that the callback ran, not that it delivered an adapter.
  if (g_adapter == nullptr) {
    Log.error("No {} adapter is available on this system", backend_type_name(requested));
    return false;
  }
  return true;
}

// Writes to the pointer passed as userdata instead of g_adapter, so listing adapters does not
// affect the one initialize goes on to request.
void OnListedAdapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* out, void*) {
  if (status == WGPURequestAdapterStatus_Success) *static_cast<WGPUAdapter*>(out) = adapter;
}

// WebGPU hands out one adapter per request, so the backend's adapters are those of every power preference with
// and without the fallback (CPU) adapter; each distinct one is reported once, in the order found.
void ReportAdapters(WGPUBackendType backend) {
  // Identity is IDs, type and name together, so two identical cards appear as one entry, while a
  // CPU adapter stays apart from a GPU.
  struct Seen {
    uint32_t vendorId, deviceId;
    WGPUAdapterType type;
    std::string device;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  // Two power preferences times two fallback settings make four requests. On a machine with one
  // GPU, several of them may return the same adapter, which is then logged once.
  for (const WGPUPowerPreference power : {WGPUPowerPreference_HighPerformance, WGPUPowerPreference_LowPower}) {
    for (const WGPUBool fallback : {WGPUBool{0}, WGPUBool{1}}) {
      WGPURequestAdapterOptions options{};
      options.powerPreference = power;
      options.forceFallbackAdapter = fallback;
      options.backendType = backend;
      WGPUAdapter adapter = nullptr;
      WGPURequestAdapterCallbackInfo callback{};
      callback.mode = WGPUCallbackMode_WaitAnyOnly;
      callback.callback = OnListedAdapter;
      callback.userdata1 = &adapter;
      WaitFor(wgpuInstanceRequestAdapter(g_instance, &options, callback), kStartupWaitNs);
      // A combination without an adapter is no error: this function only logs and cannot make
      // initialize fail.
      if (adapter == nullptr) continue;
      WGPUAdapterInfo info{};
      if (wgpuAdapterGetInfo(adapter, &info) == WGPUStatus_Success) {
        // The device name is copied into a std::string, because the strings in info are freed a
        // few lines below while the entry stays in the list.
        Seen entry{info.vendorID, info.deviceID, info.adapterType, OrUnknown(info.device)};
        if (std::find(seen.begin(), seen.end(), entry) == seen.end()) {
          log_detected_gpu(fmt::format("{} ({}, {})", entry.device, backend_type_name(info.backendType),
                                       adapter_type_name(info.adapterType)));
          seen.push_back(std::move(entry));
        }
        wgpuAdapterInfoFreeMembers(info);
      }
      // Every adapter received carries a reference of its own, which is given back here whether or
      // not its information could be read.
      wgpuAdapterRelease(adapter);
    }
  }
  if (seen.empty()) Log.info("No {} adapter detected", backend_type_name(backend));
}

// The descriptors form a chain: the device descriptor points to the toggles, and these point to
// the cache callbacks. All of them are locals that stay in scope until the wait returns. The
// backend type must already be that of the chosen adapter, as the toggles depend on it.
bool RequestDevice(const WGPULimits& limits, const std::vector<WGPUFeatureName>& features,
                   WGPUAdapterType adapterType) {
  const auto toggles = enabled_toggles(g_backendType, adapterType);
  WGPUDawnTogglesDescriptor togglesDescriptor{};
  togglesDescriptor.chain.sType = WGPUSType_DawnTogglesDescriptor;
  togglesDescriptor.enabledToggleCount = toggles.size();
  togglesDescriptor.enabledToggles = toggles.data();
  WGPUDawnCacheDeviceDescriptor cacheDescriptor{};
  cacheDescriptor.chain.sType = WGPUSType_DawnCacheDeviceDescriptor;
  cacheDescriptor.isolationKey = WGPUStringView{nullptr, 0};
  cacheDescriptor.loadDataFunction = load_from_cache;
  cacheDescriptor.storeDataFunction = store_to_cache;
  cacheDescriptor.functionUserdata = nullptr;
  togglesDescriptor.chain.next = &cacheDescriptor.chain;

  WGPUDeviceDescriptor descriptor{};
  descriptor.nextInChain = &togglesDescriptor.chain;
  descriptor.requiredFeatureCount = features.size();
  descriptor.requiredFeatures = features.data();
  descriptor.requiredLimits = &limits;
  // A loss can be reported at any moment and on any thread, not just inside a wait, hence the
  // atomic flag behind OnDeviceLost.
  descriptor.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
  descriptor.deviceLostCallbackInfo.callback = OnDeviceLost;
  descriptor.uncapturedErrorCallbackInfo.callback = OnUncapturedError;
  WGPURequestDeviceCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = OnDevice;
  const WGPUWaitStatus status = WaitFor(wgpuAdapterRequestDevice(g_adapter, &descriptor, callback), kStartupWaitNs);
  if (status != WGPUWaitStatus_Success) {
    Log.error("Failed to create device: {}", wait_status_name(status));
    SDL_SetError("Graphics device request did not complete within its startup deadline");
    return false;
  }
  // As with the adapter, the wait can succeed although the device was refused; OnDevice has then
  // set the SDL error.
  return g_device != nullptr;
}

bool BringUpSurfaceTail();
}  // namespace

// A value without a case of its own selects the Null backend instead of failing.
WGPUBackendType requested_backend_type(TesseraBackend backend) {
  switch (backend) {
    case TESSERA_BACKEND_D3D11: return WGPUBackendType_D3D11;
    case TESSERA_BACKEND_D3D12: return WGPUBackendType_D3D12;
    case TESSERA_BACKEND_METAL: return WGPUBackendType_Metal;
    case TESSERA_BACKEND_VULKAN: return WGPUBackendType_Vulkan;
    case TESSERA_BACKEND_OPENGL: return WGPUBackendType_OpenGL;
    case TESSERA_BACKEND_OPENGLES: return WGPUBackendType_OpenGLES;
    case TESSERA_BACKEND_WEBGPU: return WGPUBackendType_WebGPU;
    default: return WGPUBackendType_Null;
  }
}

// The table is indexed by the enum's value, so its order must follow webgpu.h, where Undefined is
// 0 and Vulkan is 6.
const char* backend_type_name(WGPUBackendType type) {
  static constexpr const char* kNames[] = {"Undefined", "Null",  "WebGPU", "D3D11",   "D3D12",
                                           "Metal",     "Vulkan", "OpenGL", "OpenGLES"};
  const auto index = static_cast<uint32_t>(type);
  return index < std::size(kNames) ? kNames[index] : "Unknown";
}

const char* adapter_type_name(WGPUAdapterType type) {
  static constexpr const char* kNames[] = {"DiscreteGPU", "IntegratedGPU", "CPU", "Unknown"};
  const auto index = static_cast<uint32_t>(type);
  // This enum starts at 1, so CPU, with the value 3, is found at index 2. Zero and values past the
  // table give "Unknown".
  return index >= 1 && index <= 4 ? kNames[index - 1] : "Unknown";
}

const char* wait_status_name(WGPUWaitStatus status) {
  static constexpr const char* kNames[] = {"Success", "TimedOut", "Error"};
  const auto index = static_cast<uint32_t>(status);
  return index >= 1 && index <= 3 ? kNames[index - 1] : "Unknown";
}

const char* map_status_name(WGPUMapAsyncStatus status) {
  static constexpr const char* kNames[] = {"Success", "CallbackCancelled", "Error", "Aborted"};
  const auto index = static_cast<uint32_t>(status);
  // Unlike the neighbouring functions, this one gives an empty string for a value outside the
  // table.
  return index >= 1 && index <= 4 ? kNames[index - 1] : "";
}

const char* device_lost_reason_name(WGPUDeviceLostReason reason) {
  static constexpr const char* kNames[] = {"Unknown", "Destroyed", "CallbackCancelled", "FailedCreation"};
  const auto index = static_cast<uint32_t>(reason);
  return index >= 1 && index <= 4 ? kNames[index - 1] : "Unknown";
}

const char* texture_format_name(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_Undefined: return "Undefined";
    case WGPUTextureFormat_RGBA8Unorm: return "RGBA8Unorm";
    case WGPUTextureFormat_RGBA8UnormSrgb: return "RGBA8UnormSrgb";
    case WGPUTextureFormat_BGRA8Unorm: return "BGRA8Unorm";
    case WGPUTextureFormat_BGRA8UnormSrgb: return "BGRA8UnormSrgb";
    case WGPUTextureFormat_RGB10A2Unorm: return "RGB10A2Unorm";
    case WGPUTextureFormat_RGBA16Float: return "RGBA16Float";
    case WGPUTextureFormat_Depth32Float: return "Depth32Float";
    default: return "Other";
  }
}

const char* present_mode_name(WGPUPresentMode mode) {
  switch (mode) {
    case WGPUPresentMode_Fifo: return "Fifo";
    case WGPUPresentMode_FifoRelaxed: return "FifoRelaxed";
    case WGPUPresentMode_Immediate: return "Immediate";
    case WGPUPresentMode_Mailbox: return "Mailbox";
    default: return "Undefined";
  }
}

// Starts from undefined limits, so whatever is not copied here keeps WebGPU's default. The copied
// ones ask for all the adapter has, and the result is meant to be passed to RequestDevice
// unchanged.
WGPULimits required_limits(const WGPULimits& adapter) {
  WGPULimits limits = WGPU_LIMITS_INIT;
  // An adapter value of 0 counts as unreported and is left undefined, since a literal 0 would
  // request a limit of zero.
  auto take = [](uint32_t value) { return value == 0 ? WGPU_LIMIT_U32_UNDEFINED : value; };
  limits.maxTextureDimension1D = take(adapter.maxTextureDimension1D);
  limits.maxTextureDimension2D = take(adapter.maxTextureDimension2D);
  limits.maxTextureDimension3D = take(adapter.maxTextureDimension3D);
  limits.maxTextureArrayLayers = take(adapter.maxTextureArrayLayers);
  limits.maxDynamicStorageBuffersPerPipelineLayout = take(adapter.maxDynamicStorageBuffersPerPipelineLayout);
  limits.maxStorageBuffersPerShaderStage = take(adapter.maxStorageBuffersPerShaderStage);
  // For alignments a larger number is the weaker demand, so raising one above the adapter's value
  // is still granted. An adapter reporting 32 gives 64 here, and one reporting 256 keeps 256.
  limits.minUniformBufferOffsetAlignment = std::max<uint32_t>(adapter.minUniformBufferOffsetAlignment, 64);
  limits.minStorageBufferOffsetAlignment = std::max<uint32_t>(adapter.minStorageBufferOffsetAlignment, 16);
  return limits;
}

// The full list differs from the checked one by skip_validation and disable_robustness. With
// NDEBUG, only CPU adapters get the checked list; without it, every adapter does. A discrete GPU
// in an NDEBUG build thus gets 7 toggles on Vulkan and 6 elsewhere, against 5 and 4 with checks.
// The span points into static arrays, so it remains valid after the return.
std::span<const char* const> enabled_toggles(WGPUBackendType backend, WGPUAdapterType adapterType) {
  static constexpr const char* kAll[] = {"use_dxc",         "use_user_defined_labels_in_backend",
                                         "disable_symbol_renaming", "enable_immediate_error_handling",
                                         "skip_validation", "disable_robustness",
                                         "vulkan_monolithic_pipeline_cache"};
  static constexpr const char* kChecked[] = {"use_dxc", "use_user_defined_labels_in_backend",
                                             "disable_symbol_renaming", "enable_immediate_error_handling",
                                             "vulkan_monolithic_pipeline_cache"};
#ifdef NDEBUG
  const bool keepChecks = adapterType == WGPUAdapterType_CPU;
#else
  const bool keepChecks = true;
#endif
  const std::span<const char* const> list = keepChecks ? std::span<const char* const>(kChecked)
                                                       : std::span<const char* const>(kAll);
  // The Vulkan pipeline-cache toggle is last in both lists.
  return backend == WGPUBackendType_Vulkan ? list : list.first(list.size() - 1);
}

// Each step feeds the next: instance, surface, adapter, limits and features, device, queue, then
// the surface configuration. A false return leaves what was acquired so far in the globals, and
// the next call drops the adapter, device and queue through ReleaseAttempt before it tries its own
// backend.
bool initialize(TesseraBackend backend) {
  if (g_instance == nullptr) {
    Log.info("Creating WebGPU instance");
    WGPUInstanceDescriptor descriptor{};
    // Without this capability the instance rejects waits with a timeout above zero, and every
    // WaitFor of the startup would fail.
    descriptor.capabilities.timedWaitAnyEnable = 1;
    g_instance = wgpuCreateInstance(&descriptor);
    if (g_instance == nullptr) {
      Log.error("Failed to create WebGPU instance");
      return false;
    }
  }
  const WGPUBackendType requested = requested_backend_type(backend);
  Log.info("Attempting to initialize {}", backend_type_name(requested));
  ReleaseAttempt();
  {
    // Held only while the surface is created, not during the adapter and device requests, which
    // can block for seconds.
    [[maybe_unused]] SurfaceLock lock;
    if (!create_surface()) return false;
  }
  ReportAdapters(requested);
  if (!RequestAdapter(requested)) return false;

  ReplaceAdapterInfo();
  // Taken from the adapter itself, not from the request. The toggles, the choice of present mode
  // and serialize_pipeline_caches all go by this value.
  g_backendType = g_adapterInfo.backendType;
  Log.info("Graphics adapter information\n  API: {}\n  Device: {} ({})\n  Driver: {}", backend_type_name(g_backendType),
           OrUnknown(g_adapterInfo.device), adapter_type_name(g_adapterInfo.adapterType),
           OrUnknown(g_adapterInfo.description));

  WGPULimits adapterLimits = WGPU_LIMITS_INIT;
  wgpuAdapterGetLimits(g_adapter, &adapterLimits);
  const WGPULimits limits = required_limits(adapterLimits);
  LogLimits(limits);

  WGPUSupportedFeatures supported{};
  wgpuAdapterGetFeatures(g_adapter, &supported);
  std::vector<WGPUFeatureName> features;
  g_bcTexturesSupported = false;
  bool implicitSync = false;
  // Only features the adapter lists may be requested, since asking for an unsupported one makes
  // the device request fail. Both features are optional: without them startup continues.
  for (size_t i = 0; i < supported.featureCount; ++i) {
    if (supported.features[i] == WGPUFeatureName_TextureCompressionBC) {
      features.push_back(supported.features[i]);
      g_bcTexturesSupported = true;
    } else if (supported.features[i] == WGPUFeatureName_ImplicitDeviceSynchronization) {
      features.push_back(supported.features[i]);
      implicitSync = true;
    }
  }
  // Frees the library's array; the features vector holds copies of the values and is unaffected.
  wgpuSupportedFeaturesFreeMembers(supported);
  if (!implicitSync) {
    Log.warn("Adapter does not support ImplicitDeviceSynchronization; multi-threaded presentation is not safe on this "
             "device.");
  }

  if (!RequestDevice(limits, features, g_adapterInfo.adapterType)) return false;
  WGPULoggingCallbackInfo logging{};
  logging.callback = OnLogging;
  wgpuDeviceSetLoggingCallback(g_device, logging);
  // The call returns a reference of its own, which ReleaseAttempt or shutdown gives back.
  g_queue = wgpuDeviceGetQueue(g_device);

  // Reset before BringUpSurfaceTail fills in the rest, so no setting of an earlier attempt
  // survives. The texture limit stored next is the bound texture_size_admissible checks targets
  // against.
  g_graphicsConfig = GraphicsConfig{};
  g_graphicsConfig.maxTextureSize = adapterLimits.maxTextureDimension2D;
  if (!BringUpSurfaceTail()) return false;
  // Set last, so that errors raised during a first startup are still warnings.
  g_initialized = true;
  return true;
}

namespace {
// Needs the surface, adapter and device to be in place. The capability arrays belong to the
// library: they are freed before the new query, and the struct is zeroed so that a failed query
// leaves no stale pointers to free again.
bool BringUpSurfaceTail() {
  if (g_surfaceCapabilities.formats != nullptr || g_surfaceCapabilities.presentModes != nullptr) {
    wgpuSurfaceCapabilitiesFreeMembers(g_surfaceCapabilities);
  }
  g_surfaceCapabilities = WGPUSurfaceCapabilities{};
  const WGPUStatus status = wgpuSurfaceGetCapabilities(g_surface, g_adapter, &g_surfaceCapabilities);
  if (status != WGPUStatus_Success) {
    Log.error("Failed to get surface capabilities: {}", "Error");
    return false;
  }
  // An empty list ends the startup here, before the selection functions below are handed an empty
  // span.
  if (g_surfaceCapabilities.formatCount == 0) {
    Log.error("Surface has no formats");
    return false;
  }
  if (g_surfaceCapabilities.presentModeCount == 0) {
    Log.error("Surface has no present modes");
    return false;
  }
  const WGPUTextureFormat format =
      best_surface_format({g_surfaceCapabilities.formats, g_surfaceCapabilities.formatCount});
  const WGPUPresentMode presentMode =
      best_present_mode(g_backendType, {g_surfaceCapabilities.presentModes, g_surfaceCapabilities.presentModeCount});
  Log.info("Using surface format {}, present mode {}", texture_format_name(format), present_mode_name(presentMode));

  const TesseraWindowSize size = window_hooks().window_size();
  WGPUSurfaceConfiguration& surface = g_graphicsConfig.surfaceConfig;
  surface = WGPUSurfaceConfiguration{};
  surface.format = format;
  // A surface that cannot be copied from (the null backend's) is configured without CopySrc.
  surface.usage = (WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc) &
                  (g_surfaceCapabilities.usages | WGPUTextureUsage_RenderAttachment);
  surface.width = size.native_fb_width;
  surface.height = size.native_fb_height;
  surface.alphaMode = WGPUCompositeAlphaMode_Auto;
  surface.presentMode = presentMode;
  g_graphicsConfig.depthFormat = WGPUTextureFormat_Depth32Float;
  g_graphicsConfig.sampleCount = g_config.sampleCount;
  g_graphicsConfig.maxAnisotropy = g_config.maxAnisotropy;

  create_copy_pipeline();
  // Held until the function returns, so it covers the whole of resize_swapchain.
  [[maybe_unused]] SurfaceLock lock;
  resize_swapchain(size.fb_width, size.fb_height, size.native_fb_width, size.native_fb_height, true);
  return true;
}
}  // namespace

// Costs one atomic load while the device is well. After a loss it ends in a fatal report that
// carries the reason and, if the driver gave one, the message.
void fail_if_device_lost() {
  if (!g_deviceLost) return;
  // Never unlocked: the report does not return, and a second thread that sees the loss waits here.
  static std::mutex reportMutex;
  reportMutex.lock();
  const char* reason = device_lost_reason_name(g_deviceLostReason);
  if (g_deviceLostMessage[0] == '\0') {
    Log.fatal("WebGPU device was lost ({}). Rendering cannot continue safely; restart the application.", reason);
  }
  Log.fatal("WebGPU device was lost ({}: {}). Rendering cannot continue safely; restart the application.", reason,
            g_deviceLostMessage);
}

void serialize_pipeline_caches() {
  // Only Vulkan devices get the vulkan_monolithic_pipeline_cache toggle, so there is nothing to
  // serialize on other backends or without a device.
  if (g_device == nullptr || g_backendType != WGPUBackendType_Vulkan) return;
  if (const PerformIdleTasksFn fn = IdleTasks()) fn(g_device);
}

// Releases run from dependants to owners: pipeline objects and frame buffers, surface, queue,
// device, adapter and finally the instance. Handles are tested and nulled along the way, so those
// an incomplete initialize never acquired are skipped.
void shutdown() {
  // Must come first, while the device is alive and the cache is still open to receive data.
  serialize_pipeline_caches();
  // From here on an uncaptured error raised by the teardown is logged instead of ending the
  // program.
  g_initialized = false;
  if (g_CopyBindGroupLayout != nullptr) wgpuBindGroupLayoutRelease(g_CopyBindGroupLayout);
  g_CopyBindGroupLayout = nullptr;
  if (g_CopyPipeline != nullptr) wgpuRenderPipelineRelease(g_CopyPipeline);
  g_CopyPipeline = nullptr;
  if (g_CopyBindGroup != nullptr) wgpuBindGroupRelease(g_CopyBindGroup);
  g_CopyBindGroup = nullptr;
  clear_present_source_override();
  g_frameBuffer.reset();
  g_frameBufferResolved.reset();
  g_depthBuffer.reset();
  if (g_surfaceCapabilities.formats != nullptr || g_surfaceCapabilities.presentModes != nullptr) {
    wgpuSurfaceCapabilitiesFreeMembers(g_surfaceCapabilities);
  }
  g_surfaceCapabilities = WGPUSurfaceCapabilities{};
  // The surface goes before the device: the other order crashes in the swapchain's detach.
  release_surface();
  if (g_queue != nullptr) wgpuQueueRelease(g_queue);
  g_queue = nullptr;
  if (g_device != nullptr) wgpuDeviceRelease(g_device);
  g_device = nullptr;
  if (g_adapter != nullptr) wgpuAdapterRelease(g_adapter);
  g_adapter = nullptr;
  if (g_adapterInfoValid) wgpuAdapterInfoFreeMembers(g_adapterInfo);
  g_adapterInfoValid = false;
  g_adapterInfo = WGPUAdapterInfo{};
  if (g_instance != nullptr) wgpuInstanceRelease(g_instance);
  g_instance = nullptr;
  g_backendType = WGPUBackendType_Undefined;
  // Last, because the device was given load_from_cache and store_to_cache as callbacks and may use
  // them until it is gone.
  cache_shutdown();
}
}  // namespace tessera::webgpu
