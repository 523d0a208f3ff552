// The application library's one exported function, called by the executable for every mode but
// the permission probe.

#include "launcher/modes.h"

extern "C" __attribute__((visibility("default"))) int kc_application_main(int argc, char** argv) {
    return KCMain(argc, argv);
}
