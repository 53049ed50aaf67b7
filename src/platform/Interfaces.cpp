// Anchors the interface library; the interfaces themselves are header-only.
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Defaults.h"
#include "platform/LoginItems.h"
#include "platform/Sounds.h"
#include "platform/Workspace.h"
