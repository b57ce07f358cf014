#include "platform/BodyCodings.h"

#include <QByteArray>
#include <QList>

namespace tovrel {

namespace {

bool named(QByteArrayView coding, QByteArrayView name) { return coding.compare(name, Qt::CaseInsensitive) == 0; }

// A coding that names a compression, whatever parameters follow its name.
bool compression(const QByteArray &coding) {
    const qsizetype semicolon = coding.indexOf(';');
    const QByteArray name = (semicolon < 0 ? coding : coding.left(semicolon)).trimmed();
    for (const char *known : {"gzip", "x-gzip", "deflate", "br", "compress", "x-compress"}) {
        if (named(name, known))
            return true;
    }
    return false;
}

} // namespace

void BodyCodings::addTransfer(QByteArrayView value) {
    for (const QByteArray &coding : value.toByteArray().split(',')) {
        const QByteArray bare = coding.trimmed();
        if (bare.isEmpty() || named(bare, "identity"))
            continue;
        // Chunks are taken off once: a second chunked leaves a framing in
        // the body, and one that comes after another coding packs it.
        if (named(bare, "chunked") && !m_chunked) {
            m_chunked = true;
        } else {
            m_packedInTransfer = true;
            m_compressed = m_compressed || compression(bare);
        }
    }
}

void BodyCodings::addContent(QByteArrayView value) {
    for (const QByteArray &coding : value.toByteArray().split(',')) {
        const QByteArray bare = coding.trimmed();
        if (!bare.isEmpty() && !named(bare, "identity")) {
            m_packedInContent = true;
            m_compressed = true;
        }
    }
}

} // namespace tovrel
