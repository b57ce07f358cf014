#include "app/ContentView.h"

#include "app/AppState.h"
#include "app/ContentModel.h"
#include "app/Sidebar.h"
#include "app/WidgetColors.h"
#include "design/Chrome.h"
#include "design/Theme.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tovrel {

namespace {
// How long a page left behind stays hidden before it is deleted: past the
// new page's first layout and paint.
constexpr std::chrono::milliseconds retiredPageDelay(150);
// Which face the window shows, for following a sign-in from outside; debug
// lines only when the logging rules ask for them.
Q_LOGGING_CATEGORY(lcShell, "io.quorvane.kestrelgrove.app.shell", QtInfoMsg)
} // namespace

ContentView::ContentView(ContentModel &model, PageFactory pages, CardFactory signInCard, QWidget *parent)
    : QWidget(parent), m_model(model), m_pages(std::move(pages)), m_cardFactory(std::move(signInCard)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_progress = new QWidget;
    WidgetColors::setBackground(m_progress, Theme::bgBase);
    auto *progressLayout = new QVBoxLayout(m_progress);
    auto *spinner = new QProgressBar(m_progress);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(96, 4);
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);

    m_app = new QWidget;
    auto *appLayout = new QHBoxLayout(m_app);
    appLayout->setContentsMargins(0, 0, 0, 0);
    appLayout->setSpacing(0);
    auto *split = new QSplitter(Qt::Horizontal, m_app);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    m_sidebar = new Sidebar(model, split);
    m_sidebar->setMinimumWidth(216);
    m_sidebar->setMaximumWidth(280);
    m_detail = new QWidget(split);
    WidgetColors::setBackground(m_detail, Theme::bgBase);
    auto *detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    Theme::pills(m_detail);
    split->addWidget(m_sidebar);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    split->setSizes({232, 1000});
    appLayout->addWidget(split);
    m_stack->addWidget(m_app);

    connect(&model, &ContentModel::gateChanged, this, &ContentView::syncGate);
    connect(&model.appState(), &AppState::sectionChanged, this, &ContentView::showSection);
    showSection();
    syncGate();
}

QWidget *ContentView::currentContent() const {
    return m_stack->currentWidget();
}

void ContentView::syncGate() {
    switch (m_model.gate()) {
    case ContentModel::Gate::App:
        m_stack->setCurrentWidget(m_app);
        qCDebug(lcShell).noquote() << "shell: the application; the sidebar shows" << m_sidebar->shownEmail();
        break;
    case ContentModel::Gate::Restoring:
        m_stack->setCurrentWidget(m_progress);
        qCDebug(lcShell) << "shell: restoring the session";
        break;
    case ContentModel::Gate::SignIn:
        // The card is built once and kept, so a sign-in under way survives
        // the gate's switching.
        if (!m_card) {
            m_card = m_cardFactory ? m_cardFactory() : new QWidget;
            Theme::pills(m_card);
            m_stack->addWidget(m_card);
        }
        m_stack->setCurrentWidget(m_card);
        qCDebug(lcShell) << "shell: the sign-in card";
        break;
    }
}

void ContentView::showSection() {
    // A section's page is built anew each time it is shown, so leaving it
    // drops its view state. The old page leaves the screen now (its streams
    // and leases go with the hide) but is deleted later: the section may have
    // been set by a control on that very page, still handling its click. Not
    // in the next turn either, where the new page is laid out and painted
    // for the first time: a page of thousands of widgets takes tens of
    // milliseconds to delete, and the two together held the window past a
    // tenth of a second.
    if (m_page) {
        m_detail->layout()->removeWidget(m_page);
        m_page->hide();
        QTimer::singleShot(retiredPageDelay, m_page, &QObject::deleteLater);
    }
    m_page = m_pages ? m_pages(m_model.appState().section()) : new QWidget;
    m_detail->layout()->addWidget(m_page);
    setWindowTitle(AppSections::rawValue(m_model.appState().section()));
}

} // namespace tovrel
