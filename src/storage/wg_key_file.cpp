// Creating and loading the WireGuard key file.
#include "storage/wg_key_file.h"

#include "protocol/wg/keys.h"
#include "storage/data_dir.h"
#include "storage/file_reading.h"
#include "storage/identity_keys.h"
#include "storage/keystore.h"

namespace tavro::storage {

std::string ensure_wg_key() {
    // The passphrase is read from the environment on every call.
    const Passphrase passphrase = passphrase_from_env();
    const auto pass = passphrase_view(passphrase);
    const auto path = keys_dir() / "wg.key";
    // An existing key file wins: it is only unsealed and encoded, never regenerated or written
    // again.
    if (path_exists(path)) {
        const UnsealedKey unsealed = unseal(SecretText(read_key_text(path)).text, pass);
        return wg::encode_key(unsealed.key);
    }
    // On first use the new key is sealed to disk and the same in-memory key is returned, without
    // reading the file back.
    const SecretBytes priv = wg::generate_private_key();
    write_sealed_key(path, priv, pass);
    return wg::encode_key(priv);
}

}  // namespace tavro::storage
