// Entry of the desktop program "tavrovpn".
#include "app_entry.h"

int main(int argc, char** argv) {
    return tavro::app::run_program(argc, argv);
}
