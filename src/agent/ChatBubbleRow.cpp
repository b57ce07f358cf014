#include "agent/ChatBubbleRow.h"

#include "agent/AgentBits.h"
#include "agent/RoundedBox.h"
#include "agent/TextButton.h"
#include "design/Fmt.h"
#include "design/Icons.h"
#include "design/LiveDot.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// One line of text that ends in "…" when it does not fit.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
        : QWidget(parent), m_text(text), m_color(color) {
        setFont(font);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAccessibleName(text);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(m_text) + 1, fm.height()};
    }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter,
                   QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
    QColor m_color;
};

QLabel *bodyText(const QString &text, QWidget *parent, bool selectable) {
    QLabel *l = TextLabel::make(text, Theme::sans(12), Theme::bone, parent);
    l->setWordWrap(true);
    if (selectable)
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QWidget *traceLine(const ChatToolTrace &trace, QWidget *parent) {
    const QColor tint = ChatBubbleRow::traceColor(trace.isSuccess);
    auto *line = new RoundedBox(Theme::faded(Theme::ink, 0.75), Qt::transparent, 6, parent);
    line->setObjectName(QStringLiteral("trace"));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(7, 4, 7, 4);
    row->setSpacing(6);
    row->addWidget(new LiveDot(tint, 5, false, line), 0, Qt::AlignVCenter);
    row->addWidget(AgentBits::symbolLabel(trace.symbolName, tint, 9.5, line), 0, Qt::AlignVCenter);
    row->addWidget(TextLabel::make(trace.summaryText, Theme::mono(9.5, QFont::DemiBold), Theme::bone, line), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(new ElidedLabel(trace.detailText, Theme::mono(9), Theme::ash, line), 1, Qt::AlignVCenter);
    return line;
}

TextButton::Look actionLook(const QColor &color) {
    TextButton::Look look;
    look.font = Theme::mono(9, QFont::Medium);
    look.color = color;
    return look;
}

} // namespace

ChatBubbleRow::ChatBubbleRow(const ChatBubbleMessage &message, QWidget *parent) : QWidget(parent), m_message(message) {
    if (message.isUser)
        buildUser();
    else
        buildAgent();
}

QColor ChatBubbleRow::traceColor(bool success) { return success ? Theme::phosphor : Theme::amber; }

QAbstractButton *ChatBubbleRow::useButton() const { return m_use; }
QAbstractButton *ChatBubbleRow::retryButton() const { return m_retry; }

void ChatBubbleRow::buildUser() {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addSpacing(36);
    row->addStretch(1);
    auto *bubble = new RoundedBox(Theme::faded(Theme::signal, 0.18), Theme::faded(Theme::signal, 0.45), 14, this);
    auto *inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(12, 8, 12, 8);
    m_body = bodyText(m_message.bodyText, bubble, false);
    inside->addWidget(m_body);
    row->addWidget(bubble, 0, Qt::AlignTop);
}

void ChatBubbleRow::buildAgent() {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *bubble = new RoundedBox(Theme::panel, Theme::line, 14, this);
    auto *column = new QVBoxLayout(bubble);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(5);
    header->addWidget(AgentBits::symbolLabel(QStringLiteral(SYM("sparkles")), Theme::signal, 10, bubble), 0, Qt::AlignVCenter);
    header->addWidget(TextLabel::make(QStringLiteral("Tovrel Brain"), Theme::sans(11, QFont::DemiBold), Theme::bone,
                                      bubble));
    header->addStretch(1);
    header->addWidget(TextLabel::make(Fmt::clock(m_message.timestamp), Theme::mono(9), Theme::ash, bubble));
    column->addLayout(header);

    m_body = bodyText(m_message.bodyText, bubble, true);
    column->addWidget(m_body);
    for (const ChatToolTrace &trace : m_message.toolTraces)
        column->addWidget(traceLine(trace, bubble));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_use = new TextButton(QStringLiteral("Use in composer"), actionLook(Theme::ash), bubble);
    m_retry = new TextButton(QStringLiteral("Retry"), actionLook(Theme::ash), bubble);
    connect(m_use, &QAbstractButton::clicked, this, &ChatBubbleRow::useInComposerClicked);
    connect(m_retry, &QAbstractButton::clicked, this, &ChatBubbleRow::retryClicked);
    actions->addWidget(m_use);
    actions->addWidget(m_retry);
    actions->addStretch(1);
    column->addLayout(actions);

    row->addWidget(bubble, 1, Qt::AlignTop);
    row->addSpacing(20);
}

void ChatBubbleRow::setLoaded(bool loaded) {
    if (!m_use || loaded == m_loaded)
        return;
    m_loaded = loaded;
    m_use->setLabel(loaded ? QStringLiteral("✓ Loaded") : QStringLiteral("Use in composer"));
    m_use->setLook(actionLook(loaded ? Theme::phosphor : Theme::ash));
}

} // namespace tovrel
