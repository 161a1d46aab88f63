// The knock path: rate limit, version dispatch, v3 and legacy v2 knocks, and
// the admission that both end in.
#include <cmath>

#include "gateway/gateway.h"
#include "protocol/errors.h"
#include "protocol/v2/legacy.h"
#include "protocol/v3/constants.h"
#include "protocol/v3/knock.h"

namespace tavro::gateway {
namespace {

bool starts_with(ByteView data, std::string_view magic) {
    // The prefix is compared as text against the magic, and a datagram shorter than the magic
    // never matches.
    return data.size() >= magic.size() && to_string(data.first(magic.size())) == magic;
}

}  // namespace

void Gateway::knock_loop(const SocketPtr& udp) {
    // One fixed buffer of MAX_KNOCK_DATAGRAM bytes is reused for every receive.
    std::uint8_t buffer[MAX_KNOCK_DATAGRAM];
    while (running_.load()) {
        platform::Endpoint from;
        std::size_t size = 0;
        try {
            size = udp->recv_from(buffer, sizeof buffer, &from);
        } catch (const TimeoutError&) {
            continue;
        } catch (const std::exception&) {
            // Any other error ends the loop once stop() has cleared running_ or closed the socket;
            // otherwise the loop keeps serving.
            if (!running_.load() || !udp->is_open()) return;
            continue;
        }
        auto answer = handle_datagram(ByteView(buffer, size), from.host);
        // No answer is sent after stop has begun.
        if (!answer || !running_.load()) continue;
        try {
            udp->send_to(*answer, from);
        } catch (const std::exception&) {
            // The client retries; a lost answer costs nothing here.
        }
    }
}

std::optional<Bytes> Gateway::handle_datagram(ByteView datagram, const std::string& ip) {
    try {
        // The rate limit is keyed by source address and runs before any parsing or cryptography. A
        // v2 datagram is handled only with allow_legacy_v2_; anything else is reported as invalid.
        if (!rate_limiter_.allow(ip)) return std::nullopt;
        if (starts_with(datagram, v3::SPA3_MAGIC)) return handle_v3_knock(datagram, ip);
        if (allow_legacy_v2_ && starts_with(datagram, v2::SPA_MAGIC)) return handle_v2_knock(datagram, ip);
        report("spa", "pacote inválido de " + ip);
    } catch (const std::exception&) {
        // One bad datagram must never end the knock loop.
    }
    return std::nullopt;
}

std::optional<Bytes> Gateway::handle_v3_knock(ByteView datagram, const std::string& ip) {
    // The datagram is opened with the server's static X25519 pair derived in the constructor; any
    // failure to open gives an empty result.
    auto spa = v3::open_spa(datagram, server_static_, server_static_pub_);
    if (!spa) {
        report("spa", "pacote inválido de " + ip);
        return std::nullopt;
    }
    // The list lookup comes before the signature so that unlisted identities
    // cost no Ed25519 verification.
    if (!is_authorized(spa->client_pub)) {
        report("spa", "identidade não autorizada " + short_id(spa->client_pub) + " (" + ip + ")");
        return std::nullopt;
    }
    if (!v3::verify_spa(*spa, server_pub_)) {
        report("spa", "assinatura SPA inválida de " + ip);
        return std::nullopt;
    }
    // The version tag in the replay key keeps v3 and v2 nonces apart in the shared replay cache.
    const KnockClaim claim{spa->action, spa->timestamp, spa->client_pub,
                           concat(as_bytes("spa3:"), spa->nonce)};
    // The ack carries open_window_ when admitted and 0 when refused.
    return admit(claim, ip, [&](bool ok) { return v3::build_ack(*spa, ok, ok ? open_window_ : 0); });
}

std::optional<Bytes> Gateway::handle_v2_knock(ByteView datagram, const std::string& ip) {
    // The identity is peeked before the full parse, so an unlisted identity costs no parse. A
    // failed parse is reported as a bad signature.
    auto claimed = v2::peek_spa_identity(datagram);
    if (!claimed || !is_authorized(*claimed)) {
        report("spa", "identidade não autorizada (v2) (" + ip + ")");
        return std::nullopt;
    }
    auto spa = v2::parse_spa(datagram);
    if (!spa) {
        report("spa", "assinatura SPA inválida de " + ip);
        return std::nullopt;
    }
    const KnockClaim claim{spa->action, spa->timestamp, spa->client_pub,
                           concat(as_bytes("spa:"), spa->nonce)};
    return admit(claim, ip,
                 [&](bool ok) { return v2::build_spa_ack(server_priv_, ok, spa->client_pub, spa->nonce); });
}

std::optional<Bytes> Gateway::admit(const KnockClaim& claim, const std::string& ip,
                                    const AnswerBuilder& answer) {
    // Every refusal is reported. An answer goes back only when respond_to_denied_spa_ is set, and
    // then it is built with ok=false.
    const auto refuse = [&](const std::string& reason) -> std::optional<Bytes> {
        report("spa", reason);
        if (!respond_to_denied_spa_) return std::nullopt;
        return answer(false);
    };
    if (claim.action != SPA_ACTION_OPEN) return refuse("ação SPA não suportada");
    if (!within_skew(claim.timestamp)) return refuse("SPA fora da janela de tempo");
    // The nonce enters the replay cache before the firewall call, so a knock refused by the
    // firewall has still used up its nonce.
    if (!replay_.check_and_add({}, claim.replay_key))
        return refuse("replay SPA barrado " + short_id(claim.identity));
    if (!firewall_call("allow", ip, [&] { firewall_->allow(ip, open_window_); })) {
        return refuse("firewall recusou abrir o IP");
    }
    // The window opens only after the firewall accepted, and it lasts the same open_window_
    // seconds given to the firewall.
    windows_.open(claim.identity, ip, open_window_);
    report("spa", "autorização temporária " + short_id(claim.identity) + " (" + ip + ")");
    return answer(true);
}

}  // namespace tavro::gateway
