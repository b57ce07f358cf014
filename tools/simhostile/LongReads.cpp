/*
 * Builds three long texts by appending numbered lines in a loop, and picks out the last line of
 * such a text. None of the three ends in a line break, which lastLine() relies on: it would return
 * an empty string otherwise.
 */
#include "LongReads.h"

namespace LongReads {

QString caption() {
    QString out = QStringLiteral("Spring at the harbour farm: the lambs are out.");
    for (int i = 1; i <= 40; ++i)
        out += QStringLiteral("\n#tag") + QString::number(i);
    return out;
}

QString runError() {
    QString out = QStringLiteral("XCTAssertEqual failed: (\"3 items\") is not equal to (\"2 items\") - cart total");
    for (int i = 1; i <= 60; ++i)
        out += QStringLiteral("\n    at CheckoutTests.step") + QString::number(i) + QStringLiteral(" (CheckoutTests.swift:") +
               QString::number(100 + i) + QLatin1Char(')');
    return out + QStringLiteral("\nCaused by: the cart service answered 503 after 30 s");
}

QString traceback() {
    QString out = QStringLiteral("Traceback (most recent call last):\n");
    // Bounded by length, not count: the last entry may run past 5,900, and the exception still
    // follows whole.
    for (int i = 0; out.size() < 5'900; ++i)
        out += QStringLiteral("  File \"/opt/farm/wda/setup.py\", line ") + QString::number(100 + 3 * i) +
               QStringLiteral(", in step_") + QString::number(i) + QStringLiteral("\n    run_step(") + QString::number(i + 1) +
               QStringLiteral(")\n");
    return out + QStringLiteral("RuntimeError: xcodebuild exited 65: the signing team is not set");
}

QString lastLine(const QString &text) {
    // Without a line break lastIndexOf() gives -1, so mid(0) returns the whole text.
    return text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
}

} // namespace LongReads
