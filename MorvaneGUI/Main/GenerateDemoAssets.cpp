// Build step: writes the demo data files below the Resources folder given as the
// only argument (see DemoAssets.h). Exit code 0 when every file was written.
#include <cstdio>

#include "MorvaneGUI/Main/DemoAssets.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Resources folder>\n", argv[0]);
        return 2;
    }
    return MorvaneGUI::WriteDemoAssets(argv[1]) ? 0 : 1;
}
