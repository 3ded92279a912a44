// The one way a NAND file is opened on the host for a guest path: the system-save guard, the face-library
// seed, the stream (in place or through a write shadow) and its descriptor, under the policy of the road that
// asks (the NAND library's open and safe open, and IOS's open of a file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

struct NandOpenPolicy {
  // What an open for writing (mode 2 or 3) does with the file.
  enum class Write : uint8_t {
    InPlace,         // the existing file itself; a missing one is refused ("never creates it")
    ShadowWhenFree,  // a shadow when no descriptor has the file open; else, or when the shadow fails, in place
    ShadowOnly,      // only a shadow of an existing regular file; answers the NAND library's codes
  };
  // When the face-library resource is extracted for its guest path.
  enum class Seed : uint8_t { WhenMissing, AfterFailedOpen, Never };

  const char* tag;  // the operation name of the log lines
  bool iosCodes;    // IOS codes rather than the NAND library's, the guard's included
  Write write;
  Seed seed;
  bool create;  // a failed open creates the file's folders, and the file itself for a mode above 1
};

// The roads: NANDOpen, NANDSafeOpen and IOS_Open of a NAND file.
inline constexpr NandOpenPolicy kNandOpenPolicy{"NANDOpen", false, NandOpenPolicy::Write::ShadowWhenFree,
                                                NandOpenPolicy::Seed::AfterFailedOpen, true};
inline constexpr NandOpenPolicy kNandSafeOpenPolicy{"NANDSafeOpen", false, NandOpenPolicy::Write::ShadowOnly,
                                                    NandOpenPolicy::Seed::AfterFailedOpen, false};
inline constexpr NandOpenPolicy kIosFileOpenPolicy{"IOS_Open", true, NandOpenPolicy::Write::InPlace,
                                                   NandOpenPolicy::Seed::WhenMissing, false};

struct NandOpenResult {
  enum class Status : uint8_t {
    Opened,        // value is the new descriptor
    Refused,       // value is the answer; the reason is reported
    NoStream,      // value is the not-found answer; the caller reports the failed open
    NoDescriptor,  // value is the host-failure answer; the stream was closed again
  };
  Status status;
  int32_t value;
};

// host is the translation of guestPath (the text the guest gave, which names the face-library resource); mode is
// the guest's access type (1 read, 2 write, 3 read-write), which the descriptor keeps. Guest thread only.
NandOpenResult OpenNandHostFile(std::string_view guestPath, const std::filesystem::path& host, int32_t mode,
                                const NandOpenPolicy& policy);
