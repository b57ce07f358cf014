// Backend times: strict reading, and writing any double back as a time the
// reader takes.
#include "FuzzTarget.h"

#include "publishing/Rfc3339.h"

#include <cmath>
#include <cstring>

using namespace tovrel;

TOVREL_FUZZ_TARGET(rfc3339) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<double> t = Rfc3339::parse(text)) {
        TOVREL_FUZZ_CHECK("rfc3339", std::isfinite(*t), "a time that is not finite");
        const QString written = Rfc3339::formatUtc(*t);
        const std::optional<double> back = Rfc3339::parse(written);
        TOVREL_FUZZ_CHECK("rfc3339", back.has_value(), "written time does not read back: " + written.toStdString());
        // A zone offset can move a time of the year 0000 or 9999 out of the
        // four-digit years, where writing clamps it.
        if (*t >= -62'167'219'200.0 && *t < 253'402'300'800.0)
            TOVREL_FUZZ_CHECK("rfc3339", *back == std::floor(*t), "written time reads back as another: " + written.toStdString());
    }
    if (size >= sizeof(double)) {
        double any = 0;
        std::memcpy(&any, data, sizeof any);
        const QString written = Rfc3339::formatUtc(any);
        TOVREL_FUZZ_CHECK("rfc3339", Rfc3339::parse(written).has_value(), "unreadable time written: " + written.toStdString());
    }
    return 0;
}
