/*
 * Builds a caption and a track of checkable buttons, and keeps the current index in step with the
 * button that is checked. A button group holds the exclusivity and numbers each segment by its
 * position. Clicks arrive through the group's idClicked and code through setCurrentIndex; both
 * store the index before they emit, so a slot that asks for it reads the new one.
 */
#include "design/SegmentedPicker.h"

#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace tovrel {

namespace {

constexpr int kTrackPad = 2;
constexpr qreal kRadius = 7;

// One segment: its title centred; the current one sits on a raised fill.
class Segment : public QAbstractButton {
public:
    Segment(const QString &title, QWidget *parent) : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        setAccessibleName(title);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(Theme::sans(12, QFont::Medium));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Sized and cut by the title's exact advance, rounded up when sizing.
    QSize sizeHint() const override { return {titleWidth() + 16, fontMetrics().height() + 8}; }
    // Even at this width paintEvent, which gives the title width() - 6, has 2 px to spare: a 40 px
    // title gets a 48 px minimum and 42 px to draw in.
    QSize minimumSizeHint() const override { return {titleWidth() + 8, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            p.setPen(QPen(Theme::line, 1));
            p.setBrush(Theme::steel);
            // The track's radius less its padding, 7 - 2 = 5, so the fill's corners run parallel
            // to the track's.
            p.drawRoundedRect(r, kRadius - kTrackPad, kRadius - kTrackPad);
        } else if (underMouse() && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::faded(Theme::steel, 0.5));
            p.drawRoundedRect(r, kRadius - kTrackPad, kRadius - kTrackPad);
        }
        if (hasFocus()) {
            p.setPen(QPen(Theme::faded(Theme::accent, 0.7), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, kRadius - kTrackPad, kRadius - kTrackPad);
        }
        p.setPen(isChecked() ? Theme::textPrimary : Theme::textSecondary);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, TextLabel::elided(text(), font(), width() - 6));
    }

private:
    int titleWidth() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))); }
};

} // namespace

SegmentedPicker::SegmentedPicker(const QString &label, const QStringList &titles, QWidget *parent)
    : QWidget(parent), m_caption(new QLabel(label, this)), m_group(new QButtonGroup(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_caption->setFont(Theme::sans(12));
    m_caption->setTextFormat(Qt::PlainText);
    QPalette pal = m_caption->palette();
    pal.setColor(QPalette::WindowText, Theme::textSecondary);
    m_caption->setPalette(pal);
    // Hidden, the caption takes no room and the row adds no spacing for it.
    m_caption->setVisible(!label.isEmpty());
    row->addWidget(m_caption);

    auto *track = new QWidget(this);
    Surface::apply(track, Theme::bgCard, kRadius, Theme::line);
    auto *segments = new QHBoxLayout(track);
    segments->setContentsMargins(kTrackPad, kTrackPad, kTrackPad, kTrackPad);
    segments->setSpacing(0);
    m_group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto *s = new Segment(titles.at(i), track);
        // The id is the index in m_segments, so idClicked can report it unchanged.
        m_group->addButton(s, i);
        segments->addWidget(s, 1);
        m_segments.append(s);
    }
    row->addWidget(track, 1);
    // Matches m_current's initial 0; with no titles the index stays 0 while count() is 0.
    if (!m_segments.isEmpty())
        m_segments.first()->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // A click on the current segment is reported too, though the exclusive group leaves it
        // checked.
        if (id == m_current)
            return;
        m_current = id;
        Q_EMIT currentIndexChanged(id);
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedPicker::setCurrentIndex(int index) {
    if (index < 0 || index >= m_segments.size() || index == m_current)
        return;
    m_current = index;
    // Unchecks the previous segment through the group. A check made in code raises no idClicked,
    // so the change is announced here.
    m_segments.at(index)->setChecked(true);
    Q_EMIT currentIndexChanged(index);
}

} // namespace tovrel
