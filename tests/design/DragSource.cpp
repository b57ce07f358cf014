// Another program to drag text from: a Qt editor holding `count` letters,
// all selected, for the drag tests to take the display's pointer to. It
// says on its standard output where to press ("ready X Y", in the screen's
// coordinates), when its drag has begun ("dragging") and, once the drag has
// ended, how many characters its editor still holds ("ended N"); then it
// quits.
//   tovrel_test_dragsource COUNT
#include <QApplication>
#include <QChildEvent>
#include <QDrag>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdio>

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

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 26;
    QString letters;
    letters.reserve(count);
    for (int i = 0; i < count; ++i)
        letters += QChar(u'A' + i % 26);
    QPlainTextEdit editor(letters);
    editor.setWindowTitle(QStringLiteral("Drag source"));
    editor.setGeometry(0, 0, 400, 200);
    editor.selectAll();
    DragWatch watch(&editor);
    editor.viewport()->installEventFilter(&watch);
    editor.show();
    // Once on the display, it says where its text begins.
    QTimer shown;
    QObject::connect(&shown, &QTimer::timeout, &editor, [&editor, &shown] {
        if (!editor.windowHandle() || !editor.windowHandle()->isExposed())
            return;
        shown.stop();
        const QPoint at =
            editor.viewport()->mapToGlobal(editor.cursorRect(QTextCursor(editor.document())).center() + QPoint(4, 0));
        say("ready " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()));
    });
    shown.start(10);
    return app.exec();
}
