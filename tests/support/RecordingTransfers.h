#pragma once

#include "platform/CurlTransfers.h"
#include "platform/Transfers.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace tovrel::test {

// Real transfers that record every request at the moment it is sent, and
// count the calls that ended before their callers hear of it.
class RecordingTransfers final : public Transfers {
public:
    std::shared_ptr<Transfer::Call> start(Transfer::Request request) override {
        sent << request.url;
        std::shared_ptr<Transfer::Call> call = m_real.start(std::move(request));
        // Counted while these transfers last: an end delivered after them
        // reaches nothing.
        QObject::connect(call.get(), &Transfer::Call::finished, &m_context, [this] { ++finished; });
        return call;
    }

    // Requests sent to "/<path>".
    int count(const QString &path) const {
        int n = 0;
        for (const QUrl &u : sent)
            n += u.path() == QLatin1Char('/') + path ? 1 : 0;
        return n;
    }
    // The query of the last request sent to "/<path>", "<none>" when none was.
    QString lastQuery(const QString &path) const {
        for (auto it = sent.crbegin(); it != sent.crend(); ++it)
            if (it->path() == QLatin1Char('/') + path)
                return it->query(QUrl::FullyEncoded);
        return QStringLiteral("<none>");
    }

    QList<QUrl> sent;
    int finished = 0;

private:
    QObject m_context;
    CurlTransfers m_real{"test-recording"};
};

} // namespace tovrel::test
