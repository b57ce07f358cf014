// Property lists from disk (the bundle's Info.plist, launchd agent files):
// any bytes are a value or a failure with a sentence, and what is read keeps
// the reader's promises.
#include "FuzzTarget.h"

#include "platform/PropertyList.h"

using namespace tovrel;

namespace {

// Depth, values and bytes of text and data counted again over what was read.
void walk(const PlistValue &value, int depth, int &values, qint64 &bytes) {
    ++values;
    TOVREL_FUZZ_CHECK("property_list", depth <= PropertyList::maxDepth + 1, "nesting beyond the bound was read");
    if (const std::optional<QString> text = value.string()) {
        TOVREL_FUZZ_CHECK("property_list", !text->contains(QChar(0)), "a string with a NUL was read");
        bytes += text->size() * 2;
    }
    if (const std::optional<QByteArray> data = value.data())
        bytes += data->size();
    for (const QString &key : value.keys()) {
        TOVREL_FUZZ_CHECK("property_list", !key.contains(QChar(0)), "a key with a NUL was read");
        bytes += key.size() * 2;
    }
    if (value.isDict())
        TOVREL_FUZZ_CHECK("property_list", size_t(value.keys().size()) == value.items().size(),
                          "a dictionary whose keys and values differ in number");
    for (const PlistValue &item : value.items())
        walk(item, depth + 1, values, bytes);
}

} // namespace

TOVREL_FUZZ_TARGET(property_list) {
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Result<PlistValue> read = PropertyList::read(input);
    if (!read) {
        TOVREL_FUZZ_CHECK("property_list", read.message().startsWith(QLatin1String("damaged property list: "))
                                               && read.message().size() > 23,
                          "a failure without a sentence: " + read.message().toStdString());
        return 0;
    }
    int values = 0;
    qint64 bytes = 0;
    walk(*read, 1, values, bytes);
    TOVREL_FUZZ_CHECK("property_list", values <= PropertyList::maxValues, "more values than the bound were read");
    TOVREL_FUZZ_CHECK("property_list", bytes <= PropertyList::maxBytes, "more text and data than the bound were read");
    return 0;
}
