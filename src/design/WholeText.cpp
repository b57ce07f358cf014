#include "design/WholeText.h"

#include "core/Characters.h"
#include "core/ShownText.h"
#include "design/ReadingView.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tovrel {

namespace {

// The most characters the view lays out as one block. Qt lays a block out
// whole, and a line of a million characters takes it seconds (minutes when
// it is one word, broken anywhere); each of its blocks costs it too, so
// twenty thousand short lines take a tenth of a second to set. The view lays
// out only the blocks it shows, so it keeps each to a length that takes a
// moment: short lines share a block (parted by line separators, which a
// layout breaks at as at a line feed), and a longer line is shown as
// several, broken at a blank near this length when there is one.
constexpr qsizetype kBlockCharacters = 4'000;
constexpr qsizetype kBlankWithin = 1'000;
constexpr int kPreferredWidth = 480;

} // namespace

// The text in its view: the lines of the text, each too long one as several,
// and copied without the breaks the view made.
class WholeTextView : public QPlainTextEdit {
public:
    explicit WholeTextView(QWidget *parent) : QPlainTextEdit(parent) {
        ReadingView::setUp(this);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }

    void showText(const QString &text) {
        m_text = text;
        m_madeBreaks.clear();
        QList<qsizetype> blockEnds; // line feeds of the text that end a block
        const QList<qsizetype> cuts = blocks(text, blockEnds);
        // Every other line feed parts lines within a block.
        QString grouped = text;
        for (QChar &c : grouped)
            if (c == QLatin1Char('\n'))
                c = QChar::LineSeparator;
        for (const qsizetype at : blockEnds)
            grouped[at] = QLatin1Char('\n');
        QString laid;
        laid.reserve(grouped.size() + cuts.size());
        qsizetype from = 0;
        for (qsizetype i = 0; i < cuts.size(); ++i) {
            laid.append(QStringView(grouped).mid(from, cuts.at(i) - from));
            // Where the break stands in the view: each one made before it
            // moved it on by one.
            m_madeBreaks.append(cuts.at(i) + i);
            laid.append(QLatin1Char('\n'));
            from = cuts.at(i);
        }
        laid.append(QStringView(grouped).mid(from));
        setPlainText(laid);
        m_measured.clear();
        updateGeometry();
    }

    const QString &text() const { return m_text; }

    void setMostLines(int lines) {
        m_most = std::max(lines, 1);
        m_measured.clear();
        updateGeometry();
    }
    int mostLines() const { return m_most; }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override {
        if (const auto known = std::find_if(m_measured.cbegin(), m_measured.cend(),
                                            [width](const QPair<int, int> &m) { return m.first == width; });
            known != m_measured.cend())
            return known->second;
        const int frame = 2 * frameWidth();
        const qreal lineWidth = std::max(1, width - frame - 2 * int(document()->documentMargin()));
        QTextOption option = document()->defaultTextOption();
        option.setWrapMode(wordWrapMode());
        // The lines of the first blocks until the most the view shows: a
        // text of a million characters is measured as far as it shows.
        qreal height = 0;
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid() && lines < m_most; block = block.next()) {
            QTextLayout layout(block.text(), font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid() && lines < m_most; line = layout.createLine()) {
                line.setLineWidth(lineWidth);
                height += line.height();
                ++lines;
            }
            layout.endLayout();
        }
        // QPlainTextEdit counts its lines as shown only with a pixel to
        // spare below them; without it, the last would scroll.
        const int out = int(std::ceil(height)) + 1 + frame + 2 * int(document()->documentMargin());
        m_measured.append({width, out});
        if (m_measured.size() > 8)
            m_measured.removeFirst();
        return out;
    }

    QSize sizeHint() const override { return {kPreferredWidth, heightForWidth(kPreferredWidth)}; }

    QSize minimumSizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.averageCharWidth() * 4, fm.lineSpacing() + 2 * frameWidth()};
    }

protected:
    QMimeData *createMimeDataFromSelection() const override {
        const QTextCursor cursor = textCursor();
        const qsizetype from = inText(cursor.selectionStart());
        const qsizetype to = inText(cursor.selectionEnd());
        auto *data = new QMimeData;
        data->setText(m_text.mid(from, to - from));
        return data;
    }

    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::FontChange)
            m_measured.clear();
        QPlainTextEdit::changeEvent(event);
    }

private:
    // How the text is parted into blocks of at most kBlockCharacters: the
    // line feeds that end a block go to `blockEnds`; the places where a line
    // too long for one block is broken are returned. A line is broken after
    // the last blank within reach of the bound, else at the bound moved back
    // to where a character begins: never inside a character (a letter and
    // its marks, a flag, a Hangul syllable of jamo, an emoji sequence).
    static QList<qsizetype> blocks(const QString &text, QList<qsizetype> &blockEnds) {
        QList<qsizetype> cuts;
        qsizetype blockStart = 0;
        qsizetype lineStart = 0;
        while (lineStart <= text.size()) {
            qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
            if (lineEnd < 0)
                lineEnd = text.size();
            if (lineEnd - blockStart > kBlockCharacters && lineStart > blockStart) {
                // The line does not fit beside the lines before it: the
                // block ends with them.
                blockEnds.append(lineStart - 1);
                blockStart = lineStart;
            }
            if (lineEnd - blockStart > kBlockCharacters)
                blockStart = breakLine(text, lineStart, lineEnd, cuts);
            lineStart = lineEnd + 1;
        }
        return cuts;
    }

    // Breaks the line from `lineStart` to `lineEnd`, which begins a block,
    // into blocks; where the last of them begins. The break iterator is
    // asked only about the text from the block's start, a place between two
    // characters: asked about the whole text, it looks back from the place
    // asked to one it knows to be between two characters, and in a run of
    // flags (regional indicators, which pair from where the run begins) that
    // is the run's start, however far.
    static qsizetype breakLine(const QString &text, qsizetype lineStart, qsizetype lineEnd, QList<qsizetype> &cuts) {
        qsizetype blockStart = lineStart;
        while (lineEnd - blockStart > kBlockCharacters) {
            const QStringView block = QStringView(text).sliced(blockStart, lineEnd - blockStart);
            const qsizetype bound = kBlockCharacters;
            // The characters from one that begins before the blanks within
            // reach of the bound, to the first that ends past it.
            const qsizetype from = Characters::boundaryAtOrBefore(block, bound - kBlankWithin);
            Characters::Walk walk(block.sliced(from));
            qsizetype atOrBefore = from;
            qsizetype afterBlank = 0;
            qsizetype past = from;
            for (;;) {
                const qsizetype end = walk.next();
                past = end < 0 ? block.size() : from + end;
                if (past > bound)
                    break;
                atOrBefore = past;
                // After a blank, unless marks follow it: they are one
                // character with it, which ends after them.
                if (past > bound - kBlankWithin && block.at(past - 1).isSpace())
                    afterBlank = past;
            }
            // Only a character longer than a block (never one that
            // ShownText::whole gives) is broken after, not before, the bound.
            const qsizetype cut = afterBlank > 0 ? afterBlank : atOrBefore > 0 ? atOrBefore : past;
            cuts.append(blockStart + cut);
            blockStart += cut;
        }
        return blockStart;
    }

    // The place in the text of a place in the view.
    qsizetype inText(qsizetype shown) const {
        const auto before = std::lower_bound(m_madeBreaks.cbegin(), m_madeBreaks.cend(), shown);
        return std::clamp<qsizetype>(shown - (before - m_madeBreaks.cbegin()), 0, m_text.size());
    }

    QString m_text;
    // Where the view broke a long line, as places in the view.
    QList<qsizetype> m_madeBreaks;
    int m_most = WholeText::defaultMostLines;
    mutable QList<QPair<int, int>> m_measured; // width, height
};

WholeText::WholeText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), m_view(new WholeTextView(this)), m_note(new QLabel(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_view->setFont(font);
    m_view->document()->setDefaultFont(font);
    column->addWidget(m_view);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setFont(Theme::sans(10));
    TextLabel::setColor(m_note, Theme::textSecondary);
    m_note->hide();
    column->addWidget(m_note);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setTextColor(color);
    setText(text);
}

void WholeText::setText(const QString &text) {
    if (text == m_source && !m_view->document()->isEmpty())
        return;
    m_source = text;
    const ShownText::Whole whole = ShownText::whole(text);
    QStringList notes;
    if (whole.cutShort)
        notes << QStringLiteral("Only its first million characters or twenty thousand lines are shown: the rest was cut.");
    if (whole.marksLeftOut)
        notes << QStringLiteral("Marks stacked past %1 on one letter are left out where \u201C\u2026\u201D stands.")
                     .arg(QString::number(ShownText::kClusterCodePoints - 1));
    m_note->setText(notes.join(QLatin1Char(' ')));
    m_note->setVisible(!notes.isEmpty());
    m_view->showText(whole.text);
    setAccessibleName(ShownText::oneLine(whole.text, ShownText::kNameCharacters));
    updateGeometry();
}

const QString &WholeText::text() const {
    return m_view->text();
}

QString WholeText::noteText() const {
    return m_note->isHidden() ? QString() : m_note->text();
}

void WholeText::setMostLines(int lines) {
    m_view->setMostLines(lines);
    updateGeometry();
}

int WholeText::mostLines() const {
    return m_view->mostLines();
}

void WholeText::setTextColor(const QColor &color) {
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Text, color);
    m_view->setPalette(pal);
}

QPlainTextEdit *WholeText::view() const {
    return m_view;
}

} // namespace tovrel
