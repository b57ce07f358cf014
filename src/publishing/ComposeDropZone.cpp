/*
 * Takes a media file dropped on a dashed box, hands its URLs to the compose model and shows what
 * became of it. Drag events reach the box but are answered in this widget's event filter, which
 * passes a drop through dropData() to the model. Everything shown comes back the other way: the
 * model's changed() signal runs sync(), which picks the idle or busy face and rebuilds the outcome
 * lines when the checked file differs from the one on show.
 */
#include "publishing/ComposeDropZone.h"

#include "design/Icons.h"
#include "design/TextBound.h"
#include "design/Theme.h"
#include "publishing/PublishText.h"
#include "publishing/SmallSpinner.h"
#include "publishing/SymbolLabel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// The dashed box the file is dropped on.
class DropTarget : public QWidget {
public:
    explicit DropTarget(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composeDropTarget"));
        setFixedHeight(54);
        // Qt sends drag events only to widgets that accept drops, so the owner's event filter
        // would see none without this.
        setAcceptDrops(true);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::hairline, 1);
        pen.setDashPattern({4, 4});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        // The half-pixel inset puts the middle of the one-pixel pen on pixel centres, so the
        // outline is neither blurred along its straight edges nor clipped at the widget's border.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.drawPath(path);
    }
};

} // namespace

ComposeDropZone::ComposeDropZone(ComposeModel &model, QWidget *parent) : QWidget(parent), m_model(&model) {
    setObjectName(QStringLiteral("ComposeDropZone"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_target = new DropTarget(this);
    m_target->installEventFilter(this);
    auto *targetLayout = new QVBoxLayout(m_target);
    targetLayout->setContentsMargins(12, 0, 12, 0);
    m_face = new QStackedWidget(m_target);
    targetLayout->addWidget(m_face, 0, Qt::AlignCenter);

    auto *idle = new QWidget;
    auto *idleRow = new QHBoxLayout(idle);
    idleRow->setContentsMargins(0, 0, 0, 0);
    idleRow->addWidget(new SymbolLabel(QStringLiteral(SYM("arrow.up.doc")), ComposeModel::dropLabel, Theme::sans(11),
                                       Theme::textSecondary, false, idle));
    // The order of adding matters: this page becomes index 0 and the busy one index 1, the numbers
    // sync() selects by.
    m_face->addWidget(idle);

    auto *busy = new QWidget;
    auto *busyRow = new QHBoxLayout(busy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(6);
    busyRow->addWidget(new SmallSpinner(12, Theme::textSecondary, busy), 0, Qt::AlignVCenter);
    busyRow->addWidget(PublishText::label(ComposeModel::dropBusy, Theme::sans(11), Theme::textSecondary, busy), 0,
                       Qt::AlignVCenter);
    m_cancel = new QToolButton(busy);
    m_cancel->setObjectName(QStringLiteral("cancelDrop"));
    m_cancel->setText(QStringLiteral("Cancel"));
    m_cancel->setAutoRaise(true);
    m_cancel->setFont(Theme::sans(11));
    m_cancel->setCursor(Qt::PointingHandCursor);
    QPalette pal = m_cancel->palette();
    pal.setColor(QPalette::ButtonText, Theme::signal);
    m_cancel->setPalette(pal);
    connect(m_cancel, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->cancelDrop();
    });
    busyRow->addWidget(m_cancel, 0, Qt::AlignVCenter);
    m_face->addWidget(busy);
    column->addWidget(m_target);

    QLabel *help = PublishText::label(ComposeModel::dropHelp, Theme::sans(10), Theme::textSecondary, this);
    help->setWordWrap(true);
    column->addWidget(help);

    m_outcome = new QWidget(this);
    m_outcomeLines = new QVBoxLayout(m_outcome);
    m_outcomeLines->setContentsMargins(0, 0, 0, 0);
    m_outcomeLines->setSpacing(2);
    column->addWidget(m_outcome);

    connect(&model, &ComposeModel::changed, this, &ComposeDropZone::sync);
    sync();
}

// False also when the model declines, which it does for an empty list and while it is uploading or
// submitting.
bool ComposeDropZone::dropData(const QMimeData *data) {
    if (!m_model || !data || !data->hasUrls())
        return false;
    return m_model->drop(data->urls());
}

bool ComposeDropZone::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_target) {
        // Any list of URLs may come in; whether it is taken is the drop's
        // decision. Nothing lights up while it hovers. A file is taken as a
        // copy, whatever the drag proposed: the page reads it to check and
        // upload it, and a file manager told, as the pointer moved, that its
        // file would be moved removes it. A drag that may only be moved is
        // refused.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (drag->mimeData()->hasUrls())
                TextBound::takeAsCopy(drag);
            else
                drag->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            // The action is tested before dropData(), so a drag that offers no copy starts no
            // upload.
            if ((drop->possibleActions() & Qt::CopyAction) && dropData(drop->mimeData()))
                TextBound::takeAsCopy(drop);
            else
                drop->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QStringList ComposeDropZone::outcomeTexts() const {
    QStringList out;
    // Children come in the order they were created, which is the order sync() adds the lines. The
    // layout is a child too; it matches neither cast and is skipped.
    for (QObject *child : m_outcome->children()) {
        if (auto *s = qobject_cast<SymbolLabel *>(child))
            out.append(s->text());
        else if (auto *l = qobject_cast<QLabel *>(child))
            out.append(l->text());
    }
    return out;
}

void ComposeDropZone::sync() {
    if (!m_model)
        return;
    m_face->setCurrentIndex(m_model->uploading() ? 1 : 0);
    const std::optional<ComposeModel::CheckedFile> &checked = m_model->checked();
    // The model signals for unrelated edits as well, such as a typed caption. Leaving equal
    // outcomes alone keeps the selectable violation lines, and any selection in them, from being
    // destroyed. m_shownAny lets the first call through, when both sides may be empty.
    if (m_shownAny && m_shown == checked)
        return;
    m_shownAny = true;
    m_shown = checked;
    while (QLayoutItem *item = m_outcomeLines->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted. Deleting at once, not later,
        // keeps old lines out of outcomeTexts().
        delete item->widget();
        delete item;
    }
    if (!checked)
        return;
    // The order of the cases counts: a file that was uploaded but found no free media row has both
    // `uploaded` and `failure` set, and must show the failure, which names the stored reference.
    if (!checked->violations.isEmpty()) {
        m_outcomeLines->addWidget(new SymbolLabel(QStringLiteral(SYM("xmark.circle")),
                                                  checked->name + QStringLiteral(" would be rejected, so it was not uploaded:"),
                                                  Theme::sans(11), Theme::quarantined, false, m_outcome));
        for (const QString &v : checked->violations)
            m_outcomeLines->addWidget(
                PublishText::selectable(QStringLiteral("• ") + v, Theme::mono(11), Theme::quarantined, m_outcome));
    } else if (checked->failure) {
        m_outcomeLines->addWidget(new SymbolLabel(QStringLiteral(SYM("exclamationmark.triangle")), *checked->failure,
                                                  Theme::sans(11), Theme::quarantined, true, m_outcome));
    } else if (checked->uploaded) {
        m_outcomeLines->addWidget(new SymbolLabel(QStringLiteral(SYM("checkmark.circle")),
                                                  checked->name + QStringLiteral(" uploaded."), Theme::sans(11),
                                                  Theme::ready, false, m_outcome));
    }
}

} // namespace tovrel
