// SHA-256 through Qt's hash.
#include "platform/encoding/sha256.h"

#include <QCryptographicHash>

namespace platform {

struct Sha256::Impl {
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>())
{
}
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size)
{
    // QByteArrayView takes a signed size: feed very large blocks in parts.
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t part = size > (1u << 30) ? (1u << 30) : size;
        m_impl->hash.addData(QByteArrayView(bytes, static_cast<qsizetype>(part)));
        bytes += part;
        size -= part;
    }
}

std::string Sha256::HexDigest()
{
    const QByteArray hex = m_impl->hash.result().toHex();
    m_impl->hash.reset();
    return std::string(hex.constData(), static_cast<std::size_t>(hex.size()));
}

std::string Sha256Hex(const void* data, std::size_t size)
{
    Sha256 hash;
    hash.Update(data, size);
    return hash.HexDigest();
}

} // namespace platform
