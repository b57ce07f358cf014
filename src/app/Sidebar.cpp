#include "app/Sidebar.h"

#include "app/AppState.h"
#include "app/ContentModel.h"
#include "app/FleetCounts.h"
#include "app/FleetReadout.h"
#include "app/SidebarRow.h"
#include "app/WidgetColors.h"
#include "core/ShownText.h"
#include "design/Hairline.h"
#include "design/LiveDot.h"
#include "design/SectionLabel.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/Wordmark.h"
#include "farm/FarmClient.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// The signed-in address on one line, cut in the middle to the room the foot
// has: the sidebar is between 216 and 280 wide, and the ends of an address
// (who, and where) are what tell two accounts apart.
class FootAddress : public QLabel {
public:
    explicit FootAddress(QWidget *parent) : QLabel(parent) {
        // The address is the account's as the sign-in service spells it.
        setTextFormat(Qt::PlainText);
        // As wide as the foot, however long the address: it is cut instead.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    void setAddress(const QString &address) {
        m_line = ShownText::oneLine(address);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        const int room = contentsRect().width() - 2 * margin();
        // Before its first size a label holds the whole line.
        setText(room <= 0 ? m_line : TextLabel::elided(m_line, font(), room, Qt::ElideMiddle));
    }

    QString m_line;
};

} // namespace

Sidebar::Sidebar(ContentModel &model, QWidget *parent) : QWidget(parent), m_model(model) {
    WidgetColors::setBackground(this, Theme::panel);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 0, 12, 14);
    stack->setSpacing(0);

    auto *wordmark = new Wordmark(20, this);
    wordmark->setContentsMargins(12, 4, 12, 18);
    stack->addWidget(wordmark);

    m_readout = new FleetReadout(this);
    stack->addWidget(m_readout);
    stack->addSpacing(18);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto *groups = new QWidget;
    auto *groupsLayout = new QVBoxLayout(groups);
    groupsLayout->setContentsMargins(0, 0, 0, 0);
    groupsLayout->setSpacing(16);
    for (const SidebarGroup &group : AppSections::sidebarGroups()) {
        auto *box = new QVBoxLayout;
        box->setSpacing(2);
        auto *label = new SectionLabel(group.title, groups);
        label->setContentsMargins(10, 0, 10, 4);
        box->addWidget(label);
        for (AppSection section : group.members) {
            auto *row = new SidebarRow(section, groups);
            connect(row, &SidebarRow::clicked, this, [this, section] { m_model.appState().setSection(section); });
            m_rows.insert(section, row);
            box->addWidget(row);
        }
        groupsLayout->addLayout(box);
    }
    groupsLayout->addStretch(1);
    scroll->setWidget(groups);
    scroll->viewport()->setAutoFillBackground(false);
    groups->setAutoFillBackground(false);
    stack->addWidget(scroll, 1);

    auto *foot = new QWidget(this);
    auto *footLayout = new QVBoxLayout(foot);
    footLayout->setContentsMargins(10, 0, 10, 0);
    footLayout->setSpacing(8);
    auto *hairline = new Hairline(false, foot);
    footLayout->addWidget(hairline);
    footLayout->addSpacing(4);
    auto *stateRow = new QHBoxLayout;
    stateRow->setSpacing(8);
    m_dot = new LiveDot(Theme::dangerInk, 6, false, foot);
    m_farmState = new QLabel(foot);
    m_farmState->setFont(Theme::sans(11, QFont::Medium));
    stateRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    stateRow->addWidget(m_farmState, 1);
    footLayout->addLayout(stateRow);
    m_email = new FootAddress(foot);
    m_email->setFont(Theme::mono(10));
    WidgetColors::setText(m_email, Theme::ash);
    footLayout->addWidget(m_email);
    stack->addWidget(foot);

    FarmClient &farm = model.farm();
    for (auto signal : {&FarmClient::devicesChanged, &FarmClient::connectedChanged,
                        &FarmClient::devicesFailureChanged, &FarmClient::jobsFailureChanged})
        connect(&farm, signal, this, &Sidebar::syncFleet);
    connect(&model, &ContentModel::badgesChanged, this, &Sidebar::syncBadges);
    connect(&model, &ContentModel::sessionChanged, this, &Sidebar::syncAccount);
    connect(&model.appState(), &AppState::sectionChanged, this, &Sidebar::syncSelection);
    syncFleet();
    syncBadges();
    syncSelection();
    syncAccount();
}

QString Sidebar::farmStateText() const {
    return m_farmState->text();
}

void Sidebar::syncFleet() {
    // Online while the last poll read either list; the counts of a list it
    // did not read are the last ones read.
    const FleetCounts counts = FleetCounts::of(m_model.farm());
    const bool connected = counts.connected;
    using Freshness = FleetReadout::Freshness;
    m_readout->set(int(counts.ready), int(counts.busy), int(counts.quarantined),
                   counts.devicesRead ? Freshness::current : connected ? Freshness::lastKnown : Freshness::unreachable);
    m_dot->setColor(connected ? Theme::phosphor : Theme::dangerInk);
    m_dot->setPulsing(connected);
    m_farmState->setText(connected ? QStringLiteral("Farm online") : QStringLiteral("Farm unreachable"));
    WidgetColors::setText(m_farmState, connected ? Theme::bone : Theme::dangerInk);
}

void Sidebar::syncBadges() {
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const auto badge = m_model.badge(it.key());
        it.value()->setBadge(badge ? std::optional<SidebarRow::Badge>(SidebarRow::Badge{badge->count, badge->color})
                                   : std::nullopt);
    }
}

void Sidebar::syncSelection() {
    const AppSection current = m_model.appState().section();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setSelected(it.key() == current);
}

QString Sidebar::shownEmail() const {
    return m_email->isVisibleTo(this) ? m_email->property("email").toString() : QString();
}

void Sidebar::syncAccount() {
    const QString email = m_model.footEmail();
    m_email->setVisible(!email.isEmpty());
    m_email->setProperty("email", email);
    // A tooltip is read as markup only when it looks like markup: escaping
    // alone would show "&amp;" for the "&" of an address. Made into markup
    // that shows the sentence as written.
    m_email->setToolTip(email.isEmpty()
                            ? QString()
                            : Qt::convertFromPlainText(QStringLiteral("Signed in to Tovrel as ") +
                                                           ShownText::inSentence(email, ShownText::kLineCharacters),
                                                       Qt::WhiteSpaceNormal));
    static_cast<FootAddress *>(m_email)->setAddress(email);
}

} // namespace tovrel
