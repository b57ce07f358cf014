#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTest>

// Starts the built portalsim on a free port and reads its first line: the
// https address and the CA file to trust. Use inside a test function.
#define START_PORTALSIM(process, base, caPath)                                                                         \
    do {                                                                                                               \
        (process).start(QStringLiteral(PORTALSIM_PATH), {QStringLiteral("--port"), QStringLiteral("0")});             \
        QVERIFY((process).waitForStarted());                                                                           \
        QVERIFY2((process).waitForReadyRead(60'000), qPrintable(QString::fromUtf8((process).readAllStandardError())));\
        const QString line_ = QString::fromUtf8((process).readLine()).trimmed();                                      \
        const auto m_ = QRegularExpression(                                                                            \
                            QStringLiteral("^portalsim listening on (https://127\\.0\\.0\\.1:\\d+) ca=(.+)$"))          \
                            .match(line_);                                                                             \
        QVERIFY2(m_.hasMatch(), qPrintable(line_));                                                                    \
        (base) = m_.captured(1);                                                                                       \
        (caPath) = m_.captured(2);                                                                                     \
    } while (false)
