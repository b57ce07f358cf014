// Property lists from disk (the bundle's Info.plist, launchd agent files):
// any bytes are a value or a failure with a sentence, and what is read keeps
// the reader's promises.
#include "FuzzTarget.h"

#include "platform/PropertyList.h"

using namespace tovrel;

namespace {

// Depth and values counted again over what was read.
void walk(const PlistValue &value, int depth, int &values) {
    ++values;
    TOVREL_FUZZ_CHECK("property_list", depth <= PropertyList::maxDepth + 1, "nesting beyond the bound was read");
    if (const std::optional<QString> text = value.string())
        TOVREL_FUZZ_CHECK("property_list", !text->contains(QChar(0)), "a string with a NUL was read");
    for (const QString &key : value.keys())
        TOVREL_FUZZ_CHECK("property_list", !key.contains(QChar(0)), "a key with a NUL was read");
    if (value.isDict())
        TOVREL_FUZZ_CHECK("property_list", size_t(value.keys().size()) == value.items().size(),
                          "a dictionary whose keys and values differ in number");
    for (const PlistValue &item : value.items())
        walk(item, depth + 1, values);
}

} // namespace

TOVREL_FUZZ_TARGET(property_list) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Result<PlistValue> read = PropertyList::read(bytes);
    if (!read) {
        TOVREL_FUZZ_CHECK("property_list", read.message().startsWith(QLatin1String("damaged property list: "))
                                               && read.message().size() > 23,
                          "a failure without a sentence: " + read.message().toStdString());
        return 0;
    }
    int values = 0;
    walk(*read, 1, values);
    TOVREL_FUZZ_CHECK("property_list", values <= PropertyList::maxValues, "more values than the bound were read");
    return 0;
}
