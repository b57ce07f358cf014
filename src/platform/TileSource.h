#pragma once

#include "core/Result.h"
#include "platform/Transfer.h"

#include <QHashFunctions>
#include <QImage>
#include <QString>

#include <QCoroTask>

#include "platform/Transfers.h"

namespace tovrel {

// One square of the map in the XYZ scheme: zoom z, column x from the date
// line eastwards, row y from the north.
struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;

    bool operator==(const TileKey &) const = default;
};

inline size_t qHash(const TileKey &k, size_t seed = 0) {
    return qHashMulti(seed, k.z, k.x, k.y);
}

// Where map pictures come from. Without one the map draws its plain
// graticule.
class TileSource {
public:
    static constexpr int tileSize = 256;

    virtual ~TileSource() = default;
    // The tile as a tileSize × tileSize picture, or why there is none.
    virtual QCoro::Task<Result<QImage>> tile(TileKey key) = 0;
};

// Tiles from an XYZ URL template such as "https://tiles.example/{z}/{x}/{y}.png":
// at most 512 KB each, a PNG or JPEG of exactly the tile size, 10 s to arrive.
class HttpTileSource final : public TileSource {
public:
    static constexpr qint64 maxTileBytes = 512 * Transfer::kib;

    // Nothing when the template lacks {z}, {x} or {y}, or does not make an
    // address the map services may call (https, or http on this machine).
    static std::optional<QString> acceptTemplate(const QString &text);
    // The template filled in; every number is a plain decimal.
    static QString fill(const QString &urlTemplate, TileKey key);
    // Decodes a tile, refusing any other size before decoding the pixels.
    static Result<QImage> decode(const QByteArray &bytes);

    // `urlTemplate` must be one acceptTemplate() accepted.
    HttpTileSource(QString urlTemplate, Transfers &transfers);

    QCoro::Task<Result<QImage>> tile(TileKey key) override;

private:
    QString m_template;
    Transfers &m_transfers;
};

} // namespace tovrel
