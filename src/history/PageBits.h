#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QListView;

namespace tovrel {

class DisconnectedBanner;
class FarmClient;

namespace PageBits {

// Small helpers the history pages share for their plain parts.
void fill(QWidget *widget, const QColor &color);

// A list of painted rows on the page background: no frame, scrolled by
// pixels, its vertical scroll bar always shown.
QListView *listView(const QString &accessibleName, QWidget *parent = nullptr);

// `content` in a box of its own, padded 10 on every side as the banner is.
QWidget *padded(QWidget *content, QWidget *parent = nullptr);

// The centred empty state of a page: a 52-point icon tile in ash with 6
// points of extra room below it, an optional title and a sentence at most
// 420 wide, `spacing` apart.
QWidget *emptyState(const QString &symbol, const QString &title, const QFont &titleFont, const QString &sentence,
                    const QFont &sentenceFont, int spacing, QWidget *parent = nullptr);

} // namespace PageBits

// The farm-unreachable banner of a history page, padded 10 on every side:
// shown only while the farm client says the farm is not connected, with its
// last failure as the detail.
class FarmBannerBox : public QWidget {
    Q_OBJECT
public:
    FarmBannerBox(FarmClient &farm, QWidget *parent = nullptr);

    DisconnectedBanner *banner() const { return m_banner; }

private:
    void sync();

    FarmClient &m_farm;
    DisconnectedBanner *m_banner;
};

} // namespace tovrel
