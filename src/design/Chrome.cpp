/*
 * Gives a widget tree its default look; both functions see to the application's style first, so
 * even a null root gets that far.
 */
#include "design/Chrome.h"

#include "design/ButtonStyles.h"
#include "design/Theme.h"
#include "design/TovrelStyle.h"

#include <QWidget>

namespace tovrel::Theme {

void tovrelChrome(QWidget *root)
{
    TovrelStyle::ensureInstalled();
    if (!root)
        return;
    root->setPalette(TovrelStyle::darkPalette());
    root->setFont(sans(13));
}

void pills(QWidget *root)
{
    TovrelStyle::ensureInstalled();
    ButtonStyles::setQuietDefault(root);
}

} // namespace tovrel::Theme
