// Where the disc root comes from: the configuration's [paths] dvd_root.
#include "hle/dvd/dvd_root.h"

// Stand-in until the configuration file is read: no root is configured.
std::filesystem::path ConfiguredDvdRoot() { return {}; }
