/*
 * Puts three callables into the views table: two build agent widgets on the farm client, one
 * renames an open chat.
 */
#include "app/AgentWiring.h"

#include "agent/AgentChatView.h"
#include "agent/AgentContextEditor.h"

namespace tovrel::AgentWiring {

// The factories hold `farm` by reference, so the client must outlive every copy of `views`.
void addTo(PhoneWindowViews &views, FarmClient &farm) {
    views.agentChat = [&farm](const QString &name, const QString &key, QWidget *parent) -> QWidget * {
        return new AgentChatView(farm, name, key, parent);
    };
    views.renameAgentChat = [](QWidget *chat, const QString &name) {
        if (auto *view = qobject_cast<AgentChatView *>(chat))
            view->setDeviceName(name);
    };
    views.contextEditor = [&farm](const QString &key, QWidget *parent) -> QWidget * {
        return new AgentContextEditor(farm, key, parent);
    };
}

} // namespace tovrel::AgentWiring
