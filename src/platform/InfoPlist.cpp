#include "InfoPlist.h"

#include <QFile>
#include <QFileInfo>

#include <plist/plist.h>

namespace tovrel {

QString InfoPlist::plistPathOf(const QString &bundlePath) {
    return bundlePath + QStringLiteral("/Contents/Info.plist");
}

InfoPlist InfoPlist::read(const QString &bundlePath) {
    InfoPlist out;
    out.plistPath = plistPathOf(bundlePath);
    if (!QFileInfo(bundlePath).isDir()) {
        out.failure = Failure::noBundle;
        return out;
    }
    const QFileInfo info(out.plistPath);
    if (!info.exists() && !info.isSymLink()) {
        out.failure = Failure::noPlist;
        return out;
    }
    QFile file(out.plistPath);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        out.failure = Failure::unreadable;
        return out;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.failure = Failure::unreadable;
        return out;
    }
    plist_t root = nullptr;
    if (!bytes.isEmpty())
        plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        if (root)
            plist_free(root);
        out.failure = Failure::notPlist;
        return out;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, it, &key, &value);
        if (!key)
            break;
        if (value && plist_get_node_type(value) == PLIST_STRING) {
            char *text = nullptr;
            plist_get_string_val(value, &text);
            out.strings.insert(QString::fromUtf8(key), QString::fromUtf8(text ? text : ""));
            free(text);
        }
        free(key);
    }
    free(it);
    plist_free(root);
    return out;
}

} // namespace tovrel
