#pragma once

#include <QString>

namespace tovrel::WizardTools {

// Disk tests several stages of "Set up this Mac" share. Existence is tested
// by path: a folder with the expected name counts too.

// "<root>/mcp/kestrelgrove_mcp.py" exists.
bool mcpPresent(const QString &root);
// The active farm under the root ("current" link, else "farm") holds
// "farmctl.py" and the MCP server script is there.
bool staged(const QString &root);
// Installing is offered only for an installable bundle whose tools are staged.
bool installEnabled(bool installable, const QString &root);

} // namespace tovrel::WizardTools
