// Byte strings, hex text, big-endian integers and wiping of secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline Bytes to_bytes(std::string_view text) {
    auto view = as_bytes(text);
    return {view.begin(), view.end()};
}

inline std::string to_string(ByteView data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(ByteView data);

// Parses hexadecimal of either case; no value for odd length or a non-hex character.
std::optional<Bytes> from_hex(std::string_view text);

// Appends all argument byte ranges to `out`.
inline void append(Bytes& out, ByteView data) { out.insert(out.end(), data.begin(), data.end()); }

template <typename... Views>
Bytes concat(const Views&... parts) {
    Bytes out;
    out.reserve((ByteView(parts).size() + ... + 0));
    (append(out, ByteView(parts)), ...);
    return out;
}

inline void put_be16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_be64(Bytes& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline std::uint16_t get_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t get_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::uint64_t get_be64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// Overwrites memory in a way the optimiser may not remove.
void secure_wipe(void* data, std::size_t size);

inline void secure_wipe(Bytes& data) {
    secure_wipe(data.data(), data.size());
}

// Constant-time equality of two equally long ranges (false when lengths differ).
bool equal_ct(ByteView a, ByteView b);

// Holds a secret byte string and wipes it when it goes away.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(Bytes data) : data_(std::move(data)) {}
    explicit SecretBytes(ByteView data) : data_(data.begin(), data.end()) {}
    SecretBytes(const SecretBytes& other) : data_(other.data_) {}
    SecretBytes(SecretBytes&& other) noexcept : data_(std::move(other.data_)) { other.data_.clear(); }
    SecretBytes& operator=(SecretBytes other) noexcept {
        secure_wipe(data_);
        data_.swap(other.data_);
        return *this;
    }
    ~SecretBytes() { secure_wipe(data_); }

    const Bytes& bytes() const { return data_; }
    Bytes& bytes() { return data_; }
    ByteView view() const { return data_; }
    std::size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    const std::uint8_t* data() const { return data_.data(); }
    operator ByteView() const { return data_; }

private:
    Bytes data_;
};

}  // namespace tavro
