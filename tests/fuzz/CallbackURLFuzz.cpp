// The sign-in callback URL handed back by the browser.
#include "FuzzTarget.h"

#include "publishing/DesktopAuth.h"

using namespace tovrel;

TOVREL_FUZZ_TARGET(callback_url) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto code = DesktopAuth::code(text, QStringLiteral("s-1"));
    if (const QString *c = std::get_if<QString>(&code))
        TOVREL_FUZZ_CHECK("callback_url", !c->isEmpty(), "an empty code accepted");
    return 0;
}
