/*
 * Builds the plain widgets that pages share, and a box that shows or hides the disconnected
 * banner. The free functions set up a widget once and hand it back, keeping no state.
 * FarmBannerBox goes on listening to the farm client and redraws from it at each change.
 */
#include "history/PageBits.h"

#include "design/IconTile.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farmviews/DisconnectedBanner.h"
#include "farm/FarmClient.h"

#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace tovrel {

namespace PageBits {

void fill(QWidget *widget, const QColor &color) {
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    // Item views paint their background with Base and plain widgets with Window, so both are set
    // and one helper serves either.
    pal.setColor(QPalette::Base, color);
    widget->setPalette(pal);
}

QListView *listView(const QString &accessibleName, QWidget *parent) {
    auto *list = new QListView(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A bar that is always there keeps the viewport's width the same however many rows there are.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setAccessibleName(accessibleName);
    fill(list, Theme::bgBase);
    fill(list->viewport(), Theme::bgBase);
    return list;
}

QWidget *padded(QWidget *content, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    // The layout makes the box the parent of content, so hiding the box removes the padding too.
    layout->addWidget(content);
    return box;
}

QWidget *emptyState(const QString &symbol, const QString &title, const QFont &titleFont, const QString &sentence,
                    const QFont &sentenceFont, int spacing, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    column->addStretch(1);
    column->addWidget(new IconTile(symbol, 52, Theme::ash, box), 0, Qt::AlignHCenter);
    column->addSpacing(6);
    if (!title.isEmpty())
        column->addWidget(TextLabel::make(title, titleFont, Theme::textPrimary, box), 0, Qt::AlignHCenter);
    QLabel *body = TextLabel::make(sentence, sentenceFont, Theme::textSecondary, box);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    // At most 420 wide, and as tall as its wrapped lines at that width.
    const int width = std::min(420, QFontMetrics(sentenceFont).horizontalAdvance(sentence) + 4);
    // Word wrap must be on before this, or heightForWidth gives no height. A sentence 300 wide
    // gets 304, one 500 wide gets 420 and wraps.
    body->setFixedSize(width, body->heightForWidth(width));
    column->addWidget(body, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

} // namespace PageBits

FarmBannerBox::FarmBannerBox(FarmClient &farm, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_banner(new DisconnectedBanner(farm, farm.lastError(), this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_banner);
    connect(&farm, &FarmClient::connectedChanged, this, &FarmBannerBox::sync);
    connect(&farm, &FarmClient::lastErrorChanged, this, &FarmBannerBox::sync);
    sync();
}

void FarmBannerBox::sync() {
    setVisible(!m_farm.connected());
    // Set even while hidden, so the detail is already current when the box appears.
    m_banner->setDetail(m_farm.lastError());
}

} // namespace tovrel
