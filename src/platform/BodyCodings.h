#pragma once

#include <QByteArrayView>

namespace tovrel {

// What an answer's Transfer-Encoding and Content-Encoding lines say of how
// its body comes, as this app reads bodies: plain, or framed in chunks once.
// Anything else (gzip, deflate, br, a coding of no known name, chunked with
// a parameter or named twice, chunked with another coding after it) is a
// body packed in a way the app does not undo; reading it anyway would hand
// on bytes that are not the body, or a bomb's way in. Every line of either
// header adds to its list, so codings split over several lines count as
// one list does.
class BodyCodings {
public:
    // Takes the value of one Transfer-Encoding line.
    void addTransfer(QByteArrayView value);
    // Takes the value of one Content-Encoding line.
    void addContent(QByteArrayView value);

    // The body comes framed in chunks, once.
    bool chunked() const { return m_chunked; }
    // The body comes packed in a way this app does not read: by a transfer
    // coding, a content coding, or either. Once set, each stays set: no
    // later line takes it back.
    bool packedInTransfer() const { return m_packedInTransfer; }
    bool packedInContent() const { return m_packedInContent; }
    bool packed() const { return m_packedInTransfer || m_packedInContent; }
    // What packs the body is compression: a content coding, or a transfer
    // coding of a compression's name (gzip, deflate, br, compress). False
    // when only framing this app does not read packs it: a coding of no
    // known name, chunked with a parameter or taken off twice.
    bool compressed() const { return m_compressed; }

private:
    bool m_chunked = false;
    bool m_compressed = false;
    bool m_packedInTransfer = false;
    bool m_packedInContent = false;
};

} // namespace tovrel
