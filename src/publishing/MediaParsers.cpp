#include "publishing/MediaParsers.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <cstring>

namespace tovrel::MediaParsers {

namespace {

// Real files have a few dozen segments before the first scan and a handful of
// boxes per level; a file that needs thousands of steps is not one we expect,
// and a walk of one-byte steps through a large file would hold the worker.
constexpr int maxSteps = 4096;
// A fragmented movie is a long run of top-level boxes (a fragment and its
// data every second or so): the walk along the file may take more steps.
constexpr int maxFileBoxes = 1 << 16;

std::optional<quint8> byteAt(const ByteSource &s, quint64 offset) {
    char c = 0;
    if (!s.read(offset, 1, &c))
        return std::nullopt;
    return quint8(c);
}

std::optional<quint64> bigEndian(const ByteSource &s, quint64 offset, int width) {
    unsigned char b[8] = {};
    if (!s.read(offset, width, reinterpret_cast<char *>(b)))
        return std::nullopt;
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | b[i];
    return v;
}

// Frame headers: C0-CF except DHT (C4), the reserved JPG marker (C8) and
// DAC (CC).
bool isFrameHeader(quint8 marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: TEM and the restart markers.
bool standsAlone(quint8 marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

struct Box {
    quint64 start = 0;
    quint64 header = 0;
    quint64 size = 0;
    quint32 type = 0;
};

constexpr quint32 fourCC(const char (&t)[5]) {
    return (quint32(quint8(t[0])) << 24) | (quint32(quint8(t[1])) << 16) | (quint32(quint8(t[2])) << 8) |
           quint32(quint8(t[3]));
}

// The box at `pos`, which must end by `end`.
std::optional<Box> boxAt(const ByteSource &s, quint64 pos, quint64 end) {
    if (end - pos < 8)
        return std::nullopt;
    const auto size32 = bigEndian(s, pos, 4);
    const auto type = bigEndian(s, pos + 4, 4);
    if (!size32 || !type)
        return std::nullopt;
    Box box{pos, 8, *size32, quint32(*type)};
    if (*size32 == 1) {
        if (end - pos < 16)
            return std::nullopt;
        const auto size64 = bigEndian(s, pos + 8, 8);
        if (!size64)
            return std::nullopt;
        box.header = 16;
        box.size = *size64;
    } else if (*size32 == 0) {
        box.size = end - pos; // to the end of the enclosing space
    }
    if (box.size < box.header || box.size > end - pos)
        return std::nullopt;
    return box;
}

// What "mvhd" says: the movie's timescale and duration in it. An "all
// ones" duration means unknown.
struct MovieHeader {
    quint64 timescale = 0;
    quint64 duration = 0;
    bool unknown = false;
};

std::optional<MovieHeader> movieHeader(const ByteSource &s, const Box &box) {
    const quint64 p = box.start + box.header;
    const quint64 payload = box.size - box.header;
    const auto version = byteAt(s, p);
    if (!version)
        return std::nullopt;
    std::optional<quint64> timescale, duration;
    bool unknown = false;
    if (*version == 0) {
        if (payload < 20)
            return std::nullopt;
        timescale = bigEndian(s, p + 12, 4);
        duration = bigEndian(s, p + 16, 4);
        unknown = duration && *duration == 0xFFFFFFFFull;
    } else if (*version == 1) {
        if (payload < 32)
            return std::nullopt;
        timescale = bigEndian(s, p + 20, 4);
        duration = bigEndian(s, p + 24, 8);
        unknown = duration && *duration == ~quint64(0);
    } else {
        return std::nullopt;
    }
    if (!timescale || !duration || *timescale == 0)
        return std::nullopt;
    return MovieHeader{*timescale, *duration, unknown};
}

// The children of a container box, each handed to `visit` until it answers
// false; false when a child does not fit or there are too many. A visit that
// stops the walk early ends it with true: a visit that finds damage keeps its
// own flag, which the walk's answer must not replace.
template <typename Visit>
bool eachChild(const ByteSource &s, const Box &parent, Visit visit) {
    const quint64 end = parent.start + parent.size;
    quint64 pos = parent.start + parent.header;
    for (int n = 0; pos < end; ++n) {
        if (n == maxSteps)
            return false;
        const auto child = boxAt(s, pos, end);
        if (!child)
            return false;
        if (!visit(*child))
            return true;
        pos += child->size;
    }
    return true;
}

// The version byte and the 24 flag bits of a full box.
std::optional<std::pair<quint8, quint32>> fullBoxHead(const ByteSource &s, const Box &box) {
    if (box.size - box.header < 4)
        return std::nullopt;
    const auto head = bigEndian(s, box.start + box.header, 4);
    if (!head)
        return std::nullopt;
    return std::pair(quint8(*head >> 24), quint32(*head & 0xFFFFFF));
}

// A field of a full box: `width` bytes at `offset` into its payload, which
// must hold them.
std::optional<quint64> field(const ByteSource &s, const Box &box, quint64 offset, int width) {
    if (box.size - box.header < offset + quint64(width))
        return std::nullopt;
    return bigEndian(s, box.start + box.header + offset, width);
}

// One track of a fragmented movie, as far as its length goes: its own
// timescale, the duration its sample tables already hold, and the default
// sample duration its fragments fall back on.
struct Track {
    quint64 timescale = 0;
    quint64 end = 0; // in the track's timescale
    quint64 defaultDuration = 0;
};

// Version 0 puts 32-bit times before the field, version 1 64-bit ones.
std::optional<quint64> versionedField(const ByteSource &s, const Box &box, quint64 offset0, quint64 offset1, int width0,
                                      int width1) {
    const auto head = fullBoxHead(s, box);
    if (!head || head->first > 1)
        return std::nullopt;
    return head->first == 0 ? field(s, box, offset0, width0) : field(s, box, offset1, width1);
}

// A track's id (from "tkhd") and timescale and duration (from "mdia"/"mdhd").
std::optional<std::pair<quint32, Track>> trackOf(const ByteSource &s, const Box &trak) {
    std::optional<quint64> id;
    Track track;
    bool ok = eachChild(s, trak, [&](const Box &b) {
        if (b.type == fourCC("tkhd"))
            id = versionedField(s, b, 12, 20, 4, 4);
        if (b.type == fourCC("mdia"))
            eachChild(s, b, [&](const Box &m) {
                if (m.type != fourCC("mdhd"))
                    return true;
                track.timescale = versionedField(s, m, 12, 20, 4, 4).value_or(0);
                const auto duration = versionedField(s, m, 16, 24, 4, 8);
                const auto head = fullBoxHead(s, m);
                const bool unknown = duration && head &&
                                     *duration == (head->first == 0 ? 0xFFFFFFFFull : ~quint64(0));
                track.end = duration && !unknown ? *duration : 0;
                return false;
            });
        return true;
    });
    if (!ok || !id || track.timescale == 0)
        return std::nullopt;
    return std::pair(quint32(*id), track);
}

// A sum that stays a sum: none when it would wrap.
std::optional<quint64> add(quint64 a, quint64 b) {
    if (b > ~quint64(0) - a)
        return std::nullopt;
    return a + b;
}

// Sample entries read from one run at a time, in blocks, so a long run costs
// a few reads rather than one per sample; bounded over the whole file.
constexpr quint64 maxSamples = quint64(1) << 22;

// The decode time that one track fragment ("traf") covers, added to its
// track's running end. False when the fragment does not read.
bool addFragment(const ByteSource &s, const Box &traf, QHash<quint32, Track> &tracks, quint64 &samplesSeen) {
    Track *track = nullptr;
    quint64 defaultDuration = 0;
    std::optional<quint64> start;
    quint64 length = 0;
    bool ok = true;
    const bool walked = eachChild(s, traf, [&](const Box &b) {
        if (b.type == fourCC("tfhd")) {
            const auto head = fullBoxHead(s, b);
            const auto id = field(s, b, 4, 4);
            if (!head || !id || !tracks.contains(quint32(*id)))
                return ok = false;
            track = &tracks[quint32(*id)];
            defaultDuration = track->defaultDuration;
            const quint32 flags = head->second;
            if (flags & 0x08) { // default sample duration present
                quint64 offset = 8 + ((flags & 0x01) ? 8 : 0) + ((flags & 0x02) ? 4 : 0);
                const auto duration = field(s, b, offset, 4);
                if (!duration)
                    return ok = false;
                defaultDuration = *duration;
            }
        } else if (b.type == fourCC("tfdt")) {
            start = versionedField(s, b, 4, 4, 4, 8);
            if (!start)
                return ok = false;
        } else if (b.type == fourCC("trun")) {
            const auto head = fullBoxHead(s, b);
            const auto count = field(s, b, 4, 4);
            if (!track || !head || !count)
                return ok = false;
            const quint32 flags = head->second;
            quint64 offset = 8 + ((flags & 0x001) ? 4 : 0) + ((flags & 0x004) ? 4 : 0);
            const quint64 entry = ((flags & 0x100) ? 4 : 0) + ((flags & 0x200) ? 4 : 0) + ((flags & 0x400) ? 4 : 0) +
                                  ((flags & 0x800) ? 4 : 0);
            const quint64 payload = b.size - b.header;
            if (offset > payload || (entry > 0 && *count > (payload - offset) / entry))
                return ok = false;
            samplesSeen += *count;
            if (samplesSeen > maxSamples)
                return ok = false;
            if (!(flags & 0x100)) {
                const quint64 run = *count * defaultDuration; // both below 2^32
                const auto sum = add(length, run);
                if (!sum)
                    return ok = false;
                length = *sum;
                return true;
            }
            // Durations come first in each entry.
            constexpr quint64 block = 4096;
            QByteArray buffer;
            for (quint64 done = 0; done < *count;) {
                const quint64 n = std::min(block, *count - done);
                buffer.resize(qsizetype(n * entry));
                if (!s.read(b.start + b.header + offset + done * entry, buffer.size(), buffer.data()))
                    return ok = false;
                for (quint64 i = 0; i < n; ++i) {
                    const auto *e = reinterpret_cast<const unsigned char *>(buffer.constData() + i * entry);
                    const quint64 d = (quint64(e[0]) << 24) | (quint64(e[1]) << 16) | (quint64(e[2]) << 8) | e[3];
                    const auto sum = add(length, d);
                    if (!sum)
                        return ok = false;
                    length = *sum;
                }
                done += n;
            }
        }
        return true;
    });
    if (!walked || !ok)
        return false;
    if (!track)
        return true; // a fragment of no track: nothing to add
    // Without a decode time, a fragment follows on from what came before.
    const auto end = add(start.value_or(track->end), length);
    if (!end)
        return false;
    track->end = std::max(track->end, *end);
    return true;
}

// The length of a fragmented movie in seconds: the longest track, counting
// what its sample tables hold and every fragment after them.
std::optional<double> fragmentedLength(const ByteSource &s, const Box &moov, quint64 fileEnd) {
    QHash<quint32, Track> tracks;
    bool tracksRead = true;
    const bool walked = eachChild(s, moov, [&](const Box &b) {
        if (b.type == fourCC("trak")) {
            const auto track = trackOf(s, b);
            // Two tracks under one id would leave the length to whichever
            // comes last.
            if (!track || tracks.contains(track->first))
                return tracksRead = false;
            tracks.insert(track->first, track->second);
        }
        return true;
    });
    if (!walked || !tracksRead || tracks.isEmpty())
        return std::nullopt;
    // The defaults each track's fragments fall back on.
    bool defaultsRead = true;
    eachChild(s, moov, [&](const Box &b) {
        if (b.type != fourCC("mvex"))
            return true;
        defaultsRead = eachChild(s, b, [&](const Box &t) {
            if (t.type != fourCC("trex"))
                return true;
            const auto id = field(s, t, 4, 4);
            const auto duration = field(s, t, 12, 4);
            if (id && duration && tracks.contains(quint32(*id)))
                tracks[quint32(*id)].defaultDuration = *duration;
            return true;
        });
        return false;
    });
    if (!defaultsRead)
        return std::nullopt;

    quint64 samples = 0;
    quint64 pos = 0;
    for (int step = 0; pos < fileEnd; ++step) {
        if (step == maxFileBoxes)
            return std::nullopt;
        const auto box = boxAt(s, pos, fileEnd);
        if (!box)
            return std::nullopt;
        if (box->type == fourCC("moof")) {
            bool read = true;
            const bool walked = eachChild(s, *box, [&](const Box &b) {
                if (b.type == fourCC("traf"))
                    read = addFragment(s, b, tracks, samples);
                return read;
            });
            if (!walked || !read)
                return std::nullopt;
        }
        pos += box->size;
    }
    double longest = 0;
    for (const Track &t : std::as_const(tracks))
        longest = std::max(longest, double(t.end) / double(t.timescale));
    return longest;
}

// The declared length of a fragmented movie ("mvex"/"mehd"), in the movie's
// timescale; none when absent or 0.
std::optional<quint64> fragmentDuration(const ByteSource &s, const Box &mvex) {
    std::optional<quint64> out;
    if (!eachChild(s, mvex, [&](const Box &b) {
            if (b.type != fourCC("mehd"))
                return true;
            out = versionedField(s, b, 4, 4, 4, 8);
            return false;
        }))
        return std::nullopt;
    if (out == std::optional<quint64>(0))
        return std::nullopt;
    return out;
}

} // namespace

bool MemorySource::read(quint64 offset, qsizetype length, char *out) const {
    const quint64 size = quint64(m_bytes.size());
    if (length < 0 || offset > size || quint64(length) > size - offset)
        return false;
    if (length > 0)
        std::memcpy(out, m_bytes.data() + offset, size_t(length));
    return true;
}

std::optional<PixelSize> jpegSize(const ByteSource &s) {
    if (bigEndian(s, 0, 2) != std::optional<quint64>(0xFFD8))
        return std::nullopt;
    quint64 pos = 2;
    for (int step = 0; step < maxSteps; ++step) {
        if (byteAt(s, pos) != std::optional<quint8>(0xFF))
            return std::nullopt;
        // Any number of fill bytes may come before the marker code.
        std::optional<quint8> marker;
        int fill = 0;
        do {
            marker = byteAt(s, ++pos);
        } while (marker == std::optional<quint8>(0xFF) && ++fill < maxSteps);
        if (!marker || *marker == 0xFF)
            return std::nullopt;
        ++pos;
        if (standsAlone(*marker))
            continue;
        // No frame header before the scan or the end: nothing to read. A
        // second start of image or a stuffed zero is not a marker here.
        if (*marker == 0xDA || *marker == 0xD9 || *marker == 0xD8 || *marker == 0x00)
            return std::nullopt;
        const auto length = bigEndian(s, pos, 2);
        if (!length || *length < 2 || *length > s.size() - pos)
            return std::nullopt;
        if (isFrameHeader(*marker)) {
            // Precision, height, width, component count.
            if (*length < 8)
                return std::nullopt;
            const auto height = bigEndian(s, pos + 3, 2);
            const auto width = bigEndian(s, pos + 5, 2);
            if (!height || !width || *height == 0 || *width == 0)
                return std::nullopt;
            return PixelSize{quint32(*width), quint32(*height)};
        }
        pos += *length;
    }
    return std::nullopt;
}

std::optional<double> isoDuration(const ByteSource &s) {
    const quint64 end = s.size();
    quint64 pos = 0;
    for (int step = 0; step < maxFileBoxes && pos < end; ++step) {
        const auto box = boxAt(s, pos, end);
        if (!box)
            return std::nullopt;
        if (box->type != fourCC("moov")) {
            pos += box->size;
            continue;
        }
        std::optional<Box> header, extends;
        if (!eachChild(s, *box, [&](const Box &b) {
                if (b.type == fourCC("mvhd") && !header)
                    header = b;
                if (b.type == fourCC("mvex") && !extends)
                    extends = b;
                return true;
            }))
            return std::nullopt;
        if (!header)
            return std::nullopt;
        const std::optional<MovieHeader> movie = movieHeader(s, *header);
        if (!movie)
            return std::nullopt;
        // A fragmented movie's header covers at most what comes before its
        // first fragment (nothing at all when it was written first and
        // empty): the rest is in the fragments.
        if (!extends)
            return movie->unknown ? std::nullopt : std::optional<double>(double(movie->duration) / double(movie->timescale));
        if (const std::optional<quint64> declared = fragmentDuration(s, *extends))
            return double(*declared) / double(movie->timescale);
        const std::optional<double> fragments = fragmentedLength(s, *box, end);
        if (!fragments)
            return std::nullopt;
        const double before = movie->unknown ? 0.0 : double(movie->duration) / double(movie->timescale);
        return std::max(before, *fragments);
    }
    return std::nullopt;
}

} // namespace tovrel::MediaParsers
