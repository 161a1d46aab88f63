// The tunnel service controller away from Windows: never installed, connect refused.
#include "client/wintunnel.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavro::client {
namespace {

#ifndef _WIN32
// Off Windows, WindowsTunnel reports no status, no running service and no installed fingerprint,
// accepts disconnect and remove without throwing, and refuses connect with a TunnelFailed error.
TEST(WindowsTunnelElsewhereTest, ReportsNoServiceAndRefusesToConnect) {
    // The record file path is only handed to the constructor; nothing here writes to it.
    const auto record = std::filesystem::temp_directory_path() / "tavro-wintunnel-test.json";
    WindowsTunnel tunnel(record);

    EXPECT_EQ(tunnel.status(), std::nullopt);
    EXPECT_FALSE(tunnel.running());
    EXPECT_EQ(tunnel.installed_fingerprint(), std::nullopt);
    EXPECT_NO_THROW(tunnel.disconnect());
    // ADD_FAILURE is reached only if connect returns normally instead of throwing.
    try {
        tunnel.connect(wg::TunnelConfig{});
        ADD_FAILURE() << "connect succeeded off Windows";
    } catch (const TunnelFailed& e) {
        EXPECT_STREQ(e.what(), "VPN completa só no Windows");
    }
    EXPECT_NO_THROW(tunnel.remove());
}
#endif

}  // namespace
}  // namespace tavro::client
