// The application executable: every mode but the permission probe, which the bundle's
// executable answers before it hands over to this one.

#include "launcher/modes.h"

int main(int argc, char** argv) {
    return KCMain(argc, argv);
}
