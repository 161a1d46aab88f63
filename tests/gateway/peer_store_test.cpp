// "vpn_peers.json": exact text, owner-only file, forgiving member checks and
// strict refusal of a file that is not JSON.
#include "gateway/peer_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "protocol/errors.h"
#include "protocol/wg/keys.h"
#include "script_folder.h"

namespace tavro::gateway {
namespace {

// A WireGuard key built from 32 identical bytes.
std::string key_of(std::uint8_t seed) {
    return wg::encode_key(Bytes(32, seed));
}
// An identity built as the hex text of 32 identical bytes, the form the store uses for member
// names.
std::string identity_of(std::uint8_t seed) {
    return to_hex(Bytes(32, seed));
}

class PeerStoreFile : public ::testing::Test {
protected:
    test::ScriptFolder folder;
    PeerStore store{folder / "vpn_peers.json"};
};

// Although 0xbb is inserted first, members are written sorted by identity with two-space
// indentation. "updated" always carries a decimal point (0 gives 0.0; 1700000001.25 is kept
// exactly). The file is mode 0600, it reloads equal to what was saved, and an empty map saves as
// "{}\n".
TEST_F(PeerStoreFile, SavesOrderedIndentedTextOwnerOnly) {
    PeerMap peers;
    peers[identity_of(0xbb)] = {identity_of(0xbb), key_of(2), "10.8.0.3", 1700000001.25};
    peers[identity_of(0xaa)] = {identity_of(0xaa), key_of(1), "10.8.0.2", 0};
    store.save(peers);
    EXPECT_EQ(folder.read("vpn_peers.json"),
              "{\n  \"" + identity_of(0xaa) + "\": {\n    \"key\": \"" + key_of(1) +
                  "\",\n    \"address\": \"10.8.0.2\",\n    \"updated\": 0.0\n  },\n  \"" +
                  identity_of(0xbb) + "\": {\n    \"key\": \"" + key_of(2) +
                  "\",\n    \"address\": \"10.8.0.3\",\n    \"updated\": 1700000001.25\n  }\n}\n");
    struct stat info {};
    ASSERT_EQ(::stat((folder / "vpn_peers.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(store.load(), peers);

    store.save({});
    EXPECT_EQ(folder.read("vpn_peers.json"), "{}\n");
}

// A missing file and any JSON value that is not an object both load as an empty map, not an error.
TEST_F(PeerStoreFile, MissingFileOrNonObjectGivesNoSlots) {
    EXPECT_TRUE(store.load().empty());
    for (const char* text : {"[]", "null", "\"x\"", "3"}) {
        folder.write("vpn_peers.json", text);
        EXPECT_TRUE(store.load().empty()) << text;
    }
}

// Only the well-formed member survives. The others have an invalid key, no address, a numeric
// address or a non-object value. A member without "updated" loads with 0.
TEST_F(PeerStoreFile, DropsMalformedMembersSilently) {
    const std::string good = identity_of(1);
    folder.write("vpn_peers.json", "{\"" + good + "\": {\"key\": \"" + key_of(1) +
                                       "\", \"address\": \"10.8.0.2\"},"
                                       " \"bad-key\": {\"key\": \"abc=\", \"address\": \"10.8.0.3\"},"
                                       " \"no-address\": {\"key\": \"" +
                                       key_of(2) +
                                       "\"},"
                                       " \"number-address\": {\"key\": \"" +
                                       key_of(3) +
                                       "\", \"address\": 5},"
                                       " \"not-object\": [1]}");
    auto peers = store.load();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers.at(good), (Peer{good, key_of(1), "10.8.0.2", 0}));
}

// Empty text, an unclosed object, a trailing comma and a byte that is not valid UTF-8 all raise
// ValueError. Its message starts with the file name.
TEST_F(PeerStoreFile, FileThatIsNotJsonIsRefusedByName) {
    for (const std::string& text : std::vector<std::string>{"", "{", "{\"a\": 1,}", "{\"a\": \"\xff\"}"}) {
        folder.write("vpn_peers.json", text);
        try {
            store.load();
            ADD_FAILURE() << "accepted " << text;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("vpn_peers.json inválido: ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace tavro::gateway
