// Entry of the desktop program "tavrovpn".
#include "app_entry.h"
#include "client/vpn_client.h"

int main(int argc, char** argv) {
    tavro::client::keep_crypto_state_at_exit();
    return tavro::app::run_program(argc, argv);
}
