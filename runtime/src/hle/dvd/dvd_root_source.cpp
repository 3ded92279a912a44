// Where the disc root comes from: the configuration's [paths] dvd_root.
#include "config/runtime_config_file.h"
#include "hle/dvd/dvd_root.h"

std::filesystem::path ConfiguredDvdRoot() { return RuntimeConfigFile::ResolvedDvdRoot(); }
