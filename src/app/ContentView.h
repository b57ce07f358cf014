#pragma once

#include "app/AppSection.h"

#include <QWidget>

#include <functional>

class QStackedWidget;

namespace tovrel {

class ContentModel;
class Sidebar;

// The root of the main window: a progress indicator while the stored session
// is restored, the sign-in card when nobody is signed in, and the sidebar and
// page of the selected section when someone is.
class ContentView : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget *(AppSection section)>;
    using CardFactory = std::function<QWidget *()>;

    ContentView(ContentModel &model, PageFactory pages, CardFactory signInCard, QWidget *parent = nullptr);

    // What is on screen now, for tests and the smoke run.
    QWidget *currentContent() const;
    QWidget *appView() const { return m_app; }
    QWidget *signInCard() const { return m_card; }
    QWidget *progressView() const { return m_progress; }
    QWidget *page() const { return m_page; }
    Sidebar *sidebar() const { return m_sidebar; }

private:
    void syncGate();
    void showSection();

    ContentModel &m_model;
    PageFactory m_pages;
    CardFactory m_cardFactory;
    QStackedWidget *m_stack;
    QWidget *m_progress;
    QWidget *m_card = nullptr;
    QWidget *m_app;
    Sidebar *m_sidebar;
    QWidget *m_detail;
    QWidget *m_page = nullptr;
};

} // namespace tovrel
