/*
 * Registers the three compiled-in Qt resource bundles on the first call only.
 */
#include "qt/guiresources.h"

#include <QtGlobal>

void InitGuiResources()
{
    static bool fDone = false;
    if (fDone)
        return;
    fDone = true;
    Q_INIT_RESOURCE(pelmora);
    Q_INIT_RESOURCE(pelmora_skin);
    Q_INIT_RESOURCE(pelmora_translations);
}
