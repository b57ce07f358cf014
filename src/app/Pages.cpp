/*
 * Makes the page widget for a section from the shared context; the main window hands build to its
 * content view as the page maker. The farm and preferences are dereferenced unchecked, so they
 * must be set. The publishing client may be null: the pages built on it then become an empty
 * widget, and the alerts page gets an empty feed. Pages are made without a parent, so the caller
 * has to take ownership.
 */
#include "app/Pages.h"

#include "agent/AgentView.h"
#include "app/AppContext.h"
#include "devices/DevicesView.h"
#include "history/ActivityView.h"
#include "history/AlertsView.h"
#include "history/LogsView.h"
#include "platform/Desktop.h"
#include "publishing/ApprovalsView.h"
#include "publishing/TasksView.h"
#include "remote/RemoteView.h"
#include "settings/SettingsView.h"

namespace tovrel::Pages {

namespace {

PublishPageContext publishing(const AppContext &context) {
    return PublishPageContext{context.publish, context.preferences, context.desktop, context.farm};
}

DevicesView::Ports devicesPorts(const AppContext &context) {
    // Starts from the live ports and replaces openPhone and fleetRoamMap whether or not the
    // context sets them; detailViews keeps its live value when there is no phoneViews.
    DevicesView::Ports ports = DevicesView::Ports::live();
    ports.openPhone = context.openPhone;
    ports.fleetRoamMap = context.fleetRoamMap;
    if (context.phoneViews)
        ports.detailViews = context.phoneViews();
    return ports;
}

} // namespace

QWidget *build(AppSection section, const AppContext &context) {
    switch (section) {
    case AppSection::devices:
        return new DevicesView(*context.farm, devicesPorts(context));
    case AppSection::logs:
        return new LogsView(*context.farm);
    case AppSection::calendar:
        // A shell built without the publishing client (its own tests) has
        // nothing to show there.
        return publishing(context).complete() ? new TasksView(publishing(context)) : new QWidget;
    case AppSection::approvals:
        return publishing(context).complete() ? new ApprovalsView(publishing(context)) : new QWidget;
    case AppSection::agent:
        return new AgentView(*context.farm);
    case AppSection::activity:
        // A context without a desktop falls back to the shared live one, as the pointer is
        // dereferenced here.
        return new ActivityView(*context.farm, context.desktop ? *context.desktop : LiveDesktop::shared());
    case AppSection::alerts:
        return new AlertsView(*context.farm,
                              context.publish ? AlertsModel::PublishFeed::live(*context.publish)
                                              : AlertsModel::PublishFeed{},
                              *context.preferences);
    case AppSection::settings:
        // Filled by position: the arguments must keep the order of the fields in Ports, the three
        // nulls included.
        return new SettingsView(SettingsModel::Ports{context.farm, context.publish, context.updater,
                                                     context.updateDriver, context.preferences, context.farmToken,
                                                     context.desktop, nullptr, nullptr, nullptr,
                                                     context.openSetupWizard});
    case AppSection::remote: {
        // The ports below are built from a reference to the publishing client, so null has to
        // leave first.
        if (!context.publish)
            return new QWidget;
        RemotePorts ports = RemotePorts::live(*context.publish, context.backend.url, context.backend.anonKey,
                                              RemoteRoute::fromEnvironment());
        ports.heldLeases = context.heldLeases;
        return new RemoteView(std::move(ports));
    }
    }
    // Reached by a value with no case above: the caller gets null, not an empty widget.
    return nullptr;
}

} // namespace tovrel::Pages
