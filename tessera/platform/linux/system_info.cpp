// The machine report from /proc/cpuinfo, sysinfo and uname.
#include "tessera/platform/system_info.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace tessera::platform {
// Gathers machine facts from the Linux kernel, each as an optional that stays empty when its
// source fails. The processor name takes two steps: processor_name() reads /proc/cpuinfo whole and
// passes the text to processor_name_from_cpuinfo(), which scans it line by line and needs no file.
// The queries share no state and need no order.
std::optional<std::string> processor_name_from_cpuinfo(const std::string& cpuinfo) {
  std::istringstream lines(cpuinfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    // A blank value on the first such line ends the search; later processors' lines are not tried.
    if (start == std::string::npos) return std::nullopt;
    return line.substr(start, line.find_last_not_of(" \t\r") + 1 - start);
  }
  return std::nullopt;
}

std::optional<std::string> processor_name() {
  std::ifstream file("/proc/cpuinfo");
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return processor_name_from_cpuinfo(text.str());
}

std::optional<uint64_t> total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  // totalram counts units of mem_unit bytes; widening it first keeps the product from wrapping
  // where unsigned long has 32 bits.
  return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

std::optional<std::string> os_version() {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  return std::string(name.sysname) + " " + name.release;
}

std::optional<std::string> architecture() {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  return std::string(name.machine);
}
}  // namespace tessera::platform
