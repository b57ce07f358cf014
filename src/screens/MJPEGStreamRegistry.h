#pragma once

#include <QString>

#include <map>
#include <memory>

namespace tovrel {

class MJPEGStream;
class Sleeper;

// Port to stream, one stream per port for the registry's life: every view of
// a phone finds the same stream object and so the same connection. Main
// thread only.
class MJPEGStreamRegistry {
public:
    explicit MJPEGStreamRegistry(Sleeper &sleeper);
    ~MJPEGStreamRegistry();

    // The stream of `port`, made on first use; making it opens nothing.
    MJPEGStream *stream(int port);

    // The application's registry, paced by the system sleeper. Never
    // destroyed, so no stream object goes away under a view.
    static MJPEGStreamRegistry &shared();

private:
    Sleeper &m_sleeper;
    std::map<int, std::unique_ptr<MJPEGStream>> m_streams;
};

} // namespace tovrel
