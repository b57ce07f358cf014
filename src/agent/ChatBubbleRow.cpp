/*
 * Lays out one chat message as a row of widgets, in one of four layouts chosen at construction by
 * the form (panel or page) and by who wrote it (user or agent). The agent layouts add tool traces
 * and two action buttons, whose clicks leave the row as its own signals. The widgets are built
 * once from the stored message. After that, setLoaded() changes only the label and look of the use
 * button.
 */
#include "agent/ChatBubbleRow.h"

#include "agent/AgentBits.h"
#include "agent/RoundedBox.h"
#include "agent/TextButton.h"
#include "design/WrapLabel.h"
#include "core/ShownText.h"
#include "design/ElidingLabel.h"
#include "design/Fmt.h"
#include "design/Icons.h"
#include "design/LiveDot.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// The bubble's words wrap to the width the thread gives them, inside a word
// where one is too long for a line, so no bubble runs past the thread's edge.
WrapLabel *bodyText(const QString &text, QWidget *parent, bool selectable, qreal size = 12) {
    // The agent layouts ask for selectable text and the user layouts do not. The default size is
    // the panel's; the page passes 13.
    auto *l = new WrapLabel(text, Theme::sans(size), Theme::bone, parent);
    if (selectable)
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A header's words from outside (a target, a model's name) on one line, cut
// with an ellipsis and whole in the hover help when the bubble is narrow.
ElidingLabel *headerText(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *l = new ElidingLabel(text, font, color, parent);
    // Preferred lets the label take its natural width when there is room and give some up when
    // there is not, which is when the ellipsis appears. The height stays fixed to the one line.
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return l;
}

// One trace line; the page draws it a little larger than the panel.
QWidget *traceLine(const ChatToolTrace &trace, QWidget *parent, bool page) {
    // One tint serves both the dot and the icon, so the line's outcome reads the same from either.
    const QColor tint = ChatBubbleRow::traceColor(trace.isSuccess);
    auto *line = new RoundedBox(Theme::faded(Theme::ink, 0.75), Qt::transparent, 6, parent);
    line->setObjectName(QStringLiteral("trace"));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(page ? 8 : 7, page ? 5 : 4, page ? 8 : 7, page ? 5 : 4);
    row->setSpacing(page ? 8 : 6);
    row->addWidget(new LiveDot(tint, 5, false, line), 0, Qt::AlignVCenter);
    row->addWidget(Icons::label(trace.symbolName, tint, page ? 10 : 9.5, line), 0, Qt::AlignVCenter);
    // The summary (a tool and a phone's name) wraps; the detail takes what
    // room is left and is cut to one line.
    auto *summary = new WrapLabel(ShownText::oneLine(trace.summaryText, ShownText::kNameCharacters),
                                  Theme::mono(page ? 10 : 9.5, QFont::DemiBold), Theme::bone, line);
    summary->setObjectName(QStringLiteral("traceSummary"));
    row->addWidget(summary, 0, Qt::AlignVCenter);
    row->addSpacing(page ? 4 : 0);
    // This stretch and the detail below have equal factors, so they share the width left over by
    // the summary: of 200 spare pixels, about 100 go to each. The summary has factor 0 and gets no
    // part of it.
    row->addStretch(1);
    auto *detail = new ElidingLabel(trace.detailText, Theme::mono(page ? 9.5 : 9), Theme::ash, line);
    detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // With Ignored the detail's own text length does not count in the layout, so a long detail
    // cannot widen the bubble or squeeze the summary.
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Since the size hint is ignored, this floor of three ellipsis widths keeps the detail from
    // shrinking to nothing. If the ellipsis is 9 pixels wide in this font, the floor is 27.
    detail->setMinimumWidth(QFontMetrics(detail->font()).horizontalAdvance(QStringLiteral("…")) * 3);
    row->addWidget(detail, 1, Qt::AlignVCenter);
    return line;
}

// Without a symbol the text is drawn at 9, as on the panel's buttons; with one, as on the page's,
// it is drawn at 9.5.
TextButton::Look actionLook(const QColor &color, const QString &symbol = QString()) {
    TextButton::Look look;
    look.font = Theme::mono(symbol.isEmpty() ? 9 : 9.5, QFont::Medium);
    look.color = color;
    look.leadingSymbol = symbol;
    look.spacing = 4;
    return look;
}

// The page's use button shows its state by icon and colour together, so both are picked here for
// construction and for setLoaded() alike.
TextButton::Look useLook(bool loaded) {
    return loaded ? actionLook(Theme::phosphor, QStringLiteral(SYM("checkmark")))
                  : actionLook(Theme::ash, QStringLiteral(SYM("doc.on.doc")));
}

} // namespace

ChatBubbleRow::ChatBubbleRow(const ChatBubbleMessage &message, QWidget *parent)
    : ChatBubbleRow(message, Form::panel, parent) {}

// The message and the form are stored before the body runs because the builders read the message
// from the member, not from a parameter.
ChatBubbleRow::ChatBubbleRow(const ChatBubbleMessage &message, Form form, QWidget *parent)
    : QWidget(parent), m_message(message), m_form(form) {
    if (form == Form::page)
        message.isUser ? buildPageUser() : buildPageAgent();
    else
        message.isUser ? buildUser() : buildAgent();
}

// A failed tool call is tinted amber. The trace lines above take their colour from here.
QColor ChatBubbleRow::traceColor(bool success) { return success ? Theme::phosphor : Theme::amber; }

// Only the agent layouts create this button and the retry button, so a caller must allow for a
// user's row that has neither, as setLoaded() does.
QAbstractButton *ChatBubbleRow::useButton() const { return m_use; }
QAbstractButton *ChatBubbleRow::retryButton() const { return m_retry; }

void ChatBubbleRow::buildUser() {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // At least 36 pixels stay free on the left, and the stretch after it takes the other spare
    // width, which pushes the bubble to the right edge.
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
    header->addWidget(Icons::label(QStringLiteral(SYM("sparkles")), Theme::signal, 10, bubble), 0, Qt::AlignVCenter);
    header->addWidget(TextLabel::make(QStringLiteral("Tovrel Brain"), Theme::sans(11, QFont::DemiBold), Theme::bone,
                                      bubble));
    // The stretch pushes the time to the bubble's right edge.
    header->addStretch(1);
    header->addWidget(TextLabel::make(Fmt::clock(m_message.timestamp), Theme::mono(9), Theme::ash, bubble));
    column->addLayout(header);

    m_body = bodyText(m_message.bodyText, bubble, true);
    column->addWidget(m_body);
    // The panel puts the trace lines straight into the bubble, without the titled box that the
    // page draws around them.
    for (const ChatToolTrace &trace : m_message.toolTraces)
        column->addWidget(traceLine(trace, bubble, false));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_use = new TextButton(QStringLiteral("Use in composer"), actionLook(Theme::ash), bubble);
    m_retry = new TextButton(QStringLiteral("Retry"), actionLook(Theme::ash), bubble);
    // The clicks are only passed on. The row does not mark itself as loaded; that shows once
    // setLoaded() is called.
    connect(m_use, &QAbstractButton::clicked, this, &ChatBubbleRow::useInComposerClicked);
    connect(m_retry, &QAbstractButton::clicked, this, &ChatBubbleRow::retryClicked);
    actions->addWidget(m_use);
    actions->addWidget(m_retry);
    actions->addStretch(1);
    column->addLayout(actions);

    // The bubble has the row's only stretch factor, so it fills the width up to the 20 pixels kept
    // free on the right, whatever the length of its text.
    row->addWidget(bubble, 1, Qt::AlignTop);
    row->addSpacing(20);
}

void ChatBubbleRow::buildPageUser() {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addSpacing(60);
    row->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    // The leading stretch keeps the target and the time flush right, above the right-aligned
    // bubble.
    header->addStretch(1);
    header->addWidget(headerText(m_message.targetDeviceLabel, Theme::mono(9, QFont::DemiBold), Theme::signal, this));
    header->addWidget(TextLabel::make(Fmt::clock(m_message.timestamp), Theme::mono(9), Theme::ash, this));
    column->addLayout(header);
    auto *bubble = new RoundedBox(Theme::faded(Theme::signal, 0.18), Theme::faded(Theme::signal, 0.45), 16, this);
    auto *inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(14, 10, 14, 10);
    // A short line stays on one line; a long one wraps at a readable width,
    // or at the thread's when that is narrower.
    WrapLabel *body = bodyText(m_message.bodyText, bubble, false, 13);
    body->setPreferredWidth(420);
    m_body = body;
    inside->addWidget(m_body);
    // The alignment lets the bubble keep its own width. Without it the layout would stretch a
    // short message's bubble across the whole column.
    column->addWidget(bubble, 0, Qt::AlignRight);
    row->addLayout(column);
}

void ChatBubbleRow::buildPageAgent() {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // A 28 by 28 box with a corner radius of 14, half its side, comes out as a circle. It stands
    // outside the card and is aligned to the top, so it stays beside the header however tall the
    // card grows.
    auto *avatar = new RoundedBox(Theme::panel, Theme::faded(Theme::signal, 0.5), 14, this);
    avatar->setFixedSize(28, 28);
    auto *avatarLayout = new QVBoxLayout(avatar);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    avatarLayout->addWidget(Icons::label(QStringLiteral(SYM("sparkles")), Theme::signal, 12, avatar), 0,
                            Qt::AlignCenter);
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto *card = new RoundedBox(Theme::panel, Theme::line, 16, this);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(TextLabel::make(QStringLiteral("Tovrel Brain"), Theme::sans(11.5, QFont::DemiBold), Theme::bone,
                                      card));
    header->addWidget(TextLabel::make(QStringLiteral("·"), Theme::sans(11.5), Theme::ash, card));
    header->addWidget(headerText(m_message.modelLabel, Theme::mono(9.5), Theme::ash, card));
    header->addWidget(TextLabel::make(QStringLiteral("·"), Theme::sans(11.5), Theme::ash, card));
    header->addWidget(TextLabel::make(Fmt::clock(m_message.timestamp), Theme::mono(9.5), Theme::ash, card));
    // Unlike the panel's header, the stretch comes last here, so name, model and time stay
    // together on the left.
    header->addStretch(1);
    column->addLayout(header);
    m_body = bodyText(m_message.bodyText, card, true, 13);
    column->addWidget(m_body);

    // A reply without tool calls gets no box at all, rather than an empty one titled with a count
    // of 0. With three traces the title ends in "(3)".
    if (!m_message.toolTraces.isEmpty()) {
        auto *box = new RoundedBox(Theme::faded(Theme::ink, 0.55), Theme::faded(Theme::phosphor, 0.35), 10, card);
        box->setObjectName(QStringLiteral("traceBox"));
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(8, 8, 8, 8);
        lines->setSpacing(5);
        QLabel *title = TextLabel::make(QStringLiteral("TOOL EXECUTION TRACE (") +
                                            QString::number(m_message.toolTraces.size()) + QLatin1Char(')'),
                                        Theme::mono(9, QFont::Bold), Theme::phosphor, box);
        title->setObjectName(QStringLiteral("traceTitle"));
        lines->addWidget(title);
        for (const ChatToolTrace &trace : m_message.toolTraces)
            lines->addWidget(traceLine(trace, box, true));
        column->addWidget(box);
    }

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    // Starts with the look for text not yet loaded; setLoaded() later swaps it on this same
    // button, so the connection below stays valid.
    m_use = new TextButton(QStringLiteral("Use in composer"), useLook(false), card);
    m_retry = new TextButton(QStringLiteral("Retry"), actionLook(Theme::ash, QStringLiteral(SYM("arrow.clockwise"))),
                             card);
    connect(m_use, &QAbstractButton::clicked, this, &ChatBubbleRow::useInComposerClicked);
    connect(m_retry, &QAbstractButton::clicked, this, &ChatBubbleRow::retryClicked);
    actions->addWidget(m_use);
    actions->addWidget(m_retry);
    actions->addStretch(1);
    column->addLayout(actions);

    row->addWidget(card, 1, Qt::AlignTop);
    row->addSpacing(40);
}

void ChatBubbleRow::setLoaded(bool loaded) {
    // A user's row has no use button, and an unchanged state needs no work, so this can be called
    // on any row and repeatedly.
    if (!m_use || loaded == m_loaded)
        return;
    m_loaded = loaded;
    // The page's tick is the look's leading symbol, so its label carries none. The panel's look
    // has no symbol, which is why the tick there is part of the label text and only the colour
    // changes in the look.
    if (m_form == Form::page) {
        m_use->setLabel(loaded ? QStringLiteral("Loaded to input") : QStringLiteral("Use in composer"));
        m_use->setLook(useLook(loaded));
        return;
    }
    m_use->setLabel(loaded ? QStringLiteral("✓ Loaded") : QStringLiteral("Use in composer"));
    m_use->setLook(actionLook(loaded ? Theme::phosphor : Theme::ash));
}

} // namespace tovrel
