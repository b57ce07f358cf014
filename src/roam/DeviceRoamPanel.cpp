/*
 * Builds and refreshes the panel that moves one phone's position: a status card, a place search
 * with presets, a map with overlays, and a deck of movement controls. Clicks and edits go to the
 * model, the model signals a change, and refresh reads the model and writes the result into the
 * widgets. The widgets are created once, many with empty texts, so refresh has to run after build.
 * The map camera travels beside that loop on its own pair of signals. The text field and the
 * slider both report edits and get written by refresh, so each has a guard against echoes.
 */
#include "roam/DeviceRoamPanel.h"

#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/ElidingLabel.h"
#include "design/FlowLayout.h"
#include "design/Icons.h"
#include "design/LiveDot.h"
#include "design/SectionLabel.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "roam/MapCanvas.h"
#include "roam/RoamChip.h"
#include "roam/RoamMarkerArt.h"
#include "roam/RoamThumbstickPad.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tovrel {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a tone added
// later. The return after it covers a value outside the listed tones, which then looks like ash.
QColor toneColor(DeviceRoamPanelModel::Tone tone) {
    switch (tone) {
    case DeviceRoamPanelModel::Tone::ash: return Theme::ash;
    case DeviceRoamPanelModel::Tone::amber: return Theme::amber;
    case DeviceRoamPanelModel::Tone::phosphor: return Theme::phosphor;
    }
    return Theme::ash;
}

// Pass an empty symbol for a button whose icon depends on state: Start and Pause are made that
// way, and refresh gives them icon and text. The button belongs to its parent, so callers keep a
// plain pointer.
QPushButton *pill(const QString &symbol, const QString &text, const QFont &font, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setFont(font);
    if (!symbol.isEmpty())
        b->setIcon(Icons::icon(symbol, Theme::bone));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A capsule chip's look: the signal fill for the chosen one.
RoamChip::Look chipLook(bool on, const QColor &accent) {
    // The on state derives all its colours from one accent: full strength for the content, 14% for
    // the fill, 45% for the edge. Jitter passes phosphor and Home Lock signal, so the two chips
    // differ in hue but not in weight.
    if (on)
        return RoamChip::Look{accent, Theme::faded(accent, 0.14), Theme::faded(accent, 0.45), std::nullopt};
    return RoamChip::Look{Theme::ash, Theme::ink, Theme::line, std::nullopt};
}

// A box that paints itself: an optional fill and edge on a rounded rectangle.
class RoundedBox : public QWidget {
public:
    RoundedBox(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}
    // Qt does not see a change to these members, so the box asks for its own repaint. Call this
    // before the box is first shown, because the colours start out as unset QColor values.
    void setColors(const QColor &fill, const QColor &edge) {
        m_fill = fill;
        m_edge = edge;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A fully transparent edge turns the pen off altogether; the search result rows use this
        // to get a fill without an outline.
        p.setPen(m_edge.alpha() > 0 ? QPen(m_edge, 1) : Qt::NoPen);
        p.setBrush(m_fill);
        // A pen 1 wide is centred on its path, so the rectangle is pulled in by half a unit on
        // each side. In a box 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0 to
        // 100; without the inset its outer half would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_edge;
};

} // namespace

// Takes the place search and the directions from the shared map services and leaves the other two
// ports null. The tiles stay out of the ports because only the map canvas uses them, not the
// model.
DeviceRoamPanel::DeviceRoamPanel(const QString &deviceKey, FarmClient &farm, const MapServices &services,
                                 QWidget *parent)
    : DeviceRoamPanel(deviceKey, farm, DeviceRoamPanelModel::Ports{services.places, services.directions, nullptr, nullptr},
                      services.tiles, parent) {}

// The model is made in the initializer list because build connects widgets to it. It is a child of
// the panel, so it is deleted along with it.
DeviceRoamPanel::DeviceRoamPanel(const QString &deviceKey, FarmClient &farm, DeviceRoamPanelModel::Ports ports,
                                 std::shared_ptr<TileSource> tiles, QWidget *parent)
    : QWidget(parent), m_model(new DeviceRoamPanelModel(deviceKey, farm, std::move(ports), this)) {
    // Has to come before the connections and refresh: m_map does not exist until build has run,
    // and refresh dereferences the widgets without checking them.
    build(std::move(tiles));
    connect(m_model, &DeviceRoamPanelModel::changed, this, &DeviceRoamPanel::refresh);
    // Camera moves go both ways: the model can send the map to a region, and a region reached on
    // the map is reported back to the model.
    connect(m_model, &DeviceRoamPanelModel::cameraMoved, m_map, &MapCanvas::setRegion);
    connect(m_map, &MapCanvas::regionChanged, m_model, &DeviceRoamPanelModel::setCameraFromMap);
    // The connections above carry only later changes, so the model's present camera and state are
    // fetched once by hand.
    m_map->setRegion(m_model->cameraRegion());
    refresh();
}

DeviceRoamPanel::~DeviceRoamPanel() = default;

// Stacks the four sections from top to bottom. The tile source is handed on by move until the map
// canvas takes it; the other sections have no use for it.
void DeviceRoamPanel::build(std::shared_ptr<TileSource> tiles) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildCard());
    column->addWidget(buildSearch());
    column->addWidget(buildMap(std::move(tiles)));
    column->addWidget(buildDeck());
}

// ---- live GPS card ----

QWidget *DeviceRoamPanel::buildCard() {
    // The card gets no surface here, since its edge colour depends on whether the position is
    // live; refresh applies it. Title and subtitle are empty until then as well.
    m_card = new QWidget(this);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_cardDot = new LiveDot(Theme::ash, 8, false, m_card);
    header->addWidget(m_cardDot, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_cardTitle = TextLabel::make(QString(), Theme::mono(10.5, QFont::Bold), Theme::bone, m_card);
    m_cardTitle->setWordWrap(true);
    m_cardSubtitle = TextLabel::make(QString(), Theme::sans(11), Theme::ash, m_card);
    m_cardSubtitle->setWordWrap(true);
    texts->addWidget(m_cardTitle);
    texts->addWidget(m_cardSubtitle);
    // The stretch of 1 gives the spare width to the texts, which wrap, while the dot and the
    // restore button keep their own size.
    header->addLayout(texts, 1);
    header->addSpacing(6);
    m_cardRestore = pill(QStringLiteral(SYM("location.slash.fill")), QStringLiteral("Restore Real GPS"),
                         Theme::sans(11, QFont::DemiBold), m_card);
    Theme::setDestructive(m_cardRestore);
    Theme::setControlSize(m_cardRestore, ControlSize::Small);
    // The model is the context object of this connection, as of the other button connections here,
    // so the connection ends when the model is destroyed. The lambda also drops the checked flag
    // that clicked carries.
    connect(m_cardRestore, &QPushButton::clicked, m_model, [this] { m_model->restore(); });
    header->addWidget(m_cardRestore, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto *note = new RoundedBox(6, m_card);
    // RoundedBox is local to this file, so the member holds the row under a more general type and
    // refresh casts it back without a check. Whatever is assigned here must therefore be a
    // RoundedBox.
    m_noteRow = note;
    auto *noteLayout = new QHBoxLayout(note);
    noteLayout->setContentsMargins(10, 5, 10, 5);
    noteLayout->setSpacing(6);
    m_noteSeal = Icons::label(QStringLiteral(SYM("checkmark.seal.fill")), Theme::phosphor, 11, note);
    noteLayout->addWidget(m_noteSeal, 0, Qt::AlignVCenter);
    // One line, as the model makes it: the farm's reason may be one word of
    // hundreds of characters, which a wrapping label cannot break and which
    // would widen the panel past its window.
    m_noteText = new ElidingLabel(QString(), Theme::mono(10.5, QFont::DemiBold), Theme::phosphor, note);
    noteLayout->addWidget(m_noteText, 1);
    column->addWidget(note);
    return m_card;
}

// ---- search and presets ----

QWidget *DeviceRoamPanel::buildSearch() {
    auto *section = new QWidget(this);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SectionLabel(QStringLiteral("STEP 1 · SEARCH PLACE, PICK PRESET, OR CLICK MAP TO TELEPORT"),
                                       section));
    // The cast is unchecked and counts on the section label being item 0 of the column. A widget
    // inserted above it would be the one cast instead.
    static_cast<QLabel *>(column->itemAt(0)->widget())->setWordWrap(true);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *box = new QWidget(section);
    Surface::apply(box, Theme::ink, 10, Theme::line);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 7, 10, 7);
    boxRow->setSpacing(6);
    boxRow->addWidget(Icons::label(QStringLiteral(SYM("magnifyingglass")), Theme::signal, 12, box), 0,
                      Qt::AlignVCenter);
    m_field = new BoundedLineEdit(box);
    m_field->setFrame(false);
    m_field->setFont(Theme::sans(12));
    m_field->setPlaceholderText(QStringLiteral("Search city, street, landmark, or lat, lon coordinates..."));
    {
        // The transparent base lets the rounded surface of the surrounding box show through.
        // Together with the missing frame and focus ring, this makes the box, not the field, look
        // like the input.
        QPalette pal = m_field->palette();
        pal.setColor(QPalette::Text, Theme::bone);
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::PlaceholderText, Theme::faded(Theme::ash, 0.8));
        m_field->setPalette(pal);
    }
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Typing reaches the model here, and refresh writes the model's query back into the field only
    // if the two differ. That second check matters while somebody types: QLineEdit::setText moves
    // the cursor to the end, so rewriting an equal text would throw the cursor out of the middle
    // of a word.
    connect(m_field, &QLineEdit::textChanged, m_model, [this](const QString &text) {
        // Stops the echo. When the model changes the query itself, refresh sets the field,
        // textChanged fires with the text the model already holds, and nothing is sent back.
        if (text != m_model->roamQuery())
            m_model->setRoamQuery(text);
    });
    // Return and the Search button call the same lookup, so coordinates and place names are told
    // apart in the model and not here.
    connect(m_field, &QLineEdit::returnPressed, m_model, [this] { m_model->performCoordinateOrPlaceLookup(); });
    boxRow->addWidget(m_field, 1);
    m_clear = new RoamChip(QStringLiteral(SYM("xmark.circle.fill")), QString(), box);
    m_clear->setIconPointSize(12);
    m_clear->setPadding(0, 0);
    m_clear->setLook(RoamChip::Look{Theme::ash, Qt::transparent, Qt::transparent, std::nullopt});
    m_clear->setToolTip(QStringLiteral("Clear search"));
    // The chip shows an icon and no text, so a screen reader needs the name spelled out.
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    connect(m_clear, &QAbstractButton::clicked, m_model, [this] { m_model->clearSearch(); });
    boxRow->addWidget(m_clear, 0, Qt::AlignVCenter);
    row->addWidget(box, 1);

    m_search = pill(QStringLiteral(SYM("location.magnifyingglass")), QStringLiteral("Search"),
                    Theme::sans(11, QFont::DemiBold), section);
    Theme::signalButtonStyle(m_search);
    connect(m_search, &QPushButton::clicked, m_model, [this] { m_model->performCoordinateOrPlaceLookup(); });
    row->addWidget(m_search);
    m_pinHome = pill(QStringLiteral(SYM("house.fill")), QStringLiteral("Pin Home"), Theme::sans(11, QFont::Medium),
                     section);
    Theme::signalButtonStyle(m_pinHome);
    connect(m_pinHome, &QPushButton::clicked, m_model, [this] { m_model->pinHome(); });
    row->addWidget(m_pinHome);
    column->addLayout(row);

    m_results = new QWidget(section);
    Surface::apply(m_results, Theme::panel, 10, Theme::faded(Theme::signal, 0.45));
    auto *results = new QVBoxLayout(m_results);
    results->setContentsMargins(8, 8, 8, 8);
    results->setSpacing(4);
    auto *resultsHead = new QHBoxLayout;
    resultsHead->setContentsMargins(8, 4, 8, 0);
    m_resultsHeader = TextLabel::make(QString(), Theme::mono(9, QFont::Bold), Theme::signal, m_results);
    resultsHead->addWidget(m_resultsHeader, 1);
    auto *dismiss = new RoamChip(QString(), QStringLiteral("Dismiss"), m_results);
    dismiss->setTextFont(Theme::mono(9, QFont::Medium));
    dismiss->setLook(RoamChip::Look{Theme::ash, Qt::transparent, Qt::transparent, std::nullopt});
    dismiss->setPadding(2, 1);
    connect(dismiss, &QAbstractButton::clicked, m_model, [this] { m_model->dismissResults(); });
    resultsHead->addWidget(dismiss);
    results->addLayout(resultsHead);
    // The rows have a layout of their own, so refreshResults can empty it without touching the
    // header and the Dismiss chip above.
    m_resultRows = new QVBoxLayout;
    m_resultRows->setSpacing(4);
    results->addLayout(m_resultRows);
    column->addWidget(m_results);

    auto *chips = new QWidget(section);
    auto *flow = new FlowLayout(chips, 6, 6);
    for (const RoamPreset &preset : RoamPreset::catalog()) {
        auto *chip = new RoamChip(QStringLiteral(SYM("location.fill")), preset.shortTitle, chips);
        chip->setIconPointSize(9);
        chip->setPadding(9, 5);
        chip->setToolTip(preset.title);
        // The preset is captured by value, so the click does not depend on the loop's reference
        // still being valid.
        connect(chip, &QAbstractButton::clicked, m_model, [this, preset] { m_model->selectPreset(preset); });
        flow->addWidget(chip);
        // Preset ids must be unique. Inserting a second chip under the same id would replace the
        // first in this table; the first would stay on screen, but refresh would no longer restyle
        // it.
        m_chips.insert(preset.id, chip);
    }
    column->addWidget(chips);
    return section;
}

// Runs on each refresh, whatever has changed in the model. Visibility and header are therefore set
// every time, while the rows are rebuilt only for a different list.
void DeviceRoamPanel::refreshResults() {
    const QList<RoamSearchResult> &results = m_model->roamSearchResults();
    m_results->setVisible(!results.isEmpty());
    m_resultsHeader->setText(m_model->resultsHeader());
    // Without this test, a change as small as a new speed would recreate every row and its
    // buttons, even under the pointer. The list last shown is kept as a copy, because results
    // refers to the model's own list, which would always equal itself.
    if (results == m_shownResults)
        return;
    m_shownResults = results;
    // These pointers belong to the rows about to go, so the table is emptied first and filled
    // again as the new rows are made.
    m_resultButtons.clear();
    while (QLayoutItem *item = m_resultRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const RoamSearchResult &hit : results) {
        auto *row = new RoundedBox(6, m_results);
        row->setColors(Theme::faded(Theme::ink, 0.75), Qt::transparent);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->setSpacing(8);
        layout->addWidget(Icons::label(QStringLiteral(SYM("mappin.circle.fill")), Theme::signal, 14, row), 0,
                          Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        // Adds one text line to the current row. The captures are references to this pass's
        // locals, which is enough because the lambda is called only within the same pass of the
        // loop.
        auto line = [&](const QString &text, const QFont &font, const QColor &color) {
            auto *label = new ElidingLabel(text, font, color, row);
            // The fixed height keeps each label at one line; when the row is narrow, the text is
            // elided and does not grow downwards.
            label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            texts->addWidget(label);
        };
        // A place search's words: one line each, cut.
        line(RoamFormat::oneLine(hit.title, RoamFormat::placeCharacters), Theme::sans(12, QFont::DemiBold), Theme::bone);
        line(RoamFormat::oneLine(hit.subtitle, RoamFormat::placeCharacters), Theme::mono(9.5), Theme::ash);
        layout->addLayout(texts, 1);
        layout->addSpacing(6);
        auto *teleport = new RoamChip(QString(), QStringLiteral("📍 Teleport Here"), row);
        teleport->setTextFont(Theme::sans(10.5, QFont::DemiBold));
        teleport->setLook(RoamChip::Look{Theme::ink, Theme::signal, Qt::transparent, std::nullopt});
        teleport->setPadding(9, 4);
        // The hit is copied into the handler. A reference would point into the model's list, which
        // a new search can replace while this row still exists.
        connect(teleport, &QAbstractButton::clicked, m_model, [this, hit] { m_model->selectSearchResultPin(hit); });
        auto *walk = new RoamChip(QString(), QStringLiteral("🚶 Walk Here"), row);
        walk->setTextFont(Theme::sans(10.5, QFont::Medium));
        walk->setLook(RoamChip::Look{Theme::bone, Theme::ink, Theme::line, std::nullopt});
        walk->setPadding(9, 4);
        connect(walk, &QAbstractButton::clicked, m_model, [this, hit] { m_model->selectSearchResultWalk(hit); });
        auto *actions = new QVBoxLayout;
        actions->setSpacing(4);
        actions->addWidget(teleport, 0, Qt::AlignRight);
        actions->addWidget(walk, 0, Qt::AlignRight);
        layout->addLayout(actions);
        m_resultRows->addWidget(row);
        // The order is part of the contract of resultButtons: teleport first, walk second. If two
        // hits share an id, both rows are shown but the table keeps the buttons of the later one.
        m_resultButtons.insert(hit.id, {teleport, walk});
    }
}

// Gives an empty list for an unknown id. The pointers last only until a different result list is
// shown, so they should be fetched again after a search.
QList<QAbstractButton *> DeviceRoamPanel::resultButtons(const QString &id) const {
    return m_resultButtons.value(id);
}

QAbstractButton *DeviceRoamPanel::clearSearchButton() const {
    return m_clear;
}

// ---- map ----

QWidget *DeviceRoamPanel::buildMap(std::shared_ptr<TileSource> tiles) {
    m_map = new MapCanvas(this);
    m_map->setMinimumHeight(250);
    m_map->setMaximumHeight(330);
    m_map->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_map->setTileSource(std::move(tiles));
    // The panel does not interpret the click. Whether the point becomes a position, a destination
    // or something else is up to the model, which knows the travel mode.
    connect(m_map, &MapCanvas::clicked, m_model, [this](GeoPoint at) { m_model->handleMapClick(at); });

    // Telemetry badge, top left.
    auto *badge = new QWidget;
    Surface::apply(badge, Theme::faded(Theme::ink, 0.88), 10, Theme::line);
    auto *badgeColumn = new QVBoxLayout(badge);
    badgeColumn->setContentsMargins(10, 8, 10, 8);
    badgeColumn->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    m_badgeDot = new LiveDot(Theme::ash, 6, false, badge);
    first->addWidget(m_badgeDot, 0, Qt::AlignVCenter);
    m_badgeText = TextLabel::make(QString(), Theme::mono(10, QFont::Bold), Theme::ash, badge);
    first->addWidget(m_badgeText);
    first->addWidget(TextLabel::make(QStringLiteral("·"), Theme::mono(10), Theme::ash, badge));
    // A place's name is as long as the place's owner made it: cut, not squeezed.
    m_badgeLabel = new ElidingLabel(QString(), Theme::sans(11, QFont::DemiBold), Theme::bone, badge);
    first->addWidget(m_badgeLabel);
    first->addStretch(1);
    badgeColumn->addLayout(first);
    m_badgePosition = TextLabel::make(QString(), Theme::mono(10), Theme::faded(Theme::bone, 0.88), badge);
    badgeColumn->addWidget(m_badgePosition);
    auto *third = new QHBoxLayout;
    third->setSpacing(8);
    m_badgeSpeed = TextLabel::make(QString(), Theme::mono(10, QFont::DemiBold), Theme::signal, badge);
    m_badgeHeading = TextLabel::make(QString(), Theme::mono(10), Theme::ash, badge);
    // This text is fixed and refresh only shows or hides it. The same figure is written out again
    // on the deck's jitter chip, so a change has to be made in both places.
    m_badgeJitter = TextLabel::make(QStringLiteral("Jitter ±1.2m"), Theme::mono(9, QFont::Medium), Theme::phosphor, badge);
    third->addWidget(m_badgeSpeed);
    third->addWidget(m_badgeHeading);
    third->addWidget(m_badgeJitter);
    third->addStretch(1);
    badgeColumn->addLayout(third);
    m_map->setOverlay(Qt::TopLeftCorner, badge);

    // Progress badge, top right, while a route runs.
    m_progress = new QWidget;
    Surface::apply(m_progress, Theme::faded(Theme::ink, 0.88), 10, Theme::line);
    auto *progressColumn = new QVBoxLayout(m_progress);
    progressColumn->setContentsMargins(10, 7, 10, 7);
    progressColumn->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    // The leading stretch pushes the words to the right, since this badge sits in the right
    // corner; the bottom row does the same.
    top->addStretch(1);
    top->addWidget(TextLabel::make(QStringLiteral("PROGRESS"), Theme::mono(9, QFont::DemiBold), Theme::ash, m_progress));
    m_progressPercent = TextLabel::make(QString(), Theme::mono(11, QFont::Bold), Theme::phosphor, m_progress);
    top->addWidget(m_progressPercent);
    progressColumn->addLayout(top);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->addStretch(1);
    m_progressRemaining = TextLabel::make(QString(), Theme::mono(10), Theme::bone, m_progress);
    m_progressEta = TextLabel::make(QString(), Theme::mono(10), Theme::signal, m_progress);
    bottom->addWidget(m_progressRemaining);
    bottom->addWidget(m_progressEta);
    progressColumn->addLayout(bottom);
    m_map->setOverlay(Qt::TopRightCorner, m_progress);

    // Route strip, bottom left.
    auto *strip = new QWidget;
    auto *flow = new FlowLayout(strip, 6, 6);
    const RoamChip::Look quiet{Theme::bone, Theme::faded(Theme::ink, 0.88), Theme::line, std::nullopt};
    // A chip used as a plain label, to match its neighbours in the strip. It has no click handler,
    // so the arrow cursor and the missing focus keep it from looking or acting like a button, also
    // for keyboard users.
    m_hint = new RoamChip(QString(), QString(), strip);
    m_hint->setTextFont(Theme::mono(9.5, QFont::DemiBold));
    m_hint->setLook(quiet);
    m_hint->setPadding(8, 5);
    m_hint->setCursor(Qt::ArrowCursor);
    m_hint->setFocusPolicy(Qt::NoFocus);
    flow->addWidget(m_hint);
    m_snap = new RoamChip(QStringLiteral(SYM("point.bottomleft.forward.to.point.topright.scurvepath.fill")),
                          QStringLiteral("Snap Street Route"), strip);
    m_snap->setTextFont(Theme::mono(10, QFont::DemiBold));
    m_snap->setLook(quiet);
    m_snap->setPadding(8, 5);
    connect(m_snap, &QAbstractButton::clicked, m_model, [this] { m_model->computeStreetRouteAndDispatch(); });
    flow->addWidget(m_snap);
    m_addWaypoint = new RoamChip(QStringLiteral(SYM("plus.circle.fill")), QString(), strip);
    m_addWaypoint->setTextFont(Theme::mono(10, QFont::Medium));
    m_addWaypoint->setLook(
        RoamChip::Look{Theme::signal, Theme::faded(Theme::ink, 0.88), Theme::faded(Theme::signal, 0.45), std::nullopt});
    m_addWaypoint->setPadding(8, 5);
    connect(m_addWaypoint, &QAbstractButton::clicked, m_model, [this] { m_model->appendLoopWaypoint(); });
    flow->addWidget(m_addWaypoint);
    m_map->setOverlay(Qt::BottomLeftCorner, strip);

    // The stick, bottom right.
    m_pad = new RoamThumbstickPad(44);
    connect(m_pad, &RoamThumbstickPad::vectorChanged, m_model, &DeviceRoamPanelModel::stickMoved);
    // The new speed itself is ignored here. A speed change that arrives while no drag is going on
    // is read as letting go of the stick; during a drag, vectorChanged has already told the model
    // about the movement.
    connect(m_pad, &RoamThumbstickPad::speedKmhChanged, m_model, [this](double) {
        if (!m_pad->isDragging())
            m_model->stickReleased();
    });
    m_map->setOverlay(Qt::BottomRightCorner, m_pad);
    return m_map;
}

// Rebuilds the route line and the markers from the model each time, then updates the overlays.
// Nothing from the previous refresh is reused, so a change of mode needs no clean-up step.
void DeviceRoamPanel::refreshMap() {
    const DeviceRoamPanelModel &m = *m_model;
    // The marker images are drawn for the scale of the screen the panel is on. Reading it on each
    // refresh means that a panel moved to another screen gets matching images the next time the
    // model changes.
    const qreal dpr = devicePixelRatioF();
    const RoamTravelMode mode = m.selectedMode();

    QList<MapPolyline> lines;
    // A line needs at least two points, and pin mode jumps without a route, so coordinates left in
    // the model are not drawn there.
    if (m.routeCoords().size() > 1 && mode != RoamTravelMode::pin) {
        MapPolyline line;
        line.color = Theme::signal;
        line.width = 4;
        for (const auto &c : m.routeCoords())
            line.points.append(GeoPoint{c.lat, c.lon});
        lines.append(line);
    }
    // Called with an empty list too, so that the map also hears when there is no route to draw.
    m_map->setPolylines(lines);

    QList<MapMarker> markers;
    MapMarker origin;
    origin.id = QStringLiteral("origin");
    origin.at = m.startPoint();
    origin.body = RoamMarkerArt::origin(dpr);
    origin.title = QStringLiteral("Origin");
    markers.append(origin);
    // Pin mode has no destination, so only the origin and the phone are marked. The ids are
    // constant, so each marker keeps its identity from one refresh to the next.
    if (mode != RoamTravelMode::pin) {
        MapMarker destination;
        destination.id = QStringLiteral("destination");
        destination.at = m.targetPoint();
        destination.body = RoamMarkerArt::destination(dpr);
        destination.title = QStringLiteral("Destination");
        markers.append(destination);
    }
    MapMarker phone;
    phone.id = QStringLiteral("phone");
    phone.at = m.shownPosition();
    // The art depends on the travel mode and the phone's name, and it brings its own anchor, so
    // image and anchor must be taken from the same result.
    const RoamMarkerArt::Phone art = RoamMarkerArt::phone(RoamTravelModes::iconName(mode), m.phoneName(), dpr);
    phone.body = art.image;
    phone.chip = art.chip;
    phone.anchor = art.anchor;
    phone.title = m.phoneName();
    markers.append(phone);
    m_map->setMarkers(markers);

    const QColor tone = toneColor(m.badgeTone());
    m_badgeDot->setColor(tone);
    m_badgeDot->setPulsing(m.badgePulses());
    m_badgeText->setText(m.badgeText());
    TextLabel::setColor(m_badgeText, tone);
    m_badgeLabel->setFullText(m.shownLabel());
    m_badgePosition->setText(m.badgePosition());
    m_badgeSpeed->setText(m.badgeSpeed());
    m_badgeHeading->setText(m.badgeHeading());
    m_badgeJitter->setVisible(m.jitterEnabled());

    const std::optional<DeviceRoamPanelModel::ProgressBadge> progress = m.progressBadge();
    // With no progress the badge is hidden and its labels keep their last texts. Anything that
    // reads those labels must check first whether the badge is hidden, as progressText does.
    m_progress->setVisible(progress.has_value());
    if (progress) {
        m_progressPercent->setText(progress->percent);
        m_progressRemaining->setText(progress->remaining);
        m_progressEta->setText(progress->eta);
    }

    m_hint->setText(m.stripHint());
    // The hint's width follows its words, so the strip's layout is asked to measure the chip
    // again; the waypoint chip below gets the same treatment.
    m_hint->updateGeometry();
    m_snap->setVisible(m.showsSnapRoute());
    m_addWaypoint->setVisible(m.showsAddWaypoint());
    m_addWaypoint->setText(m.addWaypointText());
    m_addWaypoint->updateGeometry();

    m_pad->setHeadingDeg(m.stickHeadingDeg());
    m_pad->setSpeedKmh(m.stickSpeedKmh());
    m_pad->setMaxSpeedKmh(m.stickTopSpeed());
}

QString DeviceRoamPanel::progressText() const {
    // isHidden tells whether the badge itself was hidden. isVisible would also be false whenever
    // the panel or its window is not on screen, and a running route would then read as no
    // progress.
    if (m_progress->isHidden())
        return {};
    return m_progressPercent->text() + QStringLiteral(" · ") + m_progressRemaining->text() + QStringLiteral(" · ") +
           m_progressEta->text();
}

QAbstractButton *DeviceRoamPanel::snapRouteButton() const {
    return m_snap;
}

QAbstractButton *DeviceRoamPanel::addWaypointButton() const {
    return m_addWaypoint;
}

// ---- movement deck ----

QWidget *DeviceRoamPanel::buildDeck() {
    auto *deck = new QWidget(this);
    Surface::apply(deck, Theme::panel, 14, Theme::line);
    auto *column = new QVBoxLayout(deck);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto *heading = new SectionLabel(QStringLiteral("STEP 2 · MOVEMENT MODE (TELEPORT PIN, ROUTE, OR 360° JOYSTICK)"), deck);
    heading->setWordWrap(true);
    column->addWidget(heading);

    auto *pills = new QHBoxLayout;
    pills->setSpacing(6);
    for (RoamTravelMode mode : RoamTravelModes::allCases()) {
        // Inside this loop the local name pill hides the helper function of the same name, so the
        // helper cannot be called here.
        auto *pill = new RoamChip(RoamTravelModes::iconName(mode), RoamTravelModes::title(mode), deck);
        pill->setIconPointSize(11);
        pill->setSpacing(5);
        pill->setPadding(4, 6);
        pill->setRadius(10);
        // With the width hint ignored and an equal stretch for each, the pills share the row
        // evenly, however long their titles are. Four pills in a row 418 wide would get 100 each:
        // 418 less three gaps of 6 is 400.
        pill->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(pill, &QAbstractButton::clicked, m_model, [this, mode] { m_model->chooseMode(mode); });
        pills->addWidget(pill, 1);
        m_pills.insert(mode, pill);
    }
    column->addLayout(pills);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    auto *speed = new QVBoxLayout;
    speed->setSpacing(3);
    auto *speedLine = new QHBoxLayout;
    speedLine->addWidget(TextLabel::make(QStringLiteral("SPEED"), Theme::mono(9, QFont::DemiBold), Theme::ash, deck));
    speedLine->addStretch(1);
    m_speedText = TextLabel::make(QString(), Theme::mono(10, QFont::DemiBold), Theme::bone, deck);
    speedLine->addWidget(m_speedText);
    speed->addLayout(speedLine);
    // Integer steps of 0.01 km/h: fine enough to read as continuous.
    m_slider = new QSlider(Qt::Horizontal, deck);
    // The factor of 100 appears three times and must stay the same: in this range, in the division
    // when the slider moves, and in refresh when the model's speed is written back.
    m_slider->setRange(int(DeviceRoamPanelModel::minSpeedKmh * 100), int(DeviceRoamPanelModel::maxSpeedKmh * 100));
    m_slider->setAccessibleName(QStringLiteral("Speed"));
    {
        QPalette pal = m_slider->palette();
        pal.setColor(QPalette::Highlight, Theme::signal);
        m_slider->setPalette(pal);
    }
    // A slider value of 530 reaches the model as 5.3 km/h. Dividing by 100.0 and not by 100 keeps
    // the fraction; an integer division would give 5.
    connect(m_slider, &QSlider::valueChanged, m_model, [this](int value) { m_model->setSpeedKmh(value / 100.0); });
    speed->addWidget(m_slider);
    controls->addLayout(speed, 1);

    m_jitter = new RoamChip(QString(), QStringLiteral("Jitter ±1.2m"), deck);
    m_jitter->setTextFont(Theme::mono(10, QFont::Medium));
    m_jitter->setPadding(9, 6);
    m_jitter->setRadius(10);
    connect(m_jitter, &QAbstractButton::clicked, m_model, [this] { m_model->toggleJitter(); });
    controls->addWidget(m_jitter, 0, Qt::AlignVCenter);
    m_homeLock = new RoamChip(QString(), QStringLiteral("Home Lock"), deck);
    m_homeLock->setTextFont(Theme::mono(10, QFont::Medium));
    m_homeLock->setPadding(9, 6);
    m_homeLock->setRadius(10);
    connect(m_homeLock, &QAbstractButton::clicked, m_model, [this] { m_model->toggleHomeLock(); });
    controls->addWidget(m_homeLock, 0, Qt::AlignVCenter);
    column->addLayout(controls);

    auto *actions = new QWidget(deck);
    auto *flow = new FlowLayout(actions, 8, 8);
    // Text and icon come from the model on each refresh, since the action behind this button
    // depends on the mode and the state.
    m_start = pill(QString(), QString(), Theme::sans(12, QFont::DemiBold), actions);
    Theme::signalButtonStyle(m_start);
    connect(m_start, &QPushButton::clicked, m_model, [this] { m_model->start(); });
    flow->addWidget(m_start);
    m_pause = pill(QString(), QString(), Theme::sans(11, QFont::Medium), actions);
    connect(m_pause, &QPushButton::clicked, m_model, [this] { m_model->pauseOrResume(); });
    flow->addWidget(m_pause);
    m_reverse = pill(QStringLiteral(SYM("arrow.left.arrow.right")), QStringLiteral("Reverse"),
                     Theme::sans(11, QFont::Medium), actions);
    connect(m_reverse, &QPushButton::clicked, m_model, [this] { m_model->reverse(); });
    flow->addWidget(m_reverse);
    m_deckRestore = pill(QStringLiteral(SYM("location.slash.fill")), QStringLiteral("Restore Real GPS"),
                         Theme::sans(11, QFont::DemiBold), actions);
    Theme::setDestructive(m_deckRestore);
    connect(m_deckRestore, &QPushButton::clicked, m_model, [this] { m_model->restore(); });
    flow->addWidget(m_deckRestore);
    column->addWidget(actions);
    return deck;
}

// Returns null for an id that is not in the catalog; modePill does the same for a mode without a
// pill.
QAbstractButton *DeviceRoamPanel::presetChip(const QString &id) const {
    return m_chips.value(id);
}

QAbstractButton *DeviceRoamPanel::modePill(RoamTravelMode mode) const {
    return m_pills.value(mode);
}

QAbstractButton *DeviceRoamPanel::jitterChip() const {
    return m_jitter;
}

QAbstractButton *DeviceRoamPanel::homeLockChip() const {
    return m_homeLock;
}

// ---- refresh ----

QString DeviceRoamPanel::cardTitleText() const {
    return m_cardTitle->text();
}

QString DeviceRoamPanel::noteText() const {
    // An old note stays in the hidden label, so a hidden row has to be reported as no note. The
    // full text is returned, not the elided one that is painted.
    return m_noteRow->isHidden() ? QString() : m_noteText->fullText();
}

// Brings the widgets in line with the model and can be run any number of times with the same
// outcome. It does not ask what has changed, so a new widget that depends on the model needs its
// line here, or in one of the two helpers for results and map.
void DeviceRoamPanel::refresh() {
    const DeviceRoamPanelModel &m = *m_model;

    // Card.
    const bool live = m.isLive();
    // Applied again on each refresh because the edge turns to phosphor while the position is live.
    // The dot takes its colour from the model's card tone instead, so it can show more states than
    // the edge and the title.
    Surface::apply(m_card, Theme::panel, 10, live ? Theme::faded(Theme::phosphor, 0.45) : Theme::line);
    m_cardDot->setColor(toneColor(m.cardTone()));
    m_cardDot->setPulsing(m.cardPulses());
    m_cardTitle->setText(m.cardTitle());
    TextLabel::setColor(m_cardTitle, live ? Theme::phosphor : Theme::bone);
    m_cardSubtitle->setText(m.cardSubtitle());
    m_cardRestore->setVisible(m.showsRestore());
    const std::optional<RoamNote> &note = m.statusNote();
    m_noteRow->setVisible(note.has_value());
    // Without a note the row is hidden and its old colours and text stay as they are, unseen. A
    // failed note turns to the danger colour and loses the seal, whose check mark would say the
    // opposite.
    if (note) {
        const QColor c = note->failed ? Theme::dangerInk : Theme::phosphor;
        static_cast<RoundedBox *>(m_noteRow)->setColors(Theme::faded(c, note->failed ? 0.10 : 0.14),
                                                         Theme::faded(c, 0.45));
        m_noteSeal->setVisible(!note->failed);
        m_noteText->setFullText(note->text);
        TextLabel::setColor(m_noteText, c);
    }

    // Search.
    if (m_field->text() != m.roamQuery())
        m_field->setText(m.roamQuery());
    m_clear->setVisible(!m.roamQuery().isEmpty());
    refreshResults();
    for (const RoamPreset &preset : RoamPreset::catalog()) {
        // Used without a null check: buildSearch made a chip for each preset of this same catalog,
        // so the catalog must list the same ids on every call.
        RoamChip *chip = m_chips.value(preset.id);
        const bool selected = m.isChipSelected(preset);
        chip->setLook(selected ? RoamChip::Look{Theme::bone, Theme::faded(Theme::signal, 0.18),
                                                Theme::faded(Theme::signal, 0.55), Theme::signal}
                               : RoamChip::Look{Theme::ash, Theme::ink, Theme::line, Theme::amber});
        chip->setTextFont(Theme::mono(10, selected ? QFont::DemiBold : QFont::Medium));
    }

    // Map.
    refreshMap();

    // Deck.
    for (auto it = m_pills.begin(); it != m_pills.end(); ++it) {
        const bool selected = it.key() == m.selectedMode();
        it.value()->setLook(selected ? RoamChip::Look{Theme::ink, Theme::signal, Theme::signal, std::nullopt}
                                     : RoamChip::Look{Theme::bone, Theme::ink, Theme::line, std::nullopt});
        it.value()->setTextFont(Theme::sans(11, selected ? QFont::DemiBold : QFont::Medium));
    }
    m_speedText->setText(m.speedText());
    {
        // Moving the slider from code would emit valueChanged and write the rounded speed back to
        // the model. A speed of 4.567 puts the handle at 457; without the blocker the model would
        // then be set to 4.57, in the middle of a refresh.
        const QSignalBlocker quiet(m_slider);
        // The speed is clamped first, so one outside the slider's limits rests at the nearer end.
        // lround matters because 4.35 * 100 comes out just below 435 in floating point, and a
        // plain cast would give 434.
        m_slider->setValue(int(std::lround(std::clamp(m.speedKmh(), DeviceRoamPanelModel::minSpeedKmh,
                                                      DeviceRoamPanelModel::maxSpeedKmh) *
                                           100)));
    }
    m_jitter->setSymbol(m.jitterEnabled() ? QStringLiteral(SYM("waveform.path.ecg")) : QStringLiteral(SYM("circle.dotted")));
    m_jitter->setLook(chipLook(m.jitterEnabled(), Theme::phosphor));
    m_homeLock->setSymbol(m.homeLockEnabled() ? QStringLiteral(SYM("lock.fill")) : QStringLiteral(SYM("lock.slash")));
    m_homeLock->setLook(chipLook(m.homeLockEnabled(), Theme::signal));
    m_start->setText(m.startLabel());
    m_start->setIcon(Icons::icon(m.startIcon(), Theme::ink));
    // Pause and Reverse share one condition, so they appear and disappear together.
    m_pause->setVisible(m.showsPauseAndReverse());
    m_reverse->setVisible(m.showsPauseAndReverse());
    const bool paused = m.deckPaused();
    // The button names what a click will do, not the present state: while paused it offers Resume
    // with the play icon.
    m_pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_pause->setIcon(Icons::icon(paused ? QStringLiteral(SYM("play.fill")) : QStringLiteral(SYM("pause.fill")), Theme::bone));
}

// Tells the model when the panel comes into view through the program itself, such as a show call
// on it or on a parent. Qt marks events that come from the window system as spontaneous, and those
// are left out.
void DeviceRoamPanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A window coming back from the dock is no new appearance.
    if (!event->spontaneous())
        m_model->appeared();
}

void DeviceRoamPanel::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // The same test as in showEvent, so that the two calls stay paired: if minimising counted
    // here, the model would hear that the panel is gone and then nothing when the window returns.
    if (!event->spontaneous())
        m_model->disappeared();
}

} // namespace tovrel
