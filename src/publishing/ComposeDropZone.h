#pragma once

#include "publishing/ComposeModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QMimeData;
class QToolButton;
class QStackedWidget;
class QVBoxLayout;

namespace tovrel {

// The compose page's drop target for a media file: a dashed box that takes
// dropped URLs (the first one counts) and shows progress with a Cancel while
// the file is checked and uploaded; under it a help text and the outcome of
// the latest drop.
class ComposeDropZone : public QWidget {
    Q_OBJECT
public:
    explicit ComposeDropZone(ComposeModel &model, QWidget *parent = nullptr);

    // What a drop of `data` does: whether the model took it.
    bool dropData(const QMimeData *data);
    QWidget *target() const { return m_target; }
    QToolButton *cancelButton() const { return m_cancel; }
    // The outcome lines on show, top to bottom.
    QStringList outcomeTexts() const;

    void sync();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<ComposeModel> m_model;
    QWidget *m_target;
    QStackedWidget *m_face;
    QToolButton *m_cancel;
    QWidget *m_outcome;
    QVBoxLayout *m_outcomeLines;
    std::optional<ComposeModel::CheckedFile> m_shown;
    bool m_shownAny = false;
};

} // namespace tovrel
