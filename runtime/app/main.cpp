// Static initialisation has registered the guest and the runtime; the runtime takes over from here.
#include "startup/runtime_main.h"

int main(int argc, char** argv) { return RuntimeMain(argc, argv); }
