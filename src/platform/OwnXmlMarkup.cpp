#include "OwnXmlMarkup.h"

#include <QXmlStreamReader>

namespace tovrel::OwnXmlMarkup {

void refuseExpansion(QXmlStreamReader &xml) {
    xml.setEntityExpansionLimit(0);
}

bool declaresAny(const QXmlStreamReader &xml) {
    if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty())
        return true;
    // Every declaration of the internal subset, attribute lists included,
    // opens with "<!"; the DOCTYPE's own opening (after the white space
    // before it, which the text keeps) is the only other one.
    const QStringView text = xml.text();
    const qsizetype doctype = text.indexOf(u"<!");
    return doctype >= 0 && text.indexOf(u"<!", doctype + 2) >= 0;
}

} // namespace tovrel::OwnXmlMarkup
