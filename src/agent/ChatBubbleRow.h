#pragma once

#include "farm/ChatBubbleMessage.h"

#include <QColor>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tovrel {

class TextButton;

// One bubble of a phone's agent panel. The operator's sits on the right on a
// signal tint. The agent's sits on the left on the panel colour, signed
// "Tovrel Brain" with its time, its text selectable, one line per tool trace
// (phosphor when it succeeded, amber when not) and two actions: "Use in
// composer" (reading "✓ Loaded" while this bubble's text is the one last
// loaded) and "Retry".
//
// The fleet page's form is larger: the operator's bubble is headed by its
// target and time; the agent's card has an avatar, the model in its header,
// its traces in a titled box, and actions with symbols ("Loaded to input").
class ChatBubbleRow : public QWidget {
    Q_OBJECT
public:
    enum class Form { panel, page };

    explicit ChatBubbleRow(const ChatBubbleMessage &message, QWidget *parent = nullptr);
    ChatBubbleRow(const ChatBubbleMessage &message, Form form, QWidget *parent = nullptr);

    const ChatBubbleMessage &message() const { return m_message; }
    void setLoaded(bool loaded);
    bool isLoaded() const { return m_loaded; }

    // The agent bubble's actions; null on the operator's.
    QAbstractButton *useButton() const;
    QAbstractButton *retryButton() const;
    QLabel *bodyLabel() const { return m_body; }

    static QColor traceColor(bool success);

Q_SIGNALS:
    void useInComposerClicked();
    void retryClicked();

private:
    void buildUser();
    void buildAgent();
    void buildPageUser();
    void buildPageAgent();

    ChatBubbleMessage m_message;
    Form m_form = Form::panel;
    bool m_loaded = false;
    QLabel *m_body = nullptr;
    TextButton *m_use = nullptr;
    TextButton *m_retry = nullptr;
};

} // namespace tovrel
