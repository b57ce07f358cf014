#include "platform/CurlTransfers.h"

#include "core/SmallFile.h"
#include "platform/BodyCodings.h"
#include "platform/HeaderLines.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrel {

// Named: this file may be compiled together with others.
namespace CurlDetail {

using SteadyClock = std::chrono::steady_clock;

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The authorities trusted besides the system's, and the one bundle handed
// to every transfer once there are any: the system's bundle with them. It
// is handed over as a file: libcurl keeps what it read of a file for each
// set of transfers, where a bundle given in memory is read again for every
// connection (a few hundred authorities parsed, and held, each time).
struct Authorities {
    QMutex mutex;
    QByteArray extra;
    std::unique_ptr<QTemporaryDir> folder; // the bundles written, while the process lasts
    int written = 0;
    QByteArray file;   // the newest bundle's path; empty while none was written
    QByteArray bundle; // the same in memory, should no file take it
};

Authorities &authorities() {
    static Authorities a;
    return a;
}

struct Trusted {
    QByteArray file;
    QByteArray bundle;
};

Trusted trusted() {
    QMutexLocker lock(&authorities().mutex);
    const Authorities &a = authorities();
    return a.file.isEmpty() ? Trusted{{}, a.bundle} : Trusted{a.file, {}};
}

// The system's own bundle file, the one libcurl reads when given none; empty
// when libcurl was built without one.
const QByteArray &systemBundleFile() {
    static const QByteArray file = [] {
        initCurl();
        CURL *easy = curl_easy_init();
        if (!easy)
            return QByteArray();
        char *path = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CAINFO, &path);
        const QByteArray named = path ? QByteArray(path) : QByteArray();
        curl_easy_cleanup(easy);
        return named;
    }();
    return file;
}

// The system's own bundle; empty when it cannot be read.
QByteArray systemBundle() {
    const QByteArray &file = systemBundleFile();
    if (file.isEmpty())
        return {};
    // A bundle of every authority there is is a few hundred kilobytes.
    constexpr qint64 limit = 16 * 1024 * 1024;
    SmallFile read = SmallFile::read(QFile::decodeName(file), limit);
    return read.ok() ? std::move(read.bytes) : QByteArray();
}

bool sameName(QByteArrayView a, const char *b) {
    const auto n = qsizetype(std::strlen(b));
    return a.size() == n && qstrnicmp(a.data(), b, size_t(n)) == 0;
}

// Statuses whose answers carry no body, whatever length they name.
bool carriesNoBody(long status) {
    return status < 200 || status == 204 || status == 304;
}

// One transfer, from the moment it was handed to the thread; the thread's
// alone from then on.
struct Job {
    quint64 id = 0;
    Transfer::Request request;
    std::shared_ptr<Transfer::Call::Link> link;
    CurlTransfers::Sink sink;
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    curl_slist *connectTo = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    QByteArray body;
    qint64 headerBytes = 0;
    qint64 announced = -1;
    long status = 0;
    // The headers of the answer read (not of an interim one) have all come.
    bool answered = false;
    // Where the next header line falls: a block begins with the status line
    // of an answer (before it, after a redirect being followed, come that
    // redirect's trailers); once the headers of the answer whose body is
    // read have ended, what comes is that body's trailers.
    enum class Lines { status, headers, trailers } lines = Lines::status;
    // The answer's headers read so far, a folded one joined whole.
    HeaderLines headers;
    // How the answer's body comes: packed by a content or a transfer
    // coding, which stays so for that answer once a line said it.
    BodyCodings codings;
    // The answer names where to go: a redirect libcurl follows when asked.
    bool located = false;
    bool headersTooLarge = false;
    bool tooLarge = false;
    bool refusedBody = false;
    bool pastDeadline = false;
    bool stopped = false;
    SteadyClock::time_point deadlineAt = SteadyClock::time_point::max();

    ~Job() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
        curl_slist_free_all(connectTo);
    }

    void startDeadline() {
        const std::chrono::milliseconds deadline = request.bounds.deadline;
        if (deadline.count() > 0 && deadlineAt == SteadyClock::time_point::max())
            deadlineAt = SteadyClock::now() + deadline;
    }
};

// What one whole header of the answer under way says of its body.
void takeHeader(Job &job, const HeaderLines::Header &header) {
    const QByteArrayView name = header.name;
    const QByteArrayView value = header.value;
    if (sameName(name, "content-length")) {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        job.announced = ok && length >= 0 ? length : -1;
    } else if (sameName(name, "content-encoding")) {
        job.codings.addContent(value);
    } else if (sameName(name, "transfer-encoding")) {
        // libcurl undoes a transfer coding itself, gzip and deflate as well
        // as chunked: a body packed that way is as unread as one packed
        // with Content-Encoding, and a coding with parameters is one
        // libcurl does not know.
        job.codings.addTransfer(value);
    } else if (sameName(name, "location")) {
        job.located = job.located || !value.isEmpty();
    }
}

size_t onHeader(char *data, size_t size, size_t count, void *opaque) {
    Job &job = *static_cast<Job *>(opaque);
    const size_t n = size * count;
    job.headerBytes += qint64(n);
    if (job.headerBytes > Transfer::headerBytes) {
        job.headersTooLarge = true;
        return 0;
    }
    // Trailers come after the body: nothing in them changes how it was read.
    if (job.lines == Job::Lines::trailers)
        return n;
    const QByteArrayView line(data, qsizetype(n));
    if (job.lines == Job::Lines::status) {
        // What comes after a redirect being followed and before the next
        // answer is the redirect's trailers, when libcurl reads its body off
        // a connection it keeps: only a status line begins an answer.
        if (line.size() < 5 || qstrnicmp(line.data(), "HTTP/", 5) != 0)
            return n;
        // An answer begins; what came before was an interim one, or a
        // redirect that is being followed. Only here: a header line that
        // merely looks like a status line takes nothing back.
        job.lines = Job::Lines::headers;
        job.headers = HeaderLines();
        job.announced = -1;
        job.codings = {};
        job.located = false;
        job.answered = false;
        return n;
    }
    // The headers end, as libcurl reads them, at a line that is empty: one
    // of blanks only continues the header above it.
    if (!line.startsWith('\r') && !line.startsWith('\n')) {
        if (const std::optional<HeaderLines::Header> header = job.headers.take(line))
            takeHeader(job, *header);
        return n;
    }
    if (const std::optional<HeaderLines::Header> header = job.headers.end())
        takeHeader(job, *header);
    job.lines = Job::Lines::status;
    curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &job.status);
    if (job.status >= 100 && job.status < 200)
        return n;
    job.answered = true;
    // The first of the answer counts as the end of an upload.
    if (job.request.bounds.afterUpload)
        job.startDeadline();
    // libcurl follows a redirect that names where to go, and reads none
    // of its body but what it takes off a connection it keeps.
    const bool followed = job.request.redirects != Transfer::Redirects::none && job.status >= 300 &&
                          job.status < 400 && job.located;
    if (followed)
        return n;
    job.lines = Job::Lines::trailers;
    if (carriesNoBody(job.status) || job.request.method == "HEAD")
        return n;
    if (!job.sink && job.announced > job.request.bounds.maxBytes) {
        job.tooLarge = true;
        return 0;
    }
    // Refused before libcurl reads the body: under a coding it does not
    // know, or bytes its own unpacking fails on, it would give up in words
    // of its own, as if the peer had not answered.
    if (job.codings.packedInTransfer()) {
        job.refusedBody = true;
        return 0;
    }
    return n;
}

size_t onBody(char *data, size_t size, size_t count, void *opaque) {
    Job &job = *static_cast<Job *>(opaque);
    const size_t n = size * count;
    if (n == 0)
        return 0;
    // Nothing packed is read: this app asks for no packing, and what is
    // unpacked anyway is a bomb's way in.
    if (job.codings.packed()) {
        job.refusedBody = true;
        return 0;
    }
    if (job.sink) {
        if (!job.sink(int(job.status), data, qsizetype(n))) {
            job.stopped = true;
            return 0;
        }
        return n;
    }
    if (job.body.size() + qint64(n) > job.request.bounds.maxBytes) {
        job.body = QByteArray();
        job.tooLarge = true;
        return 0;
    }
    job.body.append(data, qsizetype(n));
    return n;
}

int onProgress(void *opaque, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow) {
    Job &job = *static_cast<Job *>(opaque);
    if (job.request.bounds.afterUpload && upTotal > 0 && upNow >= upTotal)
        job.startDeadline();
    if (SteadyClock::now() >= job.deadlineAt) {
        job.pastDeadline = true;
        return 1;
    }
    return 0;
}

// The sentence for a connection that could not be made, by the system's
// reason for it.
QString notConnectedText(long osError) {
    switch (osError) {
    case ECONNREFUSED:
        return QStringLiteral("The server could not be reached: the connection was refused.");
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
        return QStringLiteral("The server could not be reached: no route leads to it from this machine.");
    default:
        return QStringLiteral("The server could not be reached.");
    }
}

// Whether the answer's headers never came whole because the HTTP/2 layer
// refused their block: nghttp2 refuses a block spread over too many
// frames, and libcurl one larger than it keeps, both below the bound
// of this app's own count, which then never sees a line. libcurl hands
// that on as a failure to receive, naming nghttp2's code only in its words.
bool headerBlockRefused(CURLcode code, const Job &job) {
    if (code != CURLE_RECV_ERROR || job.answered)
        return false;
    // NGHTTP2_ERR_TOO_MANY_CONTINUATIONS, and NGHTTP2_ERR_CALLBACK_FAILURE
    // from libcurl's header callback, while no answer's headers were whole.
    const QByteArrayView words(job.error);
    return words.contains("nghttp2_session_mem_recv() returned -905:") ||
           words.contains("nghttp2_session_mem_recv() returned -902:");
}

// Whether something answered, but not in HTTP: libcurl reads a reply
// without a status line as HTTP/0.9, which it refuses, and a status line
// of no HTTP version it knows alike, both as an unsupported protocol, the
// code it also gives an address of another scheme (never connected) and a
// redirect it does not follow (a status came).
bool answeredNotHttp(CURLcode code, const Job &job) {
    if (code == CURLE_WEIRD_SERVER_REPLY)
        return true;
    if (code != CURLE_UNSUPPORTED_PROTOCOL)
        return false;
    long status = 0;
    curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
    char *address = nullptr;
    curl_easy_getinfo(job.easy, CURLINFO_PRIMARY_IP, &address);
    return status == 0 && address && *address;
}

// The sentence for a transfer that failed on the way.
QString sentenceOf(CURLcode code, const Job &job) {
    if (answeredNotHttp(code, job))
        return Transfer::notHttpText;
    // The answer came and its body broke off: over HTTP/1.1 a body short of
    // its length or a connection reset, over HTTP/2 a stream reset or ended
    // early.
    if (job.answered && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_HTTP2 ||
                         code == CURLE_HTTP2_STREAM))
        return Transfer::cutShortText;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("The server's address could not be found.");
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(job.easy, CURLINFO_OS_ERRNO, &osError);
        return notConnectedText(osError);
    }
    case CURLE_PARTIAL_FILE:
        return Transfer::cutShortText;
    case CURLE_GOT_NOTHING:
        return QStringLiteral("The server closed the connection without answering.");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("The server's certificate could not be verified.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return QStringLiteral("A secure connection to the server could not be set up.");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("The server sent the request on too many times.");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return job.request.redirects == Transfer::Redirects::none
                   ? QStringLiteral("The address is not an http or https address.")
                   : QStringLiteral("The server sent the request on to an address this app does not follow.");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("The address is not a valid address.");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("There was not enough memory for the request.");
    default:
        return QStringLiteral("The connection to the server broke off.");
    }
}

Transfer::Read readOf(Job &job, CURLcode code) {
    using Transfer::Refusal;
    Transfer::Read read;
    long status = 0;
    curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
    const auto out = [&](Transfer::Read r) {
        r.status = int(status);
        r.code = int(code);
        r.detail = QString::fromUtf8(job.error[0] ? job.error : curl_easy_strerror(code));
        return r;
    };
    if (job.headersTooLarge || headerBlockRefused(code, job)) {
        Transfer::Read r = Transfer::refused(Refusal::tooLarge);
        r.reason = Transfer::headersTooLargeText;
        return out(r);
    }
    if (job.tooLarge)
        return out(Transfer::refused(Refusal::tooLarge, job.request.bounds.maxBytes));
    if (job.refusedBody) {
        Transfer::Read r = Transfer::refused(Refusal::refusedBody);
        if (!job.codings.compressed())
            r.reason = Transfer::unreadCodingText;
        return out(r);
    }
    if (job.pastDeadline || code == CURLE_OPERATION_TIMEDOUT)
        return out(Transfer::refused(Refusal::timedOut));
    if (job.stopped)
        return out(Transfer::refused(Refusal::cancelled));
    if (code != CURLE_OK) {
        Transfer::Read r = Transfer::refused(Refusal::transport);
        r.reason = sentenceOf(code, job);
        return out(r);
    }
    if (status == 0)
        return out(Transfer::refused(Refusal::transport));
    read.body = std::move(job.body);
    return out(read);
}

// A header line whose name or value would end it early, or add another.
bool breaksItsLine(const QByteArray &text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

bool setUp(Job &job, const Trusted &trusted) {
    for (const auto &[name, value] : job.request.headers) {
        if (name.isEmpty() || name.contains(':') || breaksItsLine(name) || breaksItsLine(value))
            return false;
    }
    CURL *e = job.easy = curl_easy_init();
    if (!e)
        return false;
    const Transfer::Request &r = job.request;
    const QByteArray url = r.url.toEncoded();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &job);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job.error);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // An operator's proxy settings must never carry the farm's loopback
    // address, or a token, elsewhere: no proxy, whatever the environment
    // names.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    // A transfer removed while its host's name is still being looked up is
    // let go at once, not waited for.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &job);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &job);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    if (r.redirects == Transfer::Redirects::noLessSafe) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR,
                         r.url.scheme() == QLatin1String("https") ? "https" : "http,https");
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    }

    if (r.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.constData());
        if (r.method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.constData());
    }

    for (const auto &[name, value] : r.headers) {
        // "Name;" is how libcurl sends a header with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        job.headerList = curl_slist_append(job.headerList, line.constData());
    }
    // A body goes at once, without first asking whether it is welcome.
    job.headerList = curl_slist_append(job.headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, job.headerList);

    if (r.pause.count() > 0) {
        const long seconds = std::max<long>(1, long((r.pause.count() + 999) / 1000));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(r.pause.count()));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (r.loopbackPort) {
        const int port = r.url.port(r.url.scheme() == QLatin1String("https") ? 443 : 80);
        const QByteArray route = r.url.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(port) +
                                 ":127.0.0.1:" + QByteArray::number(*r.loopbackPort);
        job.connectTo = curl_slist_append(job.connectTo, route.constData());
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, job.connectTo);
    }
    // The authorities are read from one file and kept for every later
    // connection of these transfers: libcurl keeps what it read only when
    // no folder of authorities is named beside the file, and reading the
    // system's few hundred costs tens of milliseconds a connection. The
    // folder holds the same ones as the system's bundle.
    if (!systemBundleFile().isEmpty())
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 24L * 3600);
    if (!trusted.file.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, trusted.file.constData());
    } else if (!trusted.bundle.isEmpty()) {
        curl_blob blob{const_cast<char *>(trusted.bundle.constData()), size_t(trusted.bundle.size()), CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (!r.bounds.afterUpload || r.body.isEmpty() || r.method == "GET" || r.method == "HEAD")
        job.startDeadline();
    return true;
}

} // namespace CurlDetail

using namespace CurlDetail;

struct CurlTransfers::Shared {
    explicit Shared(QByteArray threadName) : name(std::move(threadName)) {
        initCurl();
        multi = curl_multi_init();
    }
    ~Shared() {
        if (multi)
            curl_multi_cleanup(multi);
    }

    void wake() {
        if (multi)
            curl_multi_wakeup(multi);
    }

    // Ends the thread; the calls it had in flight end as cancelled, those
    // of the stopping thread at once (their callers may be going away
    // themselves), any others from their own thread's event loop.
    void stop() {
        {
            QMutexLocker lock(&mutex);
            if (stopping)
                return;
            stopping = true;
        }
        wake();
        if (thread.joinable())
            thread.join();
        std::vector<std::shared_ptr<Transfer::Call::Link>> left;
        {
            QMutexLocker lock(&mutex);
            left.swap(leftovers);
            for (const std::unique_ptr<Job> &job : incoming)
                left.push_back(job->link);
            incoming.clear();
        }
        for (const std::shared_ptr<Transfer::Call::Link> &link : left) {
            // Decided under the link's lock: a call of another thread may be
            // let go and deleted there as soon as the lock is free. One of
            // this thread is deleted only from this thread's event loop, so
            // it outlasts the lock.
            Transfer::Call *ours = nullptr;
            {
                QMutexLocker lock(&link->mutex);
                if (link->call && link->call->thread() == QThread::currentThread())
                    ours = link->call;
            }
            if (ours)
                ours->finish(Transfer::refused(Transfer::Refusal::cancelled));
            else
                Transfer::Call::deliver(link, Transfer::refused(Transfer::Refusal::cancelled));
        }
    }

    void run();

    const QByteArray name;
    CURLM *multi = nullptr;
    std::thread thread;
    std::atomic<int> running{0};

    QMutex mutex; // guards what follows
    std::vector<std::unique_ptr<Job>> incoming;
    std::vector<quint64> cancels;
    quint64 nextId = 1;
    bool stopping = false;
    // What was in flight when the thread stopped.
    std::vector<std::shared_ptr<Transfer::Call::Link>> leftovers;
};

void CurlTransfers::Shared::run() {
    pthread_setname_np(pthread_self(), name.left(15).constData());
    std::map<quint64, std::unique_ptr<Job>> jobs;
    const auto end = [&](std::map<quint64, std::unique_ptr<Job>>::iterator it, std::optional<Transfer::Read> read) {
        Job &job = *it->second;
        curl_multi_remove_handle(multi, job.easy);
        if (read)
            Transfer::Call::deliver(job.link, std::move(*read));
        return jobs.erase(it);
    };
    for (;;) {
        std::vector<std::unique_ptr<Job>> adding;
        std::vector<quint64> cancelling;
        bool stop = false;
        {
            QMutexLocker lock(&mutex);
            adding.swap(incoming);
            cancelling.swap(cancels);
            stop = stopping;
        }
        const Trusted trust = adding.empty() ? Trusted{} : trusted();
        for (std::unique_ptr<Job> &job : adding) {
            if (!setUp(*job, trust) || curl_multi_add_handle(multi, job->easy) != CURLM_OK) {
                Transfer::Read failed = Transfer::refused(Transfer::Refusal::transport);
                failed.reason = QStringLiteral("The request could not be started.");
                Transfer::Call::deliver(job->link, failed);
                continue;
            }
            const quint64 id = job->id;
            jobs.emplace(id, std::move(job));
        }
        // A cancelled call has ended already: its transfer just goes.
        for (const quint64 id : cancelling) {
            const auto it = jobs.find(id);
            if (it != jobs.end())
                end(it, std::nullopt);
        }
        if (stop) {
            QMutexLocker lock(&mutex);
            for (auto it = jobs.begin(); it != jobs.end();) {
                leftovers.push_back(it->second->link);
                it = end(it, std::nullopt);
            }
            running = 0;
            return;
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Job *job = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &job);
            const auto it = job ? jobs.find(job->id) : jobs.end();
            if (it == jobs.end())
                continue;
            end(it, readOf(*job, message->data.result));
        }

        // The deadline holds however the peer paces its bytes, and whether
        // or not libcurl comes back to the transfer in time.
        const SteadyClock::time_point now = SteadyClock::now();
        SteadyClock::time_point next = SteadyClock::time_point::max();
        for (auto it = jobs.begin(); it != jobs.end();) {
            if (now >= it->second->deadlineAt) {
                it->second->pastDeadline = true;
                it = end(it, readOf(*it->second, CURLE_OPERATION_TIMEDOUT));
                continue;
            }
            next = std::min(next, it->second->deadlineAt);
            ++it;
        }
        running = int(jobs.size());

        long curlWait = -1;
        curl_multi_timeout(multi, &curlWait);
        long wait = 1000;
        if (curlWait >= 0)
            wait = std::min(wait, curlWait);
        if (next != SteadyClock::time_point::max()) {
            const auto untilNext = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            wait = std::min<long>(wait, long(std::max<qint64>(untilNext, 0)));
        }
        curl_multi_poll(multi, nullptr, 0, int(wait), nullptr);
    }
}

CurlTransfers::CurlTransfers(QByteArray name) : m_shared(std::make_shared<Shared>(std::move(name))) {
    Shared *shared = m_shared.get();
    shared->thread = std::thread([shared] { shared->run(); });
}

CurlTransfers::~CurlTransfers() {
    m_shared->stop();
}

std::shared_ptr<Transfer::Call> CurlTransfers::start(Transfer::Request request) {
    return begin(std::move(request), {});
}

std::shared_ptr<Transfer::Call> CurlTransfers::stream(Transfer::Request request, Sink sink) {
    return begin(std::move(request), std::move(sink));
}

std::shared_ptr<Transfer::Call> CurlTransfers::begin(Transfer::Request request, Sink sink) {
    std::shared_ptr<Transfer::Call> call = Transfer::Call::make();
    auto job = std::make_unique<Job>();
    job->request = std::move(request);
    job->sink = std::move(sink);
    job->link = call->link();
    bool stopped = false;
    {
        QMutexLocker lock(&m_shared->mutex);
        job->id = m_shared->nextId++;
        stopped = m_shared->stopping;
        if (!stopped) {
            const std::weak_ptr<Shared> weak = m_shared;
            const quint64 id = job->id;
            QMutexLocker linked(&job->link->mutex);
            job->link->cancelTransfer = [weak, id] {
                const std::shared_ptr<Shared> shared = weak.lock();
                if (!shared)
                    return;
                {
                    QMutexLocker lock(&shared->mutex);
                    shared->cancels.push_back(id);
                }
                shared->wake();
            };
            m_shared->incoming.push_back(std::move(job));
        }
    }
    if (stopped)
        Transfer::Call::deliver(call->link(), Transfer::refused(Transfer::Refusal::cancelled));
    else
        m_shared->wake();
    return call;
}

int CurlTransfers::running() const {
    return m_shared->running.load();
}

void CurlTransfers::trustAuthorities(const QByteArray &pem) {
    const QByteArray system = systemBundle();
    QMutexLocker lock(&authorities().mutex);
    Authorities &a = authorities();
    a.extra += '\n' + pem + '\n';
    a.bundle = system + '\n' + a.extra;
    // A new file each time: transfers being set up may still name the last.
    if (!a.folder)
        a.folder = std::make_unique<QTemporaryDir>();
    QFile file(a.folder->isValid() ? a.folder->filePath(QStringLiteral("authorities-%1.pem").arg(++a.written)) : QString());
    if (a.folder->isValid() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
        file.write(a.bundle) == a.bundle.size() && file.flush()) {
        a.file = QFile::encodeName(file.fileName());
    } else {
        a.file.clear();
    }
}

namespace CurlDetail {

struct Registry {
    QMutex mutex;
    std::map<Peer, CurlTransfers *> peers;
    bool stopped = false;
};

// Never destroyed, like the transfer sets it holds: they stay reachable
// until the process ends, and a call that ends after the statics have gone
// still finds its set.
Registry &registry() {
    static Registry *const r = new Registry;
    return *r;
}

QByteArray threadName(Peer peer) {
    switch (peer) {
    case Peer::farm:
        return "http-farm";
    case Peer::backend:
        return "http-backend";
    case Peer::publishing:
        return "http-publishing";
    case Peer::updates:
        return "http-updates";
    case Peer::maps:
        return "http-maps";
    case Peer::machineLink:
        return "http-link";
    case Peer::remote:
        return "http-remote";
    case Peer::remoteStreams:
        return "http-screens";
    case Peer::phones:
        return "http-phones";
    }
    return "http";
}

} // namespace CurlDetail

void CurlTransfers::stopAll() {
    std::vector<CurlTransfers *> all;
    {
        QMutexLocker lock(&registry().mutex);
        registry().stopped = true;
        for (const auto &[peer, transfers] : registry().peers)
            all.push_back(transfers);
    }
    for (CurlTransfers *transfers : all)
        transfers->m_shared->stop();
}

Transfers &Transfers::of(Peer peer) {
    return CurlTransfers::of(peer);
}

CurlTransfers &CurlTransfers::of(Peer peer) {
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    CurlTransfers *&transfers = r.peers[peer];
    if (!transfers) {
        // Never deleted: a call may hold its link until the process ends.
        // Their threads stop as the application ends.
        transfers = new CurlTransfers(threadName(peer));
        if (r.stopped)
            transfers->m_shared->stop();
        static std::once_flag routine;
        if (QCoreApplication::instance())
            std::call_once(routine, [] { qAddPostRoutine(CurlTransfers::stopAll); });
    }
    return *transfers;
}

} // namespace tovrel
