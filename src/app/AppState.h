#pragma once

#include "app/AppSection.h"

#include <QObject>

namespace tovrel {

// The section the main window shows. Starts at the fleet on every launch and
// is never saved; only the sidebar rows and the View menu commands set it.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(QObject *parent = nullptr) : QObject(parent) {}

    AppSection section() const { return m_section; }
    // Assigning the section already shown notifies nobody.
    void setSection(AppSection section) {
        if (section == m_section)
            return;
        m_section = section;
        Q_EMIT sectionChanged(section);
    }

Q_SIGNALS:
    void sectionChanged(AppSection section);

private:
    AppSection m_section = AppSection::devices;
};

} // namespace tovrel
