#include "agent/AgentBits.h"

#include "design/BoundedTextEdit.h"
#include "design/ClampedLabel.h"
#include "design/WrapLabel.h"
#include "design/Icons.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "design/TextLabel.h"
#include "design/WholeText.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace tovrel::AgentBits {

QWidget *iconText(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                  bool selectable, QWidget *parent, int spacing, int maxLines) {
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    const qreal size = QFontMetricsF(font).capHeight() + 3;
    row->addWidget(Icons::label(symbol, color, size, box), 0, Qt::AlignTop);
    QLabel *label = nullptr;
    if (maxLines > 0) {
        label = new ClampedLabel(text, maxLines, box);
        label->setFont(font);
        TextLabel::setColor(label, color);
    } else {
        label = new WrapLabel(text, font, color, box);
    }
    label->setObjectName(QStringLiteral("text"));
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    return box;
}

SwitchToggle *smallSwitch(const QString &label, QWidget *parent) {
    auto *s = new SwitchToggle(label, false, parent);
    s->setFont(Theme::sans(10));
    return s;
}

void stylePrompt(QPlainTextEdit *field, const QColor &text) {
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::PlaceholderText, Theme::textSecondary);
    field->setPalette(pal);
    field->viewport()->setAutoFillBackground(false);
    field->setAccessibleName(QStringLiteral("Prompt"));
}

void showPrompt(BoundedTextEdit *field, const QString &prompt) {
    if (field->toPlainText() == prompt)
        return;
    if (prompt.isEmpty())
        field->setPlainText(QString());
    else
        field->takeAsPaste(prompt);
}

void showRunError(QWidget *box, QWidget *&line, const std::optional<QString> &error) {
    delete line;
    line = nullptr;
    if (error) {
        // The farm's reason whole, a trace's last line too: a few lines tall,
        // scrolling past them, selectable and copied whole.
        line = new QWidget(box);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        const QFont font = Theme::sans(11);
        row->addWidget(Icons::label(QStringLiteral(SYM("exclamationmark.triangle.fill")), Theme::quarantined,
                                    QFontMetricsF(font).capHeight() + 3, line),
                       0, Qt::AlignTop);
        auto *text = new WholeText(*error, font, Theme::quarantined, line);
        text->setObjectName(QStringLiteral("text"));
        text->setMostLines(runErrorLines);
        row->addWidget(text, 1);
        box->layout()->addWidget(line);
    }
    box->setVisible(error.has_value());
}

void followToEnd(QScrollArea *scroll, int ms, bool easeOut) {
    QTimer::singleShot(0, scroll, [scroll, ms, easeOut] {
        // The scroll range follows the content's new height once its layout ran.
        if (QWidget *content = scroll->widget())
            QCoreApplication::sendPostedEvents(content, QEvent::LayoutRequest);
        QScrollBar *bar = scroll->verticalScrollBar();
        auto *slide = new QPropertyAnimation(bar, "value", bar);
        slide->setDuration(ms);
        slide->setEasingCurve(easeOut ? QEasingCurve::OutCubic : QEasingCurve::Linear);
        slide->setEndValue(bar->maximum());
        // The end moves on while the slide runs: the area takes the content's
        // new height only after this, and the bar appearing for the first
        // time narrows the content, whose lines then wrap anew. A slide to
        // the end it saw first stops short of the new bubble.
        QObject::connect(bar, &QScrollBar::rangeChanged, slide, [slide](int, int max) { slide->setEndValue(max); });
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

} // namespace tovrel::AgentBits
