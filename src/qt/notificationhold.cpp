#include "qt/notificationhold.h"

CMutex cs_heldNotifications;
