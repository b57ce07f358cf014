#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace tovrel {

// The header lines of an HTTP/1 answer as they come, one at a time, joined
// into whole headers: a line that begins with a blank or a tab continues the
// header above it (the old way of folding a long header), so what it says
// belongs to that header and is read as part of its value.
class HeaderLines {
public:
    struct Header {
        QByteArray name;  // as sent, without blanks around it
        QByteArray value; // its lines joined by a blank, without blanks around it
    };

    // Takes the next line after the status line and before the blank one
    // that ends the headers, its line end on it or not. Returns the header
    // this line ended, if it ended one: each line but a continuation ends
    // the header above it. A line with no name and a colon is no header,
    // and neither is what continues it.
    std::optional<Header> take(QByteArrayView line);
    // The headers ended: the last header, if one was under way. Leaves the
    // reader ready for another block of headers.
    std::optional<Header> end();

    // Whether `line` continues the one above it.
    static bool continues(QByteArrayView line) { return !line.isEmpty() && (line[0] == ' ' || line[0] == '\t'); }

private:
    std::optional<Header> m_open;
};

} // namespace tovrel
