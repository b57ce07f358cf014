#include "SignInView.h"

#include "platform/Desktop.h"
#include "publishing/SignInCardModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovrel {

SignInView::SignInView(PublishClient &client, Desktop &desktop, QWidget *parent)
    : QWidget(parent), m_model(new SignInCardModel(client, this)), m_desktop(desktop) {
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("signInCard"));
    card->setFixedWidth(440);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(18);

    m_title = new QLabel(card);
    m_description = new QLabel(card);
    m_description->setWordWrap(true);
    column->addWidget(m_title);
    column->addWidget(m_description);

    m_signIn = new QPushButton(card);
    m_signIn->setDefault(true);
    m_signIn->setAutoDefault(true);
    m_progress = new QProgressBar(card);
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(60);
    m_cancel = new QPushButton(card);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_progress);
    buttons->addWidget(m_signIn, 1);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);

    m_dropped = new QLabel(card);
    m_dropped->setWordWrap(true);
    m_error = new QLabel(card);
    m_error->setObjectName(QStringLiteral("dangerNotice"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_error->setTextFormat(Qt::PlainText);
    column->addWidget(m_dropped);
    column->addWidget(m_error);

    auto *hairline = new QFrame(card);
    hairline->setFrameShape(QFrame::HLine);
    column->addWidget(hairline);

    m_signUpPrompt = new QLabel(card);
    m_signUp = new QPushButton(card);
    m_signUp->setFlat(true);
    auto *signUpRow = new QHBoxLayout;
    signUpRow->setSpacing(4);
    signUpRow->addStretch();
    signUpRow->addWidget(m_signUpPrompt);
    signUpRow->addWidget(m_signUp);
    signUpRow->addStretch();
    column->addLayout(signUpRow);

    m_footer = new QLabel(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(22);
    outer->addStretch();
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addWidget(m_footer, 0, Qt::AlignHCenter);
    outer->addStretch();

    connect(m_signIn, &QPushButton::clicked, m_model, &SignInCardModel::signIn);
    connect(m_cancel, &QPushButton::clicked, m_model, &SignInCardModel::cancel);
    connect(m_signUp, &QPushButton::clicked, this, [this] { m_desktop.openUrl(m_model->signUpUrl()); });
    connect(m_model, &SignInCardModel::changed, this, &SignInView::refresh);
    refresh();
}

void SignInView::refresh() {
    m_title->setText(m_model->title());
    m_description->setText(m_model->description());
    m_signIn->setText(m_model->buttonLabel());
    m_signIn->setEnabled(m_model->buttonEnabled());
    m_progress->setVisible(m_model->showsProgress());
    m_cancel->setText(m_model->cancelLabel());
    m_cancel->setVisible(m_model->canCancel());
    const auto dropped = m_model->droppedNotice();
    m_dropped->setVisible(dropped.has_value());
    m_dropped->setText(dropped.value_or(QString()));
    const auto error = m_model->errorText();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_signUpPrompt->setText(m_model->signUpPrompt());
    m_signUp->setText(m_model->signUpLabel());
    m_footer->setText(m_model->footer());
}

} // namespace tovrel
