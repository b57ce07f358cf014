// Another program to drag from, for the drag tests to take the display's
// pointer to: a Qt editor holding `count` letters, all selected; with
// `unread`, `count` letters whose drag offers text but hands none over when
// asked, as a program too busy to answer in time does; or with `file` a file
// as a file manager shows one. It says on its standard output where to
// press ("ready X Y", in the screen's coordinates), when its drag has begun
// ("dragging") and, once the drag has ended, how many letters it still holds
// ("ended N"), or for the file what the drop was taken as ("ended move",
// "ended copy", "ended link" or "ended ignore"); then it quits.
//   tovrel_test_dragsource COUNT
//   tovrel_test_dragsource unread COUNT
//   tovrel_test_dragsource file
#include <QApplication>
#include <QChildEvent>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Watches the editor's viewport for the drag it makes as its child.
class DragWatch : public QObject {
public:
    explicit DragWatch(QPlainTextEdit *editor) : m_editor(editor) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ChildAdded || m_seen)
            return false;
        QPointer<QObject> child = static_cast<QChildEvent *>(event)->child();
        // The drag is whole once the event that made it is over.
        QTimer::singleShot(0, this, [this, child] {
            auto *drag = qobject_cast<QDrag *>(child.data());
            if (!drag || m_seen)
                return;
            m_seen = true;
            say("dragging");
            // Qt's editor deletes what it dragged, when it was moved, before
            // its drag goes.
            connect(drag, &QObject::destroyed, this, [this] {
                say("ended " + QByteArray::number(m_editor->toPlainText().size()));
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            });
        });
        (void)watched;
        return false;
    }

private:
    QPlainTextEdit *m_editor;
    bool m_seen = false;
};

// The name of a drop's action, as said on the "ended" line.
QByteArray nameOf(Qt::DropAction action) {
    switch (action) {
    case Qt::MoveAction:
        return "move";
    case Qt::CopyAction:
        return "copy";
    case Qt::LinkAction:
        return "link";
    default:
        return "ignore";
    }
}

// Text that a drag offers and never hands over.
class UnreadText : public QMimeData {
public:
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }

protected:
    QVariant retrieveData(const QString &, QMetaType) const override { return {}; }
};

// A label that the pointer drags a drag of `made()` from, offered to be
// moved; once the drop was taken (as the action given), `ended` says the
// rest of the "ended" line, and the program quits.
class DragItem : public QLabel {
public:
    DragItem(const QString &text, std::function<QMimeData *()> made,
             std::function<QByteArray(DragItem *, Qt::DropAction)> ended)
        : QLabel(text), m_made(std::move(made)), m_ended(std::move(ended)) {}

protected:
    void mousePressEvent(QMouseEvent *event) override { m_pressedAt = event->position().toPoint(); }

    void mouseMoveEvent(QMouseEvent *event) override {
        if (m_dragged || !(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragged = true;
        auto *drag = new QDrag(this);
        drag->setMimeData(m_made());
        // Said from within the drag, once it holds the pointer.
        QTimer::singleShot(0, this, [] { say("dragging"); });
        const Qt::DropAction taken = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
        say("ended " + m_ended(this, taken));
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    std::function<QMimeData *()> m_made;
    std::function<QByteArray(DragItem *, Qt::DropAction)> m_ended;
    QPoint m_pressedAt;
    bool m_dragged = false;
};

// Shows `window` at the top left of the screen; once it is on the display,
// says where to press on it: at `at`, in the screen's coordinates.
int run(QApplication &app, QWidget &window, const std::function<QPoint()> &at) {
    window.setWindowTitle(QStringLiteral("Drag source"));
    window.setGeometry(0, 0, 400, 200);
    window.show();
    QTimer shown;
    QObject::connect(&shown, &QTimer::timeout, &window, [&window, &shown, &at] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        shown.stop();
        const QPoint global = at();
        say("ready " + QByteArray::number(global.x()) + ' ' + QByteArray::number(global.y()));
    });
    shown.start(10);
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (first == "file") {
        DragItem file(
            QStringLiteral("report.pdf"),
            [] {
                auto *mime = new QMimeData;
                mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
                mime->setData(QStringLiteral("text/plain"), QByteArray());
                return mime;
            },
            [](DragItem *, Qt::DropAction taken) { return nameOf(taken); });
        return run(app, file, [&file] { return file.mapToGlobal(QPoint(20, file.height() / 2)); });
    }
    const bool unread = first == "unread";
    const int count = argc > 1 ? QByteArray(argv[unread && argc > 2 ? 2 : 1]).toInt() : 26;
    QString letters;
    letters.reserve(count);
    for (int i = 0; i < count; ++i)
        letters += QChar(u'A' + i % 26);
    if (unread) {
        DragItem source(
            letters, [] { return new UnreadText; },
            [](DragItem *item, Qt::DropAction taken) {
                if (taken == Qt::MoveAction)
                    item->clear();
                return QByteArray::number(item->text().size());
            });
        return run(app, source, [&source] { return source.mapToGlobal(QPoint(20, source.height() / 2)); });
    }
    QPlainTextEdit editor(letters);
    editor.selectAll();
    DragWatch watch(&editor);
    editor.viewport()->installEventFilter(&watch);
    // Where its text begins.
    return run(app, editor, [&editor] {
        return editor.viewport()->mapToGlobal(editor.cursorRect(QTextCursor(editor.document())).center() +
                                              QPoint(4, 0));
    });
}
