// Fills the command table with the node's command groups. Start-up calls it once, before the
// server starts or a console opens.
#pragma once

void RegisterNodeRpcCommands();
